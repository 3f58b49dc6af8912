/**
 * The pieces of a whole-pattern unwrap answer (the full form, as UnwrapAnswer.expand gives
 * it), one per island of flat triangles, in the answer's layout order: the order in which
 * the islands' triangles appear. Each piece is an answer of its own, so that the figures,
 * the stretch and the drawing read one piece at a time:
 *
 * { index, offset: [0, 0] (the service lays the pieces out), sourceArea,
 *   answer: { triangles, edges, cutEdges, vertexMap, scalePxPerUnit, units, algorithm,
 *             debug, piece: { darts, edgeKinds, warnings } } }
 *
 * where `piece` is the answer's "pieces" entry of that island with its edge indices turned
 * into indices of the piece's own "edges", each dart given the `name` of its line (from
 * `dartNames`, in the order of the request's "darts") and each warning's message naming
 * the lines as the lines list does. Triangles, edges and vertex map entries belong to the
 * island of their flat points (islands share no point; points at the same coordinates are
 * one). The piece's 3-D area, when the
 * region's area is known, is the region's area shared out by the 3-D area of each piece's
 * measurable triangles (those a dart notch clipped have no 3-D triangle of their own).
 */
export const answerPieces = {
    split(answer, { dartNames = [], seamNames = [], regionArea } = {}) {
        const triangles = answer?.triangles ?? [];
        const { islandOf, islandCount } = islandsOf(triangles);
        const records = Array.isArray(answer?.pieces) ? answer.pieces : [];
        const rename = (text) => renameLines(text, dartNames, seamNames);

        const pieces = [];
        for (let i = 0; i < islandCount; i++) {
            pieces.push({ triangles: [], edges: [], cutEdges: [], vertexMap: [],
                localEdge: new Map() });
        }
        triangles.forEach((triangle) => pieces[islandOf.get(triangle[0])].triangles.push(triangle));

        // Outline edges: by the record that lists them, else by their points.
        const edges = answer?.edges ?? [];
        const listed = new Int32Array(edges.length).fill(-1);
        records.slice(0, islandCount).forEach((record, island) => {
            for (const { edge } of record?.edgeKinds ?? []) {
                if (Number.isInteger(edge) && edge >= 0 && edge < edges.length) {
                    listed[edge] = island;
                }
            }
        });
        edges.forEach((edge, e) => {
            const island = listed[e] >= 0 ? listed[e] : islandOf.get(edge.from);
            if (island === undefined) return;
            pieces[island].localEdge.set(e, pieces[island].edges.length);
            pieces[island].edges.push(edge);
        });
        for (const edge of answer?.cutEdges ?? []) {
            const island = islandOf.get(edge.from);
            if (island !== undefined) pieces[island].cutEdges.push(edge);
        }
        for (const entry of answer?.vertexMap ?? []) {
            const island = islandOf.get(entry.flat);
            if (island !== undefined) pieces[island].vertexMap.push(entry);
        }

        const measured = pieces.map((piece) => measuredSourceArea(piece));
        const measuredTotal = measured.reduce((sum, area) => sum + area, 0);
        return pieces.map((piece, index) => {
            const record = records[index] ?? { darts: [], edgeKinds: [], warnings: [] };
            const local = (e) => piece.localEdge.get(e) ?? -1;
            return {
                index,
                offset: [0, 0],
                sourceArea: regionArea > 0 && measuredTotal > 0
                    ? (regionArea * measured[index]) / measuredTotal : undefined,
                answer: {
                    triangles: piece.triangles,
                    edges: piece.edges,
                    cutEdges: piece.cutEdges,
                    scalePxPerUnit: answer.scalePxPerUnit,
                    units: answer.units,
                    algorithm: answer.algorithm,
                    vertexMap: piece.vertexMap,
                    debug: answer.debug,
                    piece: {
                        darts: (record.darts ?? []).map((dart) => ({
                            ...dart,
                            name: dartNames[dart.dart] ?? `Dart ${Number(dart.dart) + 1}`,
                            legs: (dart.legs ?? []).map((leg) => leg.map(local)),
                        })),
                        edgeKinds: (record.edgeKinds ?? []).map((entry) =>
                            ({ ...entry, edge: local(entry.edge) })),
                        warnings: (record.warnings ?? []).map((warning) =>
                            ({ ...warning, message: rename(String(warning.message ?? '')) })),
                    },
                },
            };
        });
    },

    /**
     * A service message with the lines named as the lines list names them: the service
     * counts each request list from 0 ("Dart 0"), and leaves out lines that cannot cut.
     */
    renameLines(text, { dartNames = [], seamNames = [] } = {}) {
        return renameLines(text, dartNames, seamNames);
    },
};

