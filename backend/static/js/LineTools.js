import * as THREE from 'three';

import { EVENTS } from './events.js';
import { lineGeometry } from './Lines.Geometry.js';
import { LineSnap, SNAP_PX } from './Lines.Snap.js';

/** Screen distance within which a press grabs a handle. */
const HANDLE_PX = 8;

/**
 * The tools that draw on the surface: 'seam' (S), 'dart' (D) and 'edit-lines'.
 *
 * Seam: each click on the model adds a point; within SNAP_PX on the screen of the rim or
 * another seam it snaps onto it (Shift suspends snapping), also just off the model's
 * outline; a click on its first point closes it into a loop. Dart: the first click snaps
 * to the rim (the mouth): to the rim point shown under the pointer when there is one,
 * else to the nearest point of the rim; later clicks go inwards; the last point is the
 * tip. Enter ends the line, Backspace drops its last point, Esc leaves the tool. Edit
 * lines: drag a point (it stays on the surface; a seam's end and a dart's mouth snap as
 * when drawn), Ctrl+click on the model inserts a point into the nearest line, Del deletes
 * the chosen point.
 */
export class LineTools {
    #hub;
    #workspace;
    #viewport;
    #lines;
    #view;
    #snap;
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
        this.#snap = new LineSnap({ workspace, viewport, view });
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
        hub.on(EVENTS.linesChanged, () => {
            if (this.#drawing && !this.#lines.find(this.#drawing)) this.#finish();
            if (this.#chosen) {
                const line = this.#lines.find(this.#chosen.id);
                if (!line || this.#chosen.index >= line.points.length) this.#choose(null);
            }
        });
        hub.on(EVENTS.modelChanged, () => {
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
                const point = hit ? { position: hit.point.toArray(), face: hit.face } : null;
                // Just off the outline, only a snapping end takes the press from the camera.
                const endMaySnap = kind === 'seam' || !this.#drawing;
                if (!point && !(endMaySnap && this.#snapAt(event, kind))) return false;
                this.#addPoint(kind, point, event);
                return true;
            },
            keyDown: (event) => this.#drawingKey(event),
        };
    }

    /** The rim or seam point a line end at the pointer snaps to, or null. */
    #snapAt(event, kind, excludeLine = this.#drawing) {
        if (event.shiftKey && kind === 'seam') return null;
        return this.#snap.snapAt(event.clientX, event.clientY,
            { excludeLine, seams: kind === 'seam' });
    }

    /** `point` is the surface under the pointer, null just off the model. */
    #addPoint(kind, point, event) {
        if (this.#workspace.selectedCount === 0) {
            this.#hub.emit(EVENTS.error, { title: `No ${kind} drawn`,
                detail: `Select a region first: ${kind}s are drawn on the region.` });
            return;
        }
        if (!this.#workspace.topology) {
            this.#hub.emit(EVENTS.error, { title: `No ${kind} drawn`,
                detail: 'The model is still being prepared; try again in a moment.' });
            return;
        }
        const line = this.#drawing ? this.#lines.find(this.#drawing) : null;
        if (kind === 'dart' && !line) {
            point = this.#mouthAt(event, point);
            if (!point) {
                this.#hub.emit(EVENTS.error, { title: 'No dart drawn',
                    detail: 'Start a dart on the region\'s rim or on a seam: this region has ' +
                        'no rim, and no seam was near the press.' });
                return;
            }
        } else if (kind === 'seam' && line && line.points.length >= 3 && point &&
            this.#nearFirstPoint(point.position, line.points[0].position)) {
            // Clicking the first point again closes the seam into a loop.
            this.#lines.appendPoint(line.id, line.points[0]);
            this.#finish();
            return;
        } else if (kind === 'seam') {
            point = this.#snapAt(event, kind) ?? point;
        } else if (!point) {
            return; // a dart's later points lie on the model
        }
        if (!point) return;
        if (line) {
            this.#lines.appendPoint(line.id, point);
        } else {
            this.#drawing = this.#lines.start(kind, point);
            this.#view.setActive(this.#drawing);
        }
    }

    /** Near in the model, so a point of the far side that shows close by does not count. */
    #nearFirstPoint(position, first) {
        const distance = Math.hypot(...position.map((value, axis) => value - first[axis]));
        return distance <= this.#snap.worldPerPixel(position) * SNAP_PX;
    }

    /**
     * A dart's mouth for a press: the rim or seam point shown under the pointer (a dart may
     * open from a seam, as a waist dart does), else the rim point nearest to the surface
     * point pressed; null for a region without a rim, pressed away from any seam.
     */
    #mouthAt(event, point, excludeLine = this.#drawing) {
        const shown = this.#snap.snapAt(event.clientX, event.clientY,
            { excludeLine, seams: true });
        if (shown) return { position: shown.position, face: shown.face };
        if (!point) return null;
        const nearest = lineGeometry.nearestOnSegments(point.position, this.#view.rims());
        return nearest ? { position: nearest.point, face: nearest.face } : null;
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
                if (!this.#dragging || !this.#chosen) return;
                const point = this.#dragTarget(event, hit);
                if (point) this.#lines.previewMove(this.#chosen.id, this.#chosen.index, point);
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

    /**
     * Where the dragged point goes: the surface under the pointer, except that a seam's
     * end and a dart's mouth snap as when drawn (a mouth stays on the rim).
     */
    #dragTarget(event, hit) {
        const point = hit ? { position: hit.point.toArray(), face: hit.face } : null;
        const line = this.#lines.find(this.#chosen.id);
        const { index } = this.#chosen;
        if (!line) return point;
        if (line.kind === 'dart' && index === 0) return this.#mouthAt(event, point, line.id);
        const isEnd = index === 0 || index === line.points.length - 1;
        if (line.kind === 'seam' && isEnd && !lineGeometry.isClosed(
            line.points.map((p) => p.position))) {
            return this.#snapAt(event, 'seam', line.id) ?? point;
        }
        return point;
    }

    #endDrag() {
        if (this.#dragging) this.#lines.commitMoves(this.#beforeDrag);
        this.#dragging = false;
        this.#beforeDrag = null;
    }

    /** Inserts a point into the line segment nearest to the hit, within snapping range. */
    #insertAt(hit) {
        const position = hit.point.toArray();
        const radius = this.#snap.worldPerPixel(position) * SNAP_PX * 2;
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
}
