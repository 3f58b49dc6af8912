import * as THREE from 'three';

import { lineGeometry } from './Lines.Geometry.js';

/** Screen distance within which a click snaps to the rim or a seam, and grabs a handle. */
const SNAP_PX = 10;
const HANDLE_PX = 8;

/**
 * The tools that draw on the surface: 'seam' (S), 'dart' (D) and 'edit-lines'.
 *
 * Seam: each click on the model adds a point; near the rim or another seam it snaps onto
 * it (Shift suspends snapping); a click on its first point closes it into a loop. Dart:
 * the first click snaps to the nearest point of the region's rim (the mouth), later
 * clicks go inwards; the last point is the tip. Enter ends
 * the line, Backspace drops its last point, Esc leaves the tool. Edit lines: drag a point
 * (it stays on the surface), Ctrl+click on the model inserts a point into the nearest
 * line, Del deletes the chosen point.
 */
export class LineTools {
    #hub;
    #workspace;
    #viewport;
    #lines;
    #view;
    #drawing = null; // id of the line being drawn
    #chosen = null; // { id, index } for the edit tool
    #dragging = false;
    #beforeDrag = null; // the lines when the drag began

    constructor({ hub, workspace, viewport, tools, lines, view }) {
        this.#hub = hub;
        this.#workspace = workspace;
        this.#viewport = viewport;
        this.#lines = lines;
        this.#view = view;
        tools.register('seam', this.#drawingTool('seam', {
            key: 'S', label: 'Seam',
            hint: 'Click points on the model · Enter ends · Backspace drops the last point · ' +
                'Shift: no snapping · Esc leaves',
        }));
        tools.register('dart', this.#drawingTool('dart', {
            key: 'D', label: 'Dart',
            hint: 'First click: the mouth, on the rim · then inwards · Enter ends at the tip',
        }));
        tools.register('edit-lines', this.#editTool());
        hub.on('lines-changed', () => {
            if (this.#drawing && !this.#lines.find(this.#drawing)) this.#finish();
            if (this.#chosen) {
                const line = this.#lines.find(this.#chosen.id);
                if (!line || this.#chosen.index >= line.points.length) this.#choose(null);
            }
        });
        hub.on('model-changed', () => {
            this.#drawing = null;
            this.#chosen = null;
        });
    }

    #drawingTool(kind, description) {
        return {
            ...description,
            group: 'lines',
            activate: () => this.#finish(),
            deactivate: () => this.#finish(),
            pointerDown: (event, hit) => {
                if (!hit) return false;
                this.#addPoint(kind, hit, event.shiftKey);
                return true;
            },
            keyDown: (event) => this.#drawingKey(event),
        };
    }

    #addPoint(kind, hit, noSnap) {
        if (this.#workspace.selectedCount === 0) {
            this.#hub.emit('error', { title: `No ${kind} drawn`,
                detail: `Select a region first: ${kind}s are drawn on the region.` });
            return;
        }
        if (!this.#workspace.topology) {
            this.#hub.emit('error', { title: `No ${kind} drawn`,
                detail: 'The model is still being prepared; try again in a moment.' });
            return;
        }
        const line = this.#drawing ? this.#lines.find(this.#drawing) : null;
        let point = { position: hit.point.toArray(), face: hit.face };
        if (kind === 'dart' && !line) {
            const mouth = lineGeometry.nearestOnSegments(point.position, this.#view.rims());
            if (!mouth) {
                this.#hub.emit('error', { title: 'No dart drawn',
                    detail: 'This region has no rim to open a dart from.' });
                return;
            }
            point = { position: mouth.point, face: mouth.face };
        } else if (kind === 'seam' && line && line.points.length >= 3 &&
            this.#nearOnScreen(point.position, line.points[0].position)) {
            // Clicking the first point again closes the seam into a loop.
            this.#lines.appendPoint(line.id, line.points[0]);
            this.#finish();
            return;
        } else if (kind === 'seam' && !noSnap) {
            point = this.#snapSeamPoint(point, line);
        }
        if (kind === 'dart' && !line) this.#explainSecondDart();
        if (line) {
            this.#lines.appendPoint(line.id, point);
        } else {
            this.#drawing = this.#lines.start(kind, point);
            this.#view.setActive(this.#drawing);
        }
    }

    #nearOnScreen(position, other) {
        const distance = Math.hypot(...position.map((value, axis) => value - other[axis]));
        return distance <= this.#worldPerPixel(position) * SNAP_PX;
    }

    /** Without seams the region is one piece, and a piece takes one dart: say so early. */
    #explainSecondDart() {
        const lines = this.#workspace.lines;
        if (lines.some((l) => l.kind === 'seam') || !lines.some((l) => l.kind === 'dart')) return;
        this.#hub.emit('error', { title: 'A piece takes one dart',
            detail: 'The region is one piece and already has a dart. Draw a seam to split it ' +
                'into pieces, or only the first dart is used when unwrapping.' });
    }

    /** Snaps onto the rim, or onto another seam's points or segments, when close on screen. */
    #snapSeamPoint(point, line) {
        const radius = this.#worldPerPixel(point.position) * SNAP_PX;
        let best = null;
        const rim = lineGeometry.nearestOnSegments(point.position, this.#view.rims());
        if (rim && rim.distance <= radius) best = rim;
        for (const other of this.#workspace.lines) {
            if (other.kind !== 'seam' || other.id === line?.id) continue;
            other.points.forEach((p, i) => {
                const d = Math.hypot(...p.position.map((value, axis) =>
                    value - point.position[axis]));
                if (d <= radius && (!best || d <= best.distance + radius / 2)) {
                    best = { point: p.position, face: p.face, distance: d };
                }
                if (i === 0) return;
                const on = lineGeometry.closestOnSegment(point.position,
                    other.points[i - 1].position, p.position);
                if (on.distance <= radius && (!best || on.distance < best.distance)) {
                    best = { point: on.point, face: point.face, distance: on.distance };
                }
            });
        }
        return best ? { position: [...best.point], face: best.face } : point;
    }

    #drawingKey(event) {
        if (event.key === 'Enter' && this.#drawing) {
            this.#finish();
            return true;
        }
        if (event.key === 'Backspace' && this.#drawing) {
            this.#lines.dropLastPoint(this.#drawing);
            return true;
        }
        return false;
    }

    #finish() {
        this.#drawing = null;
        this.#view.setActive(null);
    }

    #editTool() {
        return {
            key: '', label: 'Edit lines', group: 'lines',
            hint: 'Drag a point to move it · Ctrl+click inserts a point · ' +
                'Del deletes the chosen point',
            activate: () => this.#choose(null),
            deactivate: () => {
                this.#endDrag();
                this.#choose(null);
            },
            pointerDown: (event, hit) => {
                const handle = this.#handleAt(event.clientX, event.clientY);
                if (handle) {
                    this.#choose(handle);
                    this.#dragging = true;
                    this.#beforeDrag = this.#workspace.lines;
                    return true;
                }
                if (hit && (event.ctrlKey || event.metaKey)) return this.#insertAt(hit);
                this.#choose(null);
                return false;
            },
            pointerMove: (event, hit) => {
                if (!this.#dragging || !this.#chosen || !hit) return;
                let point = { position: hit.point.toArray(), face: hit.face };
                const line = this.#lines.find(this.#chosen.id);
                if (line?.kind === 'dart' && this.#chosen.index === 0) {
                    const mouth = lineGeometry.nearestOnSegments(point.position, this.#view.rims());
                    if (mouth) point = { position: mouth.point, face: mouth.face };
                }
                this.#lines.previewMove(this.#chosen.id, this.#chosen.index, point);
            },
            pointerUp: () => this.#endDrag(),
            keyDown: (event) => {
                if ((event.key === 'Delete' || event.key === 'Backspace') && this.#chosen) {
                    const { id, index } = this.#chosen;
                    this.#choose(null);
                    this.#lines.deletePoint(id, index);
                    return true;
                }
                return false;
            },
        };
    }

    #endDrag() {
        if (this.#dragging) this.#lines.commitMoves(this.#beforeDrag);
        this.#dragging = false;
        this.#beforeDrag = null;
    }

    /** Inserts a point into the line segment nearest to the hit, within snapping range. */
    #insertAt(hit) {
        const position = hit.point.toArray();
        const radius = this.#worldPerPixel(position) * SNAP_PX * 2;
        let best = null;
        for (const line of this.#workspace.lines) {
            for (let i = 1; i < line.points.length; i += 1) {
                const { distance } = lineGeometry.closestOnSegment(position,
                    line.points[i - 1].position, line.points[i].position);
                if (distance <= radius && (!best || distance < best.distance)) {
                    best = { id: line.id, index: i, distance };
                }
            }
        }
        if (!best) return false;
        this.#lines.insertPoint(best.id, best.index, { position, face: hit.face });
        this.#choose({ id: best.id, index: best.index });
        return true;
    }

    #choose(chosen) {
        this.#chosen = chosen;
        this.#view.setChosen(chosen);
    }

    /** The line point drawn within HANDLE_PX of a page position, or null. */
    #handleAt(clientX, clientY) {
        const rect = this.#viewport.canvas.getBoundingClientRect();
        const projected = new THREE.Vector3();
        let best = null;
        for (const line of this.#workspace.lines) {
            line.points.forEach((point, index) => {
                projected.set(...point.position).project(this.#viewport.camera);
                if (projected.z > 1) return;
                const x = rect.left + ((projected.x + 1) / 2) * rect.width;
                const y = rect.top + ((1 - projected.y) / 2) * rect.height;
                const distance = Math.hypot(x - clientX, y - clientY);
                if (distance <= HANDLE_PX && (!best || distance < best.distance)) {
                    best = { id: line.id, index, distance };
                }
            });
        }
        return best ? { id: best.id, index: best.index } : null;
    }

    /** Model units per screen pixel at a point of the model. */
    #worldPerPixel(position) {
        const camera = this.#viewport.camera;
        const height = this.#viewport.canvas.clientHeight || 1;
        if (camera.isOrthographicCamera) return (camera.top - camera.bottom) / camera.zoom / height;
        const distance = camera.position.distanceTo(new THREE.Vector3(...position));
        return (2 * distance * Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2)) / height;
    }
}
