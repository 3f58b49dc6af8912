/**
 * Where a flat piece is flawed, triangle by triangle, from its unwrap answer and the figures
 * the client measures: the triangles under the places the piece covers twice (the service's
 * "overlapRegions" rings), the triangles that stretch beyond the material's limit, and the
 * triangles with no 3-D counterpart (inside a dart's notch, or with a 3-D triangle of next
 * to no area), which no stretch figure or heat map should count. Flat triangles come as
 * Float64Array(6 per triangle) in the answer's own frame; all results are Uint8Array masks
 * over them (1 = marked). Free of the page.
 */
export const pieceFlaws = {
    /**
     * Triangles that meet one of `rings` ([[[x, y], …], …], each a closed polygon without its
     * first point repeated): a corner or the centroid inside a ring, or a ring point inside
     * the triangle. Both sheets of an overlap lie under its ring, so both are marked.
     */
    trianglesInRings(coordinates, rings) {
        const count = coordinates.length / 6;
        const marked = new Uint8Array(count);
        const polygons = (rings ?? []).filter((ring) => Array.isArray(ring) && ring.length >= 3)
            .map((ring) => ({ ring, box: boxOf(ring) }));
        if (polygons.length === 0) return marked;
        for (let t = 0; t < count; t++) {
            const at = 6 * t;
            const ax = coordinates[at];
            const ay = coordinates[at + 1];
            const bx = coordinates[at + 2];
            const by = coordinates[at + 3];
            const cx = coordinates[at + 4];
            const cy = coordinates[at + 5];
            const minX = Math.min(ax, bx, cx);
            const maxX = Math.max(ax, bx, cx);
            const minY = Math.min(ay, by, cy);
            const maxY = Math.max(ay, by, cy);
            for (const { ring, box } of polygons) {
                if (maxX < box.minX || minX > box.maxX || maxY < box.minY || minY > box.maxY) {
                    continue;
                }
                if (insideRing(ring, (ax + bx + cx) / 3, (ay + by + cy) / 3) ||
                    insideRing(ring, ax, ay) || insideRing(ring, bx, by) ||
                    insideRing(ring, cx, cy) ||
                    ring.some(([x, y]) => insideTriangle(x, y, ax, ay, bx, by, cx, cy))) {
                    marked[t] = 1;
                    break;
                }
            }
        }
        return marked;
    },

    /** Triangles whose stretch (NaN: not measured) is above `ratio` (1.03 for 3 %). */
    beyondLimit(stretches, ratio) {
        const marked = new Uint8Array(stretches.length);
        if (!(ratio < Infinity)) return marked;
        for (let t = 0; t < stretches.length; t++) if (stretches[t] > ratio) marked[t] = 1;
        return marked;
    },

    /**
     * Triangles with no 3-D counterpart: unmeasured ones (NaN stretch: corners the vertex
     * map does not hold), those whose centroid lies inside a dart's notch (`notches`:
     * [{ mouthA, tip, mouthB }], the answer's frame) and those whose 3-D area is below
     * NO_AREA_SHARE of their flat area. A notch is cloth that is not there: a triangle inside
     * it spans the dart's two banks, whose 3-D points lie on the one dart line, so its 3-D
     * triangle is a sliver and its "stretch" says nothing about the cloth. `sourceAreas`
     * and `flatAreas` (unsigned) are per triangle; either may be omitted.
     */
    withoutCounterpart(coordinates, stretches, { notches = [], sourceAreas, flatAreas } = {}) {
        const count = coordinates.length / 6;
        const marked = new Uint8Array(count);
        for (let t = 0; t < count; t++) {
            if (Number.isNaN(stretches[t])) {
                marked[t] = 1;
                continue;
            }
            if (sourceAreas && flatAreas && sourceAreas[t] < NO_AREA_SHARE * flatAreas[t]) {
                marked[t] = 1;
                continue;
            }
            const at = 6 * t;
            const x = (coordinates[at] + coordinates[at + 2] + coordinates[at + 4]) / 3;
            const y = (coordinates[at + 1] + coordinates[at + 3] + coordinates[at + 5]) / 3;
            for (const { mouthA, tip, mouthB } of notches) {
                if (insideTriangle(x, y, mouthA[0], mouthA[1], tip[0], tip[1], mouthB[0],
                    mouthB[1])) {
                    marked[t] = 1;
                    break;
                }
            }
        }
        return marked;
    },

    /**
     * The 3-D centroid of each marked triangle of a piece, through its flat point index
     * (Stretch.flatPointIndex): [[x, y, z], …] in triangle order; triangles whose corners the
     * index does not hold are left out.
     */
    markedCentroids(triangles, marked, index) {
        const centroids = [];
        const { sources } = index;
        for (let t = 0; t < triangles.length; t++) {
            if (!marked[t]) continue;
            const corners = triangles[t].map((point) => 3 * index.find(point.x, point.y));
            if (corners.some((at) => at < 0)) continue;
            centroids.push([0, 1, 2].map((axis) =>
                (sources[corners[0] + axis] + sources[corners[1] + axis] +
                    sources[corners[2] + axis]) / 3));
        }
        return centroids;
    },
};

/**
 * Below this share of its flat area, a triangle's 3-D area counts as none: no flattening
 * that keeps lengths or angles grows a real face a hundredfold.
 */
const NO_AREA_SHARE = 0.01;

function boxOf(ring) {
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (const [x, y] of ring) {
        minX = Math.min(minX, x);
        minY = Math.min(minY, y);
        maxX = Math.max(maxX, x);
        maxY = Math.max(maxY, y);
    }
    return { minX, minY, maxX, maxY };
}

/** Even-odd test of a point against a closed ring of [x, y] points. */
function insideRing(ring, x, y) {
    let inside = false;
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
        const [xi, yi] = ring[i];
        const [xj, yj] = ring[j];
        if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) {
            inside = !inside;
        }
    }
    return inside;
}

/** Strictly inside the triangle (either winding); a point on an edge is not. */
function insideTriangle(x, y, ax, ay, bx, by, cx, cy) {
    const d1 = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    const d2 = (cx - bx) * (y - by) - (cy - by) * (x - bx);
    const d3 = (ax - cx) * (y - cy) - (ay - cy) * (x - cx);
    return (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
}
