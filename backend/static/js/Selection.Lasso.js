import * as THREE from 'three';

import { region } from './Region.js';

const MIN_STEP_PX = 3; // lasso points closer than this to the last one are skipped

/**
 * The lasso: drag a loop on the view; the faces whose centre falls inside it, whose front
 * faces the camera and that are not hidden behind other parts of the model join the region
 * (Ctrl+drag takes them out). X switches X-ray on and off: the loop then takes every face
 * inside it, hidden or turned away. One loop is one undo step. The loop is drawn as an SVG
 * outline over the view while dragging.
 */
export class Lasso {
    #workspace;
    #viewport;
    #selection;
    #loop = null; // { value, points: [x, y] in canvas pixels }
    #outline;
    #xray = false;

    constructor({ workspace, viewport, tools, selection }) {
        this.#workspace = workspace;
        this.#viewport = viewport;
        this.#selection = selection;
        this.#outline = makeOutline();
        tools.register('lasso', {
            key: 'l', label: 'Lasso', group: 'region',
            hint: 'Drag a loop round faces to add them · Ctrl+drag takes them out · Esc leaves',
            icon: '<path d="M12 5c5 0 8 2 8 5s-3 5-8 5-8-2-8-5 3-5 8-5z" stroke-dasharray="3 2"/><path d="M7 14c-1 2 0 4 2 5"/>',
            keys: [{ keys: 'X', text: 'Lasso through the model (X-ray) on / off' }],
            keyDown: (event) => this.#key(event),
            pointerDown: (event) => this.#begin(event),
            pointerMove: (event) => this.#move(event),
            pointerUp: () => this.#end(),
            deactivate: () => this.#cancel(),
        });
    }

    /** Whether the lasso takes hidden and turned-away faces too. */
    get xray() {
        return this.#xray;
    }

    #key(event) {
        if (event.key.toLowerCase() !== 'x' || event.ctrlKey || event.metaKey) return false;
        this.#xray = !this.#xray;
        this.#outline.classList.toggle('xray', this.#xray);
        document.body.dataset.lassoXray = String(this.#xray);
        return true;
    }

    static facesInLoop = facesInLoop;

    #begin(event) {
        if (!this.#workspace.model) return false;
        this.#loop = {
            value: event.ctrlKey || event.metaKey ? 0 : 1,
            points: [this.#canvasPoint(event)],
        };
        this.#viewport.canvas.parentElement.append(this.#outline);
        this.#draw();
        return true;
    }

    #move(event) {
        const loop = this.#loop;
        if (!loop) return;
        const point = this.#canvasPoint(event);
        const last = loop.points.at(-1);
        if (Math.hypot(point[0] - last[0], point[1] - last[1]) < MIN_STEP_PX) return;
        loop.points.push(point);
        this.#draw();
    }

    #end() {
        const loop = this.#loop;
        this.#cancel();
        if (!loop || loop.points.length < 3) return;
        const size = this.#viewport.canvas.getBoundingClientRect();
        const faces = facesInLoop(this.#workspace.model.positions, loop.points,
            this.#viewport.camera, size,
            this.#xray ? null : this.#viewport.faceIdsOnScreen(), { xray: this.#xray });
        this.#selection.setFaces(loop.value ? 'lasso region' : 'lasso out of region', faces,
            loop.value);
    }

    #cancel() {
        this.#loop = null;
        this.#outline.remove();
    }

    #canvasPoint(event) {
        const rect = this.#viewport.canvas.getBoundingClientRect();
        return [event.clientX - rect.left, event.clientY - rect.top];
    }

    #draw() {
        this.#outline.firstChild.setAttribute('points',
            this.#loop.points.map(([x, y]) => `${x},${y}`).join(' '));
    }
}

/**
 * Faces whose centre projects inside the loop (canvas pixels of a canvas of `size`) and
 * whose front faces the camera (any side with `xray`), as a Uint32Array. With `shown` (the face under each device
 * pixel, Viewport.faceIdsOnScreen) a face also has to be visible: the face shown at its
 * centre is itself, or lies no further than a few face sizes in front of it (faces
 * smaller than a pixel share pixels with their neighbours).
 */
