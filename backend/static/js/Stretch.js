import { PointTable } from './FlatPointTable.js';

/**
 * How much a flattening distorts each triangle, from an unwrap answer alone.
 *
 * Each flat triangle is matched to its 3-D triangle through the answer's "vertexMap": a
 * flat corner is looked up by its exact pattern point (the answer writes the same numbers
 * in both places). The linear map J from the 3-D triangle (in its own plane, in an
 * orthonormal frame) to the flat one has singular values s1 ≥ s2; the triangle's stretch
 * is max(s1, 1 / s2): 1 for an isometry, 2 for a uniform scale by 2 or by 1/2, and larger
 * the more it is squeezed or pulled in any direction.
 *
 * Triangles that a dart's wedge clipped have corners of their own that no vertex entry
 * holds; those triangles, and any whose 3-D triangle has no area, are left unmapped
 * (stretch NaN) and counted.
 */
export const Stretch = {
    /**
     * Stretch of one triangle: source corners a, b, c as [x, y, z], flat corners as
     * [x, y]. Returns { s1, s2, stretch, flatArea (signed, > 0 counter-clockwise),
     * sourceArea }, or null when the 3-D triangle has no area. A flat triangle without
     * area gives s2 = 0 and stretch Infinity.
     */
    ofTriangle(a, b, c, flatA, flatB, flatC) {
        const out = new Float64Array(5);
        const valid = measureTriangle(Float64Array.of(...a, ...b, ...c), 0, 1, 2,
            flatA[0], flatA[1], flatB[0], flatB[1], flatC[0], flatC[1], out);
        if (!valid) return null;
        const [s1, s2, stretch, flatArea, sourceArea] = out;
        return { s1, s2, stretch, flatArea, sourceArea };
    },

    /**
     * Figures of one unwrapped piece from its unwrap answer. `sourceArea`, when given, is
     * the area of the 3-D piece that was sent (else the summed area of the mapped 3-D
     * triangles is used). `index` may pass a flatPointIndex of the answer already built.
     *
     * Returns {
     *   triangleCount, mappedCount, unmappedCount,
     *   stretches: Float64Array(triangleCount), NaN where unmapped,
     *   p50, p95, max: over the mapped triangles (NaN when none is mapped),
     *   flipped: Uint8Array(triangleCount), 1 for a mapped triangle wound against the
     *            piece (a piece drawn as a mirror image of its surface has none),
     *   flippedCount: the number of those,
     *   flatArea, sourceArea, areaRatio (flat / source; NaN without a source area),
     *   flatAreas, sourceAreas: Float64Array(triangleCount) of each triangle's unsigned
     *            areas (source 0 where unmapped),
     *   bounds: { minX, minY, maxX, maxY } of the flat triangles (null when there is none),
     * }
     */
    ofPiece(answer, { sourceArea, index } = {}) {
        const triangles = answer?.triangles ?? [];
        const count = triangles.length;
        index ??= Stretch.flatPointIndex(answer?.vertexMap ?? []);
        const sources = index.sources;
        const stretches = new Float64Array(count).fill(Number.NaN);
        const signs = new Int8Array(count);
        const flatAreas = new Float64Array(count);
        const sourceAreas = new Float64Array(count);
        const out = new Float64Array(5);
        let flatArea = 0;
        let orientedArea = 0;
        let mappedSourceArea = 0;
        let mappedCount = 0;
        let minX = Infinity;
        let minY = Infinity;
        let maxX = -Infinity;
        let maxY = -Infinity;

        for (let t = 0; t < count; t++) {
            const [pa, pb, pc] = triangles[t];
            const ax = pa.x;
            const ay = pa.y;
            const bx = pb.x;
            const by = pb.y;
            const cx = pc.x;
            const cy = pc.y;
            minX = Math.min(minX, ax, bx, cx);
            minY = Math.min(minY, ay, by, cy);
            maxX = Math.max(maxX, ax, bx, cx);
            maxY = Math.max(maxY, ay, by, cy);
            flatAreas[t] = Math.abs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) / 2;
            flatArea += flatAreas[t];

            const ia = index.find(ax, ay);
            const ib = index.find(bx, by);
            const ic = index.find(cx, cy);
            if (ia < 0 || ib < 0 || ic < 0) continue;
            if (!measureTriangle(sources, ia, ib, ic, ax, ay, bx, by, cx, cy, out)) continue;
            stretches[t] = out[2];
            sourceAreas[t] = out[4];
            signs[t] = Math.sign(out[3]);
            orientedArea += out[3];
            mappedSourceArea += out[4];
            mappedCount += 1;
        }

        const pieceSign = Math.sign(orientedArea);
        const flipped = new Uint8Array(count);
        let flippedCount = 0;
        for (let t = 0; t < count; t++) {
            if (signs[t] !== 0 && signs[t] === -pieceSign) {
                flipped[t] = 1;
                flippedCount += 1;
            }
        }

        const mapped = new Float64Array(mappedCount);
        let m = 0;
        for (let t = 0; t < count; t++) if (!Number.isNaN(stretches[t])) mapped[m++] = stretches[t];
        mapped.sort();
        const source = sourceArea > 0 ? sourceArea : mappedSourceArea;
        return {
            triangleCount: count,
            mappedCount,
            unmappedCount: count - mappedCount,
            stretches,
            p50: Stretch.percentile(mapped, 0.5),
            p95: Stretch.percentile(mapped, 0.95),
            max: mappedCount > 0 ? mapped[mappedCount - 1] : Number.NaN,
            flipped,
            flippedCount,
            flatArea,
            flatAreas,
            sourceAreas,
            sourceArea: source,
            areaRatio: source > 0 ? flatArea / source : Number.NaN,
            bounds: count > 0 ? { minX, minY, maxX, maxY } : null,
        };
    },

    /**
     * The stretch figures of `stretches` (NaN: not measured) again: { mappedCount,
     * unmappedCount, p50, p95, max }, as ofPiece gives them.
     */
    summary(stretches) {
        const mapped = stretches.filter((value) => !Number.isNaN(value)).sort();
        return {
            mappedCount: mapped.length,
            unmappedCount: stretches.length - mapped.length,
            p50: Stretch.percentile(mapped, 0.5),
            p95: Stretch.percentile(mapped, 0.95),
            max: mapped.length > 0 ? mapped[mapped.length - 1] : Number.NaN,
        };
    },

    /** Linear interpolation at p × (n − 1) of ascending values; NaN for none. */
    percentile(sorted, p) {
        if (sorted.length === 0) return Number.NaN;
        const position = p * (sorted.length - 1);
        const below = Math.floor(position);
        const above = Math.min(below + 1, sorted.length - 1);
        const low = sorted[below];
        const high = sorted[above];
        // Infinity − Infinity would give NaN; a degenerate triangle keeps its Infinity.
        if (low === high) return low;
        return low + (high - low) * (position - below);
    },

    /**
     * Index of a "vertexMap" by exact flat point: index.find(x, y) gives the point's number,
     * or -1; index.sources holds each point's 3-D position (Float64Array, 3 per point), that
     * of its first entry. Copies of a vertex along a cut share their 3-D position, so the
     * first entry of a point serves.
     */
    flatPointIndex(vertexMap) {
        return new FlatPointIndex(vertexMap);
    },

    /** Area of a 3-D triangle mesh { vertices: [[x,y,z]…], faces: [[a,b,c]…] }. */
    meshArea({ vertices, faces }) {
        let area = 0;
        for (const [a, b, c] of faces) {
            const normal = cross(sub3(vertices[b], vertices[a]), sub3(vertices[c], vertices[a]));
            area += Math.hypot(...normal) / 2;
        }
        return area;
    },
};