function renameLines(text, dartNames, seamNames) {
    return String(text).replace(/\b(Dart|Seam) (\d+)\b/g, (whole, kind, number) =>
        (kind === 'Dart' ? dartNames : seamNames)[Number(number)] ?? whole);
}

/**
 * Island of each flat point (triangles joined by shared points), numbered in the order of the
 * first triangle of each. Points are one point by their exact coordinates: the triangles a
 * notch clipped write their corners anew, at the same numbers as their neighbours'.
 * Returns { islandOf: { get(point) → island or undefined }, islandCount }.
 */
function islandsOf(triangles) {
    const byX = new Map(); // x → Map(y → index)
    const parent = [];
    const find = (i) => {
        while (parent[i] !== i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    const lookup = (point) => byX.get(point.x)?.get(point.y);
    const indexOf = (point) => {
        let column = byX.get(point.x);
        if (!column) {
            column = new Map();
            byX.set(point.x, column);
        }
        let i = column.get(point.y);
        if (i === undefined) {
            i = parent.length;
            column.set(point.y, i);
            parent.push(i);
        }
        return i;
    };
    for (const [a, b, c] of triangles) {
        const ra = find(indexOf(a));
        const rb = find(indexOf(b));
        const rc = find(indexOf(c));
        // The smaller root stays, so roots keep the order of first appearance.
        const root = Math.min(ra, rb, rc);
        parent[ra] = root;
        parent[rb] = root;
        parent[rc] = root;
    }
    const islandOfRoot = new Map();
    for (const [a] of triangles) {
        const root = find(lookup(a));
        if (!islandOfRoot.has(root)) islandOfRoot.set(root, islandOfRoot.size);
    }
    const islandOfIndex = Int32Array.from(parent, (_, i) => islandOfRoot.get(find(i)));
    return {
        islandOf: {
            get(point) {
                const i = lookup(point);
                return i === undefined ? undefined : islandOfIndex[i];
            },
        },
        islandCount: islandOfRoot.size,
    };
}

/**
 * 3-D area of the piece's triangles whose three flat corners the vertex map holds (by their
 * coordinates, as the stretch figures find them).
 */
function measuredSourceArea(piece) {
    const byX = new Map(); // x → Map(y → source)
    for (const { flat, source } of piece.vertexMap) {
        if (!byX.has(flat.x)) byX.set(flat.x, new Map());
        const column = byX.get(flat.x);
        if (!column.has(flat.y)) column.set(flat.y, source);
    }
    const sourceOf = (point) => byX.get(point.x)?.get(point.y);
    let area = 0;
    for (const [a, b, c] of piece.triangles) {
        const p = sourceOf(a);
        const q = sourceOf(b);
        const r = sourceOf(c);
        if (!p || !q || !r) continue;
        const u = [q[0] - p[0], q[1] - p[1], q[2] - p[2]];
        const v = [r[0] - p[0], r[1] - p[1], r[2] - p[2]];
        area += Math.hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
            u[0] * v[1] - u[1] * v[0]) / 2;
    }
    return area;
}
