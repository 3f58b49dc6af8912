/**
 * Geometry of drawn lines on the model, free of the page: the region's rim as segments,
 * snapping to it, polyline lengths, whether a seam reaches from edge to edge, and the
 * wedge a dart will open.
 *
 * Points are [x, y, z] arrays; a rim segment is { a, b, face } with a model face index.
 */
export const lineGeometry = {
    /**
     * The rim of the selected region: every edge of a selected face whose neighbour is
     * missing or not selected (edge k runs from corner k to corner k + 1).
     */
    rimSegments(positions, selection, topology) {
        const segments = [];
        const { faceNeighbours } = topology;
        for (let f = 0; f < selection.length; f += 1) {
            if (!selection[f]) continue;
            for (let k = 0; k < 3; k += 1) {
                const across = faceNeighbours[3 * f + k];
                if (across >= 0 && selection[across]) continue;
                const i = 9 * f + 3 * k;
                const j = 9 * f + 3 * ((k + 1) % 3);
                segments.push({
                    a: [positions[i], positions[i + 1], positions[i + 2]],
                    b: [positions[j], positions[j + 1], positions[j + 2]],
                    face: f,
                });
            }
        }
        return segments;
    },

    /** The closest point on a segment: { point, distance }. */
    closestOnSegment(p, a, b) {
        const ab = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
        const lengthSquared = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
        let t = 0;
        if (lengthSquared > 0) {
            t = ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1] + (p[2] - a[2]) * ab[2]) /
                lengthSquared;
            t = Math.min(1, Math.max(0, t));
        }
        const point = [a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]];
        return { point, distance: distance(p, point) };
    },

    /** The nearest point on any of the segments: { point, face, distance } or null. */
    nearestOnSegments(p, segments) {
        let best = null;
        for (const segment of segments) {
            const { point, distance: d } = lineGeometry.closestOnSegment(p, segment.a, segment.b);
            if (!best || d < best.distance) best = { point, face: segment.face, distance: d };
        }
        return best;
    },

    /** Length of a polyline given as [x, y, z] points. */
    length(points) {
        let total = 0;
        for (let i = 1; i < points.length; i += 1) total += distance(points[i - 1], points[i]);
        return total;
    },

    /** A loop: at least three distinct points, the last one back on the first. */
    isClosed(points) {
        if (points.length < 4) return false;
        const first = points[0];
        const last = points[points.length - 1];
        return first.every((value, axis) => value === last[axis]);
    },

    /**
     * Whether both ends of a seam touch the rim or another seam, within `tolerance`, or the
     * seam is a loop: only then does it split the region into pieces.
     * @param seam array of [x, y, z] points
     * @param rims rim segments; @param otherSeams arrays of [x, y, z] points
     */
    reachesBothEnds(seam, rims, otherSeams, tolerance) {
        if (seam.length < 2) return false;
        if (lineGeometry.isClosed(seam)) return true;
        const touches = (end) => {
            const rim = lineGeometry.nearestOnSegments(end, rims);
            if (rim && rim.distance <= tolerance) return true;
            return otherSeams.some((other) => other.some((p, i) => i > 0 &&
                lineGeometry.closestOnSegment(end, other[i - 1], p).distance <= tolerance));
        };
        return touches(seam[0]) && touches(seam[seam.length - 1]);
    },

    /**
     * The dart's wedge as it will open: mouth corners on either side of the mouth point,
     * 0.38 × the dart's length apart, across the first leg and the surface normal, and the
     * tip. Null for fewer than two points or a degenerate first leg.
     * @returns {[number[], number[], number[]] | null} [corner A, tip, corner B]
     */
    dartWedge(points, normal) {
        if (points.length < 2) return null;
        const mouth = points[0];
        const tip = points[points.length - 1];
        const leg = sub(points[1], mouth);
        const across = cross(normal, leg);
        const size = Math.hypot(...across);
        if (!(size > 0)) return null;
        const half = (0.38 * lineGeometry.length(points)) / 2 / size;
        return [
            mouth.map((value, axis) => value + across[axis] * half),
            tip,
            mouth.map((value, axis) => value - across[axis] * half),
        ];
    },

    /** The model's bounding-box diagonal, cached per model ({ positions }); 1 when empty. */
    modelDiagonal(model) {
        if (!model) return 1;
        if (!diagonals.has(model)) {
            const low = [Infinity, Infinity, Infinity];
            const high = [-Infinity, -Infinity, -Infinity];
            const positions = model.positions;
            for (let i = 0; i < positions.length; i += 3) {
                for (let axis = 0; axis < 3; axis += 1) {
                    low[axis] = Math.min(low[axis], positions[i + axis]);
                    high[axis] = Math.max(high[axis], positions[i + axis]);
                }
            }
            diagonals.set(model, Math.hypot(...high.map((h, axis) => h - low[axis])) || 1);
        }
        return diagonals.get(model);
    },

    /** Unit normal of a model face of a triangle soup ([0, 0, 1] for a sliver). */
    faceNormal(positions, face) {
        const at = 9 * face;
        const a = [positions[at], positions[at + 1], positions[at + 2]];
        const u = [positions[at + 3] - a[0], positions[at + 4] - a[1], positions[at + 5] - a[2]];
        const v = [positions[at + 6] - a[0], positions[at + 7] - a[1], positions[at + 8] - a[2]];
        const n = cross(u, v);
        const size = Math.hypot(...n);
        return size > 0 ? n.map((value) => value / size) : [0, 0, 1];
    },

    /**
     * The seams as the cut endpoint takes them, each end pushed out along its end segment
     * by `reach`, so a seam that ends on the rim surely crosses it. Loops stay as they are.
     */
    extendEnds(points, reach) {
        if (points.length < 2 || !(reach > 0) || lineGeometry.isClosed(points)) {
            return points.map((p) => [...p]);
        }
        const pushed = points.map((p) => [...p]);
        const push = (end, inner) => {
            const direction = sub(end, inner);
            const size = Math.hypot(...direction);
            if (!(size > 0)) return [...end];
            return end.map((value, axis) => value + (direction[axis] / size) * reach);
        };
        pushed[0] = push(points[0], points[1]);
        pushed[points.length - 1] = push(points[points.length - 1], points[points.length - 2]);
        return pushed;
    },
};

const diagonals = new WeakMap();

function distance(p, q) {
    return Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

function sub(p, q) {
    return [p[0] - q[0], p[1] - q[1], p[2] - q[2]];
}

function cross(u, v) {
    return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
}