// The first entry at each distinct flat point gives its 3-D position: copies of a vertex
// along a cut share it.
class FlatPointIndex {
    constructor(vertexMap) {
        this.points = new PointTable(vertexMap.length);
        this.sources = new Float64Array(3 * vertexMap.length);
        for (const entry of vertexMap) {
            const fresh = this.points.count;
            if (this.points.add(entry.flat.x, entry.flat.y) === fresh) {
                this.sources.set(entry.source, 3 * fresh);
            }
        }
    }

    find(x, y) {
        return this.points.find(x, y);
    }
}

/**
 * Writes [s1, s2, stretch, signed flat area, source area] of one triangle to `out`: source
 * corners ia, ib, ic of `sources` (3 per point), flat corners (ax, ay), (bx, by), (cx, cy).
 * Returns false, writing nothing, when the source triangle has no area.
 */
function measureTriangle(sources, ia, ib, ic, ax, ay, bx, by, cx, cy, out) {
    const ox = sources[3 * ia];
    const oy = sources[3 * ia + 1];
    const oz = sources[3 * ia + 2];
    const e1x = sources[3 * ib] - ox;
    const e1y = sources[3 * ib + 1] - oy;
    const e1z = sources[3 * ib + 2] - oz;
    const e2x = sources[3 * ic] - ox;
    const e2y = sources[3 * ic + 1] - oy;
    const e2z = sources[3 * ic + 2] - oz;
    const length1 = Math.hypot(e1x, e1y, e1z);
    const doubleArea = Math.hypot(e1y * e2z - e1z * e2y, e1z * e2x - e1x * e2z,
        e1x * e2y - e1y * e2x);
    const scale = Math.max(length1, Math.hypot(e2x, e2y, e2z));
    if (!(length1 > 0) || !(doubleArea > scale * scale * 1e-12)) return false;

    // The source triangle in its own plane: a at the origin, b on the x axis, c above.
    const x2 = (e2x * e1x + e2y * e1y + e2z * e1z) / length1;
    const y2 = doubleArea / length1;

    const q1x = bx - ax;
    const q1y = by - ay;
    const q2x = cx - ax;
    const q2y = cy - ay;

    // J = Q · P⁻¹ with P = [[length1, x2], [0, y2]] holding the source edges as columns.
    const j11 = q1x / length1;
    const j21 = q1y / length1;
    const j12 = (q2x - j11 * x2) / y2;
    const j22 = (q2y - j21 * x2) / y2;

    // Closed-form singular values of a 2 × 2 matrix.
    const r = Math.hypot(j11 + j22, j21 - j12);
    const t = Math.hypot(j11 - j22, j21 + j12);
    const s2 = Math.abs(r - t) / 2;
    out[0] = (r + t) / 2;
    out[1] = s2;
    out[2] = s2 > 0 ? Math.max(out[0], 1 / s2) : Infinity;
    out[3] = (q1x * q2y - q1y * q2x) / 2;
    out[4] = doubleArea / 2;
    return true;
}

function sub3(p, q) {
    return [p[0] - q[0], p[1] - q[1], p[2] - q[2]];
}

function cross(p, q) {
    return [p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]];
}
