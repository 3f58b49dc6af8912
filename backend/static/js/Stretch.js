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
        const e1 = sub3(b, a);
        const e2 = sub3(c, a);
        const length1 = Math.hypot(...e1);
        const normal = cross(e1, e2);
        const doubleArea = Math.hypot(...normal);
        const scale = Math.max(length1, Math.hypot(...e2));
        if (!(length1 > 0) || !(doubleArea > scale * scale * 1e-12)) return null;

        // The source triangle in its own plane: a at the origin, b on the x axis, c above.
        const x2 = dot3(e2, e1) / length1;
        const y2 = doubleArea / length1;

        const q1x = flatB[0] - flatA[0];
        const q1y = flatB[1] - flatA[1];
        const q2x = flatC[0] - flatA[0];
        const q2y = flatC[1] - flatA[1];

        // J = Q · P⁻¹ with P = [[length1, x2], [0, y2]] holding the source edges as columns.
        const j11 = q1x / length1;
        const j21 = q1y / length1;
        const j12 = (q2x - j11 * x2) / y2;
        const j22 = (q2y - j21 * x2) / y2;

        // Closed-form singular values of a 2 × 2 matrix.
        const r = Math.hypot(j11 + j22, j21 - j12);
        const t = Math.hypot(j11 - j22, j21 + j12);
        const s1 = (r + t) / 2;
        const s2 = Math.abs(r - t) / 2;
        return {
            s1,
            s2,
            stretch: s2 > 0 ? Math.max(s1, 1 / s2) : Infinity,
            flatArea: (q1x * q2y - q1y * q2x) / 2,
            sourceArea: doubleArea / 2,
        };
    },

    /**
     * Figures of one unwrapped piece from its unwrap answer. `sourceArea`, when given, is
     * the area of the 3-D piece that was sent (else the summed area of the mapped 3-D
     * triangles is used). `sources` may pass a sourcesByFlatPoint map already built.
     *
     * Returns {
     *   triangleCount, mappedCount, unmappedCount,
     *   stretches: Float64Array(triangleCount), NaN where unmapped,
     *   p50, p95, max: over the mapped triangles (NaN when none is mapped),
     *   flipped: Uint8Array(triangleCount), 1 for a mapped triangle wound against the
     *            piece (a piece drawn as a mirror image of its surface has none),
     *   flippedCount: the number of those,
     *   flatArea, sourceArea, areaRatio (flat / source; NaN without a source area),
     *   bounds: { minX, minY, maxX, maxY } of the flat triangles (null when there is none),
     * }
     */
    ofPiece(answer, { sourceArea, sources } = {}) {
        const triangles = answer?.triangles ?? [];
        sources ??= Stretch.sourcesByFlatPoint(answer?.vertexMap ?? []);
        const stretches = new Float64Array(triangles.length).fill(Number.NaN);
        const signs = new Int8Array(triangles.length);
        let flatArea = 0;
        let orientedArea = 0;
        let mappedSourceArea = 0;
        let mappedCount = 0;
        let bounds = null;

        triangles.forEach((triangle, index) => {
            const flat = triangle.map((point) => [point.x, point.y]);
            bounds = grow(bounds, flat);
            const [fa, fb, fc] = flat;
            flatArea += Math.abs(
                ((fb[0] - fa[0]) * (fc[1] - fa[1]) - (fb[1] - fa[1]) * (fc[0] - fa[0])) / 2);

            const corners = triangle.map((point) => sources.get(Stretch.pointKey(point)));
            if (corners.some((corner) => corner === undefined)) return;
            const figures = Stretch.ofTriangle(...corners, fa, fb, fc);
            if (figures === null) return;
            stretches[index] = figures.stretch;
            signs[index] = Math.sign(figures.flatArea);
            orientedArea += figures.flatArea;
            mappedSourceArea += figures.sourceArea;
            mappedCount += 1;
        });

        const pieceSign = Math.sign(orientedArea);
        const flipped = new Uint8Array(triangles.length);
        let flippedCount = 0;
        signs.forEach((sign, index) => {
            if (sign === 0 || sign !== -pieceSign) return;
            flipped[index] = 1;
            flippedCount += 1;
        });

        const mapped = Array.from(stretches).filter((value) => !Number.isNaN(value));
        mapped.sort((x, y) => x - y);
        const source = sourceArea > 0 ? sourceArea : mappedSourceArea;
        return {
            triangleCount: triangles.length,
            mappedCount,
            unmappedCount: triangles.length - mappedCount,
            stretches,
            p50: Stretch.percentile(mapped, 0.5),
            p95: Stretch.percentile(mapped, 0.95),
            max: mapped.length > 0 ? mapped[mapped.length - 1] : Number.NaN,
            flipped,
            flippedCount,
            flatArea,
            sourceArea: source,
            areaRatio: source > 0 ? flatArea / source : Number.NaN,
            bounds,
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
     * Map from a flat point's key (pointKey) to its 3-D position, from a "vertexMap". Copies
     * of a vertex along a cut share their 3-D position, so the first entry of a point serves.
     */
    sourcesByFlatPoint(vertexMap) {
        const sources = new Map();
        for (const entry of vertexMap) {
            const k = Stretch.pointKey(entry.flat);
            if (!sources.has(k)) sources.set(k, entry.source);
        }
        return sources;
    },

    /** Exact key of a pattern point {x, y}. */
    pointKey(point) {
        return `${point.x},${point.y}`;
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


function grow(bounds, points) {
    const box = bounds ?? { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
    for (const [x, y] of points) {
        box.minX = Math.min(box.minX, x);
        box.minY = Math.min(box.minY, y);
        box.maxX = Math.max(box.maxX, x);
        box.maxY = Math.max(box.maxY, y);
    }
    return box;
}

function sub3(p, q) {
    return [p[0] - q[0], p[1] - q[1], p[2] - q[2]];
}

function dot3(p, q) {
    return p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
}

function cross(p, q) {
    return [p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]];
}
