/**
 * The compact form of an unwrap answer ("answerForm": "compact" in the request) turned back
 * into the form the rest of the client reads: points { x, y }, triangles as three points,
 * edges { from, to } and vertex map entries { source: [x, y, z], flat: point }. The compact
 * answer writes each point once, in a flat "points" table, and refers to it by index; vertex
 * map sources are indices into the request's "vertices", followed by "addedSources" for
 * positions the request did not hold; the vertex map's two index lists come as runs of
 * consecutive indices ([first, count, …]). Every use of one point shares one object.
 */
export const unwrapAnswer = {
    /** The request field that asks for the compact form. */
    compactRequest(request) {
        return { ...request, answerForm: 'compact' };
    },

    /**
     * The full-form answer of a compact one, given the request's vertices ([[x, y, z], …]).
     * An answer that is not compact comes back unchanged.
     */
    expand(answer, requestVertices) {
        if (answer?.answerForm !== 'compact') return answer;
        const table = answer.points ?? [];
        const points = new Array(table.length / 2);
        for (let i = 0; i < points.length; i += 1) {
            points[i] = { x: table[2 * i], y: table[2 * i + 1] };
        }
        const triangles = new Array((answer.triangles ?? []).length / 3);
        for (let t = 0; t < triangles.length; t += 1) {
            const at = 3 * t;
            triangles[t] = [points[answer.triangles[at]], points[answer.triangles[at + 1]],
                points[answer.triangles[at + 2]]];
        }
        const edgesOf = (pairs = []) => {
            const edges = new Array(pairs.length / 2);
            for (let e = 0; e < edges.length; e += 1) {
                edges[e] = { from: points[pairs[2 * e]], to: points[pairs[2 * e + 1]] };
            }
            return edges;
        };
        const map = answer.vertexMap ?? {};
        const sources = fromRuns(map.sourceRuns);
        const flat = fromRuns(map.flatRuns);
        const added = map.addedSources ?? [];
        const known = requestVertices.length;
        const vertexMap = new Array(sources.length);
        for (let k = 0; k < sources.length; k += 1) {
            const s = sources[k];
            const source = s < known ? requestVertices[s]
                : added.slice(3 * (s - known), 3 * (s - known) + 3);
            vertexMap[k] = { source: [source[0], source[1], source[2]], flat: points[flat[k]] };
        }
        // Keys in the order of the full answer; "pieces" (edge indices into "edges") and the
        // matched "seams" come through as they are: the export reads its model lengths there.
        const full = {
            triangles,
            edges: edgesOf(answer.edges),
            cutEdges: edgesOf(answer.cutEdges),
            outlines: answer.outlines,
            outline: answer.outline,
            scalePxPerUnit: answer.scalePxPerUnit,
            units: answer.units,
            algorithm: answer.algorithm,
            vertexMap,
            debug: answer.debug,
        };
        if (answer.pieces !== undefined) full.pieces = answer.pieces;
        if (answer.seams !== undefined) full.seams = answer.seams;
        return full;
    },
};

/** The integers that runs [first, count, …] of consecutive integers stand for. */
function fromRuns(runs = []) {
    let length = 0;
    for (let r = 1; r < runs.length; r += 2) length += runs[r];
    const values = new Array(length);
    let at = 0;
    for (let r = 0; r + 1 < runs.length; r += 2) {
        for (let i = 0; i < runs[r + 1]; i += 1) values[at++] = runs[r] + i;
    }
    return values;
}
