import * as THREE from 'three';

import { ScreenIndex, closestOnScreenSegment, segmentFractionAt } from './Lines.ScreenIndex.js';

/** Screen distance within which a line end snaps to the rim or a seam. */
export const SNAP_PX = 10;
/** How far on the screen a point may lie behind an outline and still count as shown. */
const OUTLINE_PX = SNAP_PX;
const OUTLINE_DIRECTIONS = 8;

/**
 * Snapping of line ends as the maker sees them: a pointer within SNAP_PX screen pixels of
 * the region's rim, or of another seam, lands on it. Distances are measured on the
 * screen, not on the model: where the rim is seen edge-on, a pixel spans a long way over
 * the surface, and a distance in model units would miss it.
 *
 * The rim's edges are projected once per view (camera, canvas size, selection) into a grid
 * of cells, so a pointer move looks only at the edges near it. A point hidden behind the
 * model does not attract the pointer.
 */
export class LineSnap {
    #workspace;
    #viewport;
    #view;
    #rimIndex = null; // { key, rims, index, projected }

    constructor({ workspace, viewport, view }) {
        this.#workspace = workspace;
        this.#viewport = viewport;
        this.#view = view;
    }

    /**
     * The rim or seam point shown within SNAP_PX of a page position: { position, face,
     * distance } (distance in pixels), or null. `excludeLine` is the id of the line being
     * drawn or moved; `seams` false snaps to the rim alone.
     */
    snapAt(clientX, clientY, { excludeLine = null, seams = true } = {}) {
        const rect = this.#viewport.canvas.getBoundingClientRect();
        const x = clientX - rect.left;
        const y = clientY - rect.top;
        let best = this.#rimPointAt(x, y, rect);
        if (seams) {
            const onSeam = this.#seamPointAt(x, y, rect, excludeLine);
            // A seam's own point wins over a rim nearby, so lines meet where they were drawn.
            if (onSeam && (!best || onSeam.distance <= best.distance +
                (onSeam.isPoint ? SNAP_PX / 2 : 0))) best = onSeam;
        }
        return best ? { position: best.position, face: best.face, distance: best.distance } : null;
    }

    /** Model units per screen pixel at a point of the model. */
    worldPerPixel(position) {
        const camera = this.#viewport.camera;
        const height = this.#viewport.canvas.clientHeight || 1;
        if (camera.isOrthographicCamera) return (camera.top - camera.bottom) / camera.zoom / height;
        const distance = camera.position.distanceTo(new THREE.Vector3(...position));
        return (2 * distance * Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2)) / height;
    }

    #rimPointAt(x, y, rect) {
        const { index, rims, projected } = this.#rimScreen(rect);
        for (const { index: i, s } of index.near(x, y, SNAP_PX)) {
            const rim = rims[i];
            const t = segmentFractionAt(s, projected[i].a[2], projected[i].b[2]);
            const position = rim.a.map((value, axis) => value + t * (rim.b[axis] - value));
            if (!this.#visible(position)) continue;
            const shown = this.#project(position, rect);
            return { position, face: rim.face, distance: Math.hypot(shown[0] - x, shown[1] - y) };
        }
        return null;
    }

    /** The rim's edges on the screen, projected again when the view or the rim changed. */
    #rimScreen(rect) {
        const camera = this.#viewport.camera;
        camera.updateMatrixWorld();
        const rims = this.#view.rims();
        const key = [...camera.matrixWorld.elements, ...camera.projectionMatrix.elements,
            rect.width, rect.height].join(',');
        if (this.#rimIndex?.key !== key || this.#rimIndex.rims !== rims) {
            const projected = rims.map((rim) => ({ a: this.#project(rim.a, rect),
                b: this.#project(rim.b, rect) }));
            const index = new ScreenIndex(projected, { width: rect.width, height: rect.height,
                margin: SNAP_PX, cellSize: 2 * SNAP_PX });
            this.#rimIndex = { key, rims, index, projected };
        }
        return this.#rimIndex;
    }

    /**
     * The nearest point of the other seams: one of their points, preferred within half the
     * snapping distance so lines meet where they were drawn, or a point of their paths
     * over the surface.
     */
    #seamPointAt(x, y, rect, excludeLine) {
        let point = null;
        let onPath = null;
        const nearer = (best, candidate) => candidate.distance <= SNAP_PX &&
            (!best || candidate.distance < best.distance) && this.#visible(candidate.position);
        for (const line of this.#workspace.lines) {
            if (line.kind !== 'seam' || line.id === excludeLine) continue;
            for (const p of line.points) {
                const shown = this.#project(p.position, rect);
                if (!(shown[2] > 0)) continue;
                const candidate = { position: [...p.position], face: p.face, isPoint: true,
                    distance: Math.hypot(shown[0] - x, shown[1] - y) };
                if (nearer(point, candidate)) point = candidate;
            }
            const path = this.#view.seamPath(line);
            const shownPath = path.map((p) => this.#project(p, rect));
            for (let i = 1; i < path.length; i += 1) {
                const [a, b] = [shownPath[i - 1], shownPath[i]];
                if (!(a[2] > 0 && b[2] > 0)) continue;
                const { s, distance } = closestOnScreenSegment(x, y, a, b);
                if (distance > SNAP_PX || (onPath && onPath.distance <= distance)) continue;
                const t = segmentFractionAt(s, a[2], b[2]);
                const position = path[i - 1].map((value, axis) =>
                    value + t * (path[i][axis] - value));
                const candidate = { position, face: -1, isPoint: false, distance };
                if (nearer(onPath, candidate)) onPath = candidate;
            }
        }
        if (point && (!onPath || point.distance <= onPath.distance + SNAP_PX / 2)) return point;
        if (!onPath) return null;
        // The path runs over the surface between its samples: settle onto it for the face.
        const on = this.#viewport.closestPoint(new THREE.Vector3(...onPath.position));
        return on ? { ...onPath, position: on.point.toArray(), face: on.face } : null;
    }

    /**
     * Whether the point shows, or would a few pixels aside at its depth: a rim seen
     * edge-on lies behind the outline its own wall makes, and the maker takes that outline
     * for it. A point deep behind another part of the model stays hidden.
     */
    #visible(position) {
        const perPixel = this.worldPerPixel(position);
        const point = new THREE.Vector3(...position);
        if (this.#viewport.isVisible(point, 2 * perPixel)) return true;
        const camera = this.#viewport.camera;
        const right = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 0);
        const up = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 1);
        const reach = OUTLINE_PX * perPixel;
        for (let k = 0; k < OUTLINE_DIRECTIONS; k += 1) {
            const angle = (2 * Math.PI * k) / OUTLINE_DIRECTIONS;
            const aside = point.clone().addScaledVector(right, reach * Math.cos(angle))
                .addScaledVector(up, reach * Math.sin(angle));
            if (this.#viewport.isVisible(aside, 2 * perPixel)) return true;
        }
        return false;
    }

    /** [x, y, w]: canvas pixels (y down) and clip-space w of a model point. */
    #project(position, rect) {
        const camera = this.#viewport.camera;
        const clip = new THREE.Vector4(...position, 1)
            .applyMatrix4(camera.matrixWorldInverse).applyMatrix4(camera.projectionMatrix);
        if (!(clip.w > 0)) return [0, 0, clip.w];
        return [((clip.x / clip.w + 1) / 2) * rect.width,
            ((1 - clip.y / clip.w) / 2) * rect.height, clip.w];
    }
}
