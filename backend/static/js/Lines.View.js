import * as THREE from 'three';

import { EVENTS } from './events.js';
import { format } from './format.js';
import { lineGeometry } from './Lines.Geometry.js';
import { strokeLine } from './Lines.Stroke.js';

const SEAM_COLOUR = 0x1f6fd1;
const DART_COLOUR = 0xe07b00;
const HANDLE_COLOUR = 0xffffff;
const HALO_COLOUR = 0xffffff;
const HIDDEN_OPACITY = 0.3;
/** Most steps a drawn segment is split into when it is laid onto the surface. */
const MAX_STEPS = 48;
/** Wait after the last selection change before redrawing the lines. */
const SETTLE_MS = 200;

/**
 * Draws the seams and darts on the 3-D view: seams blue, dashed until both ends reach the
 * rim or another seam; darts orange with a tip dot and a translucent preview of the wedge
 * they open; a white handle on every point, a bigger one on the chosen point. Parts
 * hidden behind the model show faintly. A label follows the line being drawn with its
 * length along the surface.
 *
 * Seams and darts the last cut answer traced are drawn along the traced path, exactly as
 * cut.
 *
 * Body attributes for tests: data-lines (number of lines drawn), data-traced-lines (lines
 * drawn along a traced path).
 */
export class LinesView {
    #hub;
    #workspace;
    #viewport;
    #group = new THREE.Group();
    #label;
    #active = null; // id of the line being drawn
    #chosen = null; // { id, index } of the chosen point
    #rims = null; // rim segments of the current selection, built on demand
    #traced = new Map(); // line id → { positions, path } of the last cut answer
    #paths = new WeakMap(); // a line's points → its segments laid onto the surface