function facesInLoop(positions, points, camera, size, shown = null,
    { xray = false } = {}) {
    const matrix = new THREE.Matrix4().multiplyMatrices(camera.projectionMatrix,
        camera.matrixWorldInverse).elements;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    const xs = new Float64Array(points.length);
    const ys = new Float64Array(points.length);
    points.forEach(([x, y], i) => {
        xs[i] = x;
        ys[i] = y;
        minX = Math.min(minX, x);
        maxX = Math.max(maxX, x);
        minY = Math.min(minY, y);
        maxY = Math.max(maxY, y);
    });
    const eye = camera.position;
    const found = [];
    const faceCount = positions.length / 9;
    for (let f = 0; f < faceCount; f++) {
        const p = 9 * f;
        const cx = (positions[p] + positions[p + 3] + positions[p + 6]) / 3;
        const cy = (positions[p + 1] + positions[p + 4] + positions[p + 7]) / 3;
        const cz = (positions[p + 2] + positions[p + 5] + positions[p + 8]) / 3;
        const w = matrix[3] * cx + matrix[7] * cy + matrix[11] * cz + matrix[15];
        if (w <= 0) continue; // behind the camera
        const x = ((matrix[0] * cx + matrix[4] * cy + matrix[8] * cz + matrix[12]) / w + 1) *
            0.5 * size.width;
        const y = (1 - (matrix[1] * cx + matrix[5] * cy + matrix[9] * cz + matrix[13]) / w) *
            0.5 * size.height;
        if (x < minX || x > maxX || y < minY || y > maxY) continue;
        if (!insidePolygon(x, y, xs, ys)) continue;
        if (!xray && !region.showsFront(positions, f, eye)) continue;
        if (shown && hidden(positions, f, shown, x * shown.width / size.width,
            y * shown.height / size.height, eye)) continue;
        found.push(f);
    }
    return Uint32Array.from(found);
}

/** True when the face shown at (x, y) lies clearly in front of face `f`. */
function hidden(positions, f, shown, x, y, eye) {
    const column = Math.min(shown.width - 1, Math.max(0, Math.floor(x)));
    const row = Math.min(shown.height - 1, Math.max(0, Math.floor(y)));
    const front = shown.ids[row * shown.width + column];
    if (front < 0 || front === f) return false;
    const tolerance = 3 * Math.max(longestEdge(positions, f), longestEdge(positions, front));
    return distanceToCentre(positions, front, eye) + tolerance < distanceToCentre(positions, f, eye);
}

function distanceToCentre(positions, f, eye) {
    const p = 9 * f;
    return Math.hypot((positions[p] + positions[p + 3] + positions[p + 6]) / 3 - eye.x,
        (positions[p + 1] + positions[p + 4] + positions[p + 7]) / 3 - eye.y,
        (positions[p + 2] + positions[p + 5] + positions[p + 8]) / 3 - eye.z);
}

function longestEdge(positions, f) {
    const p = 9 * f;
    const length = (a, b) => Math.hypot(positions[p + a] - positions[p + b],
        positions[p + a + 1] - positions[p + b + 1], positions[p + a + 2] - positions[p + b + 2]);
    return Math.max(length(0, 3), length(3, 6), length(6, 0));
}

/** Even-odd rule. */
function insidePolygon(x, y, xs, ys) {
    let inside = false;
    for (let i = 0, j = xs.length - 1; i < xs.length; j = i++) {
        if ((ys[i] > y) !== (ys[j] > y) &&
            x < ((xs[j] - xs[i]) * (y - ys[i])) / (ys[j] - ys[i]) + xs[i]) {
            inside = !inside;
        }
    }
    return inside;
}

function makeOutline() {
    const namespace = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(namespace, 'svg');
    svg.classList.add('lasso-outline');
    svg.setAttribute('aria-hidden', 'true');
    const polygon = document.createElementNS(namespace, 'polygon');
    svg.append(polygon);
    return svg;
}
