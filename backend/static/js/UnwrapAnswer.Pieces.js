import { PointTable } from './FlatPointTable.js';
import { Stretch } from './Stretch.js';

/**
 * The pieces of a whole-pattern unwrap answer (the full form, as UnwrapAnswer.expand gives
 * it), one per island of flat triangles, in the answer's layout order: the order in which
 * the islands' triangles appear. Each piece is an answer of its own, so that the figures,
 * the stretch and the drawing read one piece at a time:
 *
 * { index, offset: [0, 0] (the service lays the pieces out), sourceArea,
 *   answer: { triangles, edges, cutEdges, vertexMap, scalePxPerUnit, units, algorithm,
 *             debug, piece: { darts, edgeKinds, warnings, figures?, flattening?,
 *                             proposedSeam? } } }
 *
 * where `piece` is the answer's "pieces" entry of that island with its edge indices turned
 * into indices of the piece's own "edges", each dart given the `name` of its line (from
 * `dartNames`, in the order of the request's "darts") and each warning's message naming
 * the lines as the lines list does, as a sentence (a capital first, a full stop last). Triangles, edges and vertex map entries belong to the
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
                            ({ ...warning, message: sentence(rename(warning.message ?? '')) })),
                        ...measuresOf(record),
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

/**
 * What the service measured of a piece and the fix it proposes, as it sent them: "figures"
 * (of the flat map before any notch), the "flattening" it used and a "proposedSeam" of
 * points on the model's surface. Absent fields stay absent.
 */
function measuresOf(record) {
    const measures = {};
    if (record.figures && typeof record.figures === 'object') measures.figures = record.figures;
    if (typeof record.flattening === 'string') measures.flattening = record.flattening;
    const points = record.proposedSeam?.points;
    if (Array.isArray(points) && points.length >= 2) {
        measures.proposedSeam = { points: points.map((point) => [...point]) };
    }
    return measures;
}

/** A service phrase as shown: a capital first letter and a closing full stop. */
function sentence(text) {
    const trimmed = String(text).trim();
    const capital = trimmed.charAt(0).toUpperCase() + trimmed.slice(1);
    return /[.!?]$/.test(capital) || capital === '' ? capital : `${capital}.`;
}

function renameLines(text, dartNames, seamNames) {
    return String(text).replace(/\b(Dart|Seam) (\d+)\b/g, (whole, kind, number) =>
        (kind === 'Dart' ? dartNames : seamNames)[Number(number)] ?? whole);
}

/**
 * Island of each flat point (triangles joined by shared points), numbered in the order of the
 * first triangle of each. Points are one point by their exact coordinates: the triangles a
 * notch clipped write their corners anew, at the same numbers as their neighbours'. The
 * points sit in an open-addressing table hashed by the bits of their coordinates.
 * Returns { islandOf: { get(point) → island or undefined }, islandCount }.
 */
function islandsOf(triangles) {
    const table = new PointTable(3 * triangles.length);
    const corners = new Int32Array(3 * triangles.length);
    triangles.forEach((triangle, t) => {
        for (let k = 0; k < 3; k++) corners[3 * t + k] = table.add(triangle[k].x, triangle[k].y);
    });
    const parent = Int32Array.from({ length: table.count }, (_, i) => i);
    const find = (i) => {
        while (parent[i] !== i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    for (let t = 0; t < triangles.length; t++) {
        const ra = find(corners[3 * t]);
        const rb = find(corners[3 * t + 1]);
        const rc = find(corners[3 * t + 2]);
        // The smaller root stays, so roots keep the order of first appearance.
        const root = Math.min(ra, rb, rc);
        parent[ra] = root;
        parent[rb] = root;
        parent[rc] = root;
    }
    const islandOfRoot = new Int32Array(table.count).fill(-1);
    let islandCount = 0;
    for (let t = 0; t < triangles.length; t++) {
        const root = find(corners[3 * t]);
        if (islandOfRoot[root] < 0) islandOfRoot[root] = islandCount++;
    }
    const islandOfPoint = Int32Array.from(parent, (_, i) => islandOfRoot[find(i)]);
    return {
        islandOf: {
            get(point) {
                const i = table.find(point.x, point.y);
                return i < 0 ? undefined : islandOfPoint[i];
            },
        },
        islandCount,
    };
}

/**
 * 3-D area of the piece's triangles whose three flat corners the vertex map holds (found as
 * the stretch figures find them).
 */
function measuredSourceArea(piece) {
    const index = Stretch.flatPointIndex(piece.vertexMap);
    const { sources } = index;
    let area = 0;
    for (const [a, b, c] of piece.triangles) {
        const p = 3 * index.find(a.x, a.y);
        const q = 3 * index.find(b.x, b.y);
        const r = 3 * index.find(c.x, c.y);
        if (p < 0 || q < 0 || r < 0) continue;
        const ux = sources[q] - sources[p];
        const uy = sources[q + 1] - sources[p + 1];
        const uz = sources[q + 2] - sources[p + 2];
        const vx = sources[r] - sources[p];
        const vy = sources[r + 1] - sources[p + 1];
        const vz = sources[r + 2] - sources[p + 2];
        area += Math.hypot(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx) / 2;
    }
    return area;
}
