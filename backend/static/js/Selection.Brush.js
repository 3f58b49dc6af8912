import * as THREE from 'three';

import { EVENTS } from './events.js';
import { region } from './Region.js';

const RADIUS_STEP = 1.25; // [ and ] scale the radius by this much
const DEFAULT_RADIUS = 0.04; // of the model's diagonal
const CURSOR_COLOUR = 0x1f4fb0;

/**
 * The brush: drag on the model to paint faces into the region, Ctrl+drag to take them out
 * (Alt+drag is often the window manager's). Every face reaching into a sphere round the
 * pointer's surface point is painted, if it faces the same way as the face under the
 * pointer (so the far wall of a thin shell stays). Dabs sit at most half a radius apart,
 * so a fast stroke leaves no gaps. One stroke is one undo step.
 *
 * `radius` is in model units; EVENTS.brushChanged announces a change.
 */
export class Brush {
    #hub;
    #workspace;
    #viewport;
    #selection;
    #radius = 1;
    #stroke = null; // { value, faces: number[], last: Vector3, front }
    #touched = new Uint8Array(0); // faces this stroke changed, so each is recorded once
    #cursor;

    constructor({ hub, workspace, viewport, tools, selection }) {
        this.#hub = hub;
        this.#workspace = workspace;
        this.#viewport = viewport;
        this.#selection = selection;
        this.#cursor = makeCursor();
        hub.on(EVENTS.modelChanged, () => {
            this.#stroke = null;
            this.#touched = new Uint8Array(workspace.faceCount);
            const box = workspace.model?.record?.bounds?.extents;
            const diagonal = box ? Math.hypot(...box) : 100;
            this.setRadius(diagonal * DEFAULT_RADIUS);
        });
        tools.register('brush', {
            key: 'b', label: 'Brush', group: 'region',
            hint: 'Drag on the model to paint the region · Ctrl+drag erases · [ ] radius · Esc leaves',
            icon: '<circle cx="12" cy="12" r="7" stroke-dasharray="3 2"/><circle cx="12" cy="12" r="2"/>',
            keys: [
                { keys: '[ / ]', text: 'Brush radius smaller / larger' },
                { keys: 'Ctrl+drag', text: 'Erase with the brush or lasso' },
            ],
            activate: () => {},
            deactivate: () => this.#hideCursor(),
            pointerDown: (event, hit) => this.#begin(event, hit),
            pointerMove: (event, hit) => this.#move(hit),
            pointerUp: () => this.#end(),
            keyDown: (event) => this.#key(event),
        });
    }

    get radius() {
        return this.#radius;
    }

    setRadius(radius) {
        if (!(radius > 0) || !Number.isFinite(radius)) return;
        this.#radius = radius;
        this.#cursor.scale.setScalar(radius);
        this.#viewport?.requestRender();
        this.#hub.emit(EVENTS.brushChanged, { radius });
    }

    #key(event) {
        if (event.ctrlKey || event.metaKey || event.altKey) return false;
        if (event.key === '[') this.setRadius(this.#radius / RADIUS_STEP);
        else if (event.key === ']') this.setRadius(this.#radius * RADIUS_STEP);
        else return false;
        return true;
    }

    #begin(event, hit) {
        if (!hit || !this.#viewport.canPick) return false;
        this.#stroke = {
            value: event.ctrlKey || event.metaKey ? 0 : 1,
            faces: [],
            last: hit.point.clone(),
            front: region.showsFront(this.#workspace.model.positions, hit.face,
                this.#viewport.camera.position),
        };
        this.#dab(hit.point);
        this.#showCursor(hit);
        return true;
    }

    #move(hit) {
        if (!hit) {
            this.#hideCursor();
            return;
        }
        this.#showCursor(hit);
        const stroke = this.#stroke;
        if (!stroke) return;
        const distance = stroke.last.distanceTo(hit.point);
        const steps = Math.max(1, Math.ceil(distance / (this.#radius / 2)));
        const at = new THREE.Vector3();
        for (let step = 1; step <= steps; step++) {
            this.#dab(at.lerpVectors(stroke.last, hit.point, step / steps));
        }
        stroke.last.copy(hit.point);
    }

    #end() {
        const stroke = this.#stroke;
        this.#stroke = null;
        if (!stroke || stroke.faces.length === 0) return;
        const faces = Uint32Array.from(stroke.faces);
        for (const face of faces) this.#touched[face] = 0;
        const label = stroke.value ? 'paint region' : 'erase region';
        this.#selection.recordDone(label, faces, 1 - stroke.value, stroke.value);
    }

    /** Paints one sphere at `centre`; the faces it changes join the stroke. */
    #dab(centre) {
        const stroke = this.#stroke;
        const { selection, model } = this.#workspace;
        const positions = model.positions;
        const eye = this.#viewport.camera.position;
        const candidates = this.#viewport.facesInSphere(centre, this.#radius);
        const changed = [];
        for (let i = 0; i < candidates.length; i++) {
            const face = candidates[i];
            if (selection[face] === stroke.value || this.#touched[face]) continue;
            if (region.showsFront(positions, face, eye) !== stroke.front) continue;
            this.#touched[face] = 1;
            changed.push(face);
        }
        if (changed.length === 0) return;
        for (const face of changed) stroke.faces.push(face);
        this.#workspace.writeSelection(Uint32Array.from(changed), stroke.value);
    }

    #showCursor(hit) {
        const cursor = this.#cursor;
        cursor.position.copy(hit.point);
        cursor.lookAt(hit.point.clone().add(hit.normal));
        if (!cursor.parent) this.#viewport.addOverlay(cursor);
        this.#viewport.requestRender();
    }

    #hideCursor() {
        if (this.#cursor.parent) this.#viewport.removeOverlay(this.#cursor);
    }
}

function makeCursor() {
    const ring = new THREE.Mesh(
        new THREE.RingGeometry(0.94, 1, 48),
        new THREE.MeshBasicMaterial({
            color: CURSOR_COLOUR, transparent: true, opacity: 0.8, depthTest: false,
            side: THREE.DoubleSide,
        }));
    ring.renderOrder = 10;
    return ring;
}