    constructor({ hub, workspace, viewport }) {
        this.#hub = hub;
        this.#workspace = workspace;
        this.#viewport = viewport;
        this.#group.name = 'drawn lines';
        this.#group.renderOrder = 10;
        viewport?.addOverlay(this.#group);
        this.#label = document.createElement('div');
        this.#label.className = 'line-length-label';
        this.#label.hidden = true;
        this.#label.setAttribute('aria-live', 'polite');
        viewport?.canvas.parentElement.append(this.#label);

        hub.on(EVENTS.linesChanged, () => this.rebuild());
        hub.on(EVENTS.tracedPaths, (paths) => {
            this.#traced = new Map(paths.map(({ id, positions, path }) =>
                [id, { key: JSON.stringify(positions), path }]));
            this.rebuild();
        });
        // A brush stroke changes the selection many times a second: redraw once it rests.
        let timer = null;
        hub.on(EVENTS.selectionChanged, () => {
            this.#rims = null;
            this.#traced.clear(); // cut in another region: wait for the next answer
            clearTimeout(timer);
            timer = setTimeout(() => this.rebuild(), SETTLE_MS);
        });
        viewport?.controls?.addEventListener('change', () => this.#placeLabel());
        hub.on(EVENTS.modelChanged, () => {
            this.#rims = null;
            this.#paths = new WeakMap();
            this.#traced.clear();
            this.#active = null;
            this.#chosen = null;
        });
        hub.on(EVENTS.unitChanged, () => this.#placeLabel());
    }

    /** The line being drawn (its label shows), or null. */
    setActive(id) {
        this.#active = id;
        this.rebuild();
    }

    /** The point the edit tool holds, or null. */
    setChosen(chosen) {
        this.#chosen = chosen;
        this.rebuild();
    }

    /** Rim segments of the selected region (cached until the selection changes). */
    rims() {
        const { model, topology, selection } = this.#workspace;
        if (!model || !topology) return [];
        this.#rims ??= lineGeometry.rimSegments(model.positions, selection, topology);
        return this.#rims;
    }

    /** Distance under which an end counts as touching the rim or a seam. */
    reachTolerance() {
        return lineGeometry.modelDiagonal(this.#workspace.model) * 2e-3;
    }

    /**
     * The seam's path over the surface as [x, y, z] points: the path the last cut traced,
     * or its segments laid onto the surface. Ends snap onto it.
     */
    seamPath(line) {
        return this.#tracedOf(line) ?? this.#laidPath(line);
    }

    /** The path the last cut traced for the seam, or null when there is none or it changed. */
    #tracedOf(line) {
        const traced = this.#traced.get(line.id);
        if (traced && traced.path.length >= 2 &&
            traced.key === JSON.stringify(line.points.map((p) => p.position))) return traced.path;
        return null;
    }

    /** The seam's segments laid onto the surface, kept while its points stay the same. */
    #laidPath(line) {
        if (line.points.length < 2 || !this.#workspace.model || !this.#viewport?.canPick) {
            return line.points.map((p) => [...p.position]);
        }
        if (!this.#paths.has(line.points)) {
            this.#paths.set(line.points,
                this.#surfacePath(line.points, 0).map((v) => v.toArray()));
        }
        return this.#paths.get(line.points);
    }

    /**
     * True when the seam's two ends reach the rim or another seam: its traced path or its
     * segments laid onto the surface, whichever an end was snapped to before the cut came.
     */
    seamReaches(line) {
        const others = this.#workspace.lines
            .filter((other) => other.kind === 'seam' && other.id !== line.id)
            .flatMap((other) => [this.#tracedOf(other), this.#laidPath(other)].filter(Boolean));
        return lineGeometry.reachesBothEnds(line.points.map((p) => p.position), this.rims(),
            others, this.reachTolerance());
    }

    rebuild() {
        for (const child of [...this.#group.children]) {
            this.#group.remove(child);
            child.geometry?.dispose();
            child.material?.dispose();
        }
        const model = this.#workspace.model;
        const lines = this.#workspace.lines;
        document.body.dataset.lines = String(lines.length);
        if (!model || !this.#viewport) {
            this.#label.hidden = true;
            return;
        }
        const lift = lineGeometry.modelDiagonal(model) * 1e-3;
        let traced = 0;
        for (const line of lines) traced += this.#drawLine(line, lift) ? 1 : 0;
        document.body.dataset.tracedLines = String(traced);
        this.#placeLabel();
        this.#viewport.requestRender();
    }

    #drawLine(line, lift) {
        const model = this.#workspace.model;
        const positions = line.points.map((p) => lifted(p, model.positions, lift));
        const colour = line.kind === 'seam' ? SEAM_COLOUR : DART_COLOUR;
        const solid = line.kind === 'dart' || this.seamReaches(line);
        const traced = this.#tracedPath(line, lift);
        if (positions.length >= 2) {
            const path = traced ?? this.#surfacePath(line.points, lift);
            const dash = solid ? 0 : lineGeometry.modelDiagonal(model) * 0.012;
            // A light halo keeps the line readable on any tint of the model.
            const halo = strokeLine(path, { colour: HALO_COLOUR, width: 5, depthWrite: false });
            const drawn = strokeLine(path, { colour, width: 3, dash });
            const hidden = strokeLine(path, { colour, width: 2, opacity: HIDDEN_OPACITY,
                depthTest: false });
            halo.renderOrder = 10;
            drawn.renderOrder = 11;
            this.#group.add(hidden, halo, drawn);
        }
        const handles = new THREE.Points(new THREE.BufferGeometry().setFromPoints(positions),
            new THREE.PointsMaterial({ color: HANDLE_COLOUR, size: 7, sizeAttenuation: false,
                depthTest: false }));
        handles.renderOrder = 12;
        this.#group.add(handles);
        const rings = new THREE.BufferGeometry().setFromPoints(positions);
        const ringPoints = new THREE.Points(rings, new THREE.PointsMaterial({
            color: colour, size: 4, sizeAttenuation: false, depthTest: false,
        }));
        ringPoints.renderOrder = 13;
        this.#group.add(ringPoints);
        if (this.#chosen?.id === line.id && positions[this.#chosen.index]) {
            const chosen = new THREE.Points(
                new THREE.BufferGeometry().setFromPoints([positions[this.#chosen.index]]),
                new THREE.PointsMaterial({ color: colour, size: 13, sizeAttenuation: false,
                    depthTest: false }));
            chosen.renderOrder = 14;
            this.#group.add(chosen);
        }
        if (line.kind === 'dart' && positions.length >= 2) this.#drawDart(line, positions, colour);
        return traced !== null;
    }

    /**
     * The path the last cut answer walked for this line, lifted off the model, or null when
     * there is none or the line changed since.
     */
    #tracedPath(line, lift) {
        const entry = this.#traced.get(line.id);
        if (!entry || entry.path.length < 2 ||
            entry.key !== JSON.stringify(line.points.map((p) => p.position))) return null;
        entry.lifted ??= entry.path.map((position) => {
            const on = this.#viewport.closestPoint(new THREE.Vector3(...position));
            return lifted({ position, face: on ? on.face : -1 }, this.#workspace.model.positions,
                lift);
        });
        return entry.lifted;
    }

    /**
     * The line as drawn on the model: each segment split into short steps whose points
     * are pulled onto the surface, so the line follows it instead of cutting through.
     */
    #surfacePath(points, lift) {
        const positions = this.#workspace.model.positions;
        const step = lineGeometry.modelDiagonal(this.#workspace.model) * 0.01;
        const path = [lifted(points[0], positions, lift)];
        for (let i = 1; i < points.length; i += 1) {
            const a = new THREE.Vector3(...points[i - 1].position);
            const b = new THREE.Vector3(...points[i].position);
            const count = Math.min(MAX_STEPS, Math.max(1, Math.ceil(a.distanceTo(b) / step)));
            for (let k = 1; k < count; k += 1) {
                const on = this.#viewport.closestPoint(a.clone().lerp(b, k / count));
                if (on) path.push(lifted({ position: on.point.toArray(), face: on.face },
                    positions, lift));
            }
            path.push(lifted(points[i], positions, lift));
        }
        return path;
    }

    #drawDart(line, positions, colour) {
        const tip = new THREE.Points(
            new THREE.BufferGeometry().setFromPoints([positions[positions.length - 1]]),
            new THREE.PointsMaterial({ color: colour, size: 12, sizeAttenuation: false,
                depthTest: false }));
        tip.renderOrder = 14;
        this.#group.add(tip);
        const { positions: soup } = this.#workspace.model;
        const normal = lineGeometry.faceNormal(soup, line.points[0].face);
        const wedge = lineGeometry.dartWedge(positions.map((p) => p.toArray()), normal);
        if (!wedge) return;
        const geometry = new THREE.BufferGeometry().setFromPoints(
            wedge.map((p) => new THREE.Vector3(...p)));
        const mesh = new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({
            color: colour, transparent: true, opacity: 0.25, side: THREE.DoubleSide,
            depthWrite: false,
        }));
        this.#group.add(mesh);
    }

    #placeLabel() {
        const line = this.#workspace.lines.find((candidate) => candidate.id === this.#active);
        if (!line || !this.#viewport || line.points.length === 0) {
            this.#label.hidden = true;
            return;
        }
        const positions = line.points.map((p) => p.position);
        const last = new THREE.Vector3(...positions[positions.length - 1]);
        const rect = this.#viewport.canvas.getBoundingClientRect();
        const ndc = last.project(this.#viewport.camera);
        // Along the surface, as the cut walks it, not straight from point to point.
        const alongSurface = this.#surfacePath(line.points, 0).map((v) => v.toArray());
        let text = `${format.length(lineGeometry.length(alongSurface))} ${this.#workspace.unit}`;
        if (line.kind === 'seam' && !this.seamReaches(line)) {
            text += ' · reach the edge to make a piece';
        }
        this.#label.textContent = text;
        this.#label.style.left = `${((ndc.x + 1) / 2) * rect.width + 12}px`;
        this.#label.style.top = `${((1 - ndc.y) / 2) * rect.height - 12}px`;
        this.#label.hidden = false;
    }
}

/** A line point lifted off its face along the normal, so the model does not hide it. */
function lifted(point, positions, lift) {
    const normal = point.face >= 0 ? lineGeometry.faceNormal(positions, point.face) : [0, 0, 0];
    return new THREE.Vector3(...point.position.map((value, axis) => value + normal[axis] * lift));
}
