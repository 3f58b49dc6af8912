import { Stretch } from './Stretch.js';

const cache = new WeakMap(); // pattern.pieces array -> figures

/**
 * What the pattern view and the pieces table show of a pattern, worked out once per
 * pattern (cached on its pieces array):
 *
 * {
 *   pieces: [{
 *     number: 1, 2, … in pattern order,
 *     stretch: Stretch.ofPiece figures,
 *     triangles: Float64Array(6 per triangle), flat corners moved by the piece's offset,
 *     edges: { rim, seam, dart }: Float64Array(4 per edge) each,
 *     darts: [{ dart, name, mouthA, tip, mouthB: [x, y], legLengths: [a, b], length3d }],
 *     warnings: [message],
 *     bounds: { minX, minY, maxX, maxY } with the offset, or null,
 *   }],
 *   bounds: of every piece, or null,
 * }
 *
 * The unwrap says what it made (the piece's "pieces" entry, answer.piece): the kind of each
 * outline edge and each dart's notch with its two legs. A piece without that entry shows its
 * cut edges as seams and its other outline edges as rims, and no darts.
 */
export function patternFigures(pattern) {
    const pieces = pattern?.pieces ?? [];
    let figures = cache.get(pieces);
    if (!figures) {
        figures = computeFigures(pieces);
        cache.set(pieces, figures);
    }
    return figures;
}

function computeFigures(pieces) {
    let bounds = null;
    const figures = pieces.map((piece, position) => {
        const answer = piece.answer ?? {};
        const record = answer.piece ?? null;
        const [dx, dy] = offsetOf(piece);
        const index = Stretch.flatPointIndex(answer.vertexMap ?? []);
        const sourceArea = piece.sourceArea ??
            (piece.region ? Stretch.meshArea(piece.region) : undefined);
        const stretch = Stretch.ofPiece(answer, { sourceArea, index });

        const edges = { rim: [], seam: [], dart: [] };
        const outline = answer.edges ?? [];
        if (record) {
            const kinds = new Array(outline.length).fill('rim');
            for (const { edge, kind } of record.edgeKinds ?? []) {
                if (edge >= 0 && edge < outline.length && kind in edges) kinds[edge] = kind;
            }
            outline.forEach((edge, e) => pushEdge(edges[kinds[e]], edge, dx, dy));
        } else {
            const cutKeys = new Set((answer.cutEdges ?? []).map(edgeKey));
            for (const edge of outline) {
                pushEdge(cutKeys.has(edgeKey(edge)) ? edges.seam : edges.rim, edge, dx, dy);
            }
        }

        const pieceBounds = stretch.bounds && {
            minX: stretch.bounds.minX + dx,
            minY: stretch.bounds.minY + dy,
            maxX: stretch.bounds.maxX + dx,
            maxY: stretch.bounds.maxY + dy,
        };
        if (pieceBounds) bounds = union(bounds, pieceBounds);
        const moved = ([x, y]) => [x + dx, y + dy];
        return {
            number: position + 1,
            stretch,
            triangles: flatTriangles(answer.triangles ?? [], dx, dy),
            edges: {
                rim: Float64Array.from(edges.rim),
                seam: Float64Array.from(edges.seam),
                dart: Float64Array.from(edges.dart),
            },
            darts: (record?.darts ?? []).map((dart) => ({
                dart: dart.dart,
                name: dart.name ?? `Dart ${dart.dart + 1}`,
                mouthA: moved(dart.mouth[0]),
                tip: moved(dart.tip),
                mouthB: moved(dart.mouth[1]),
                legLengths: [...dart.legLengths],
                length3d: dart.length3d,
            })),
            warnings: (record?.warnings ?? []).map((warning) => warning.message),
            bounds: pieceBounds,
        };
    });
    return { pieces: figures, bounds };
}

function offsetOf(piece) {
    const [dx = 0, dy = 0] = piece.offset ?? [];
    return [Number.isFinite(dx) ? dx : 0, Number.isFinite(dy) ? dy : 0];
}

function pointKey(point) {
    return `${point.x},${point.y}`;
}

function edgeKey(edge) {
    const a = pointKey(edge.from);
    const b = pointKey(edge.to);
    return a < b ? `${a}|${b}` : `${b}|${a}`;
}

function pushEdge(list, edge, dx, dy) {
    list.push(edge.from.x + dx, edge.from.y + dy, edge.to.x + dx, edge.to.y + dy);
}

function flatTriangles(triangles, dx, dy) {
    const out = new Float64Array(triangles.length * 6);
    let i = 0;
    for (const triangle of triangles) {
        for (const point of triangle) {
            out[i++] = point.x + dx;
            out[i++] = point.y + dy;
        }
    }
    return out;
}

function union(a, b) {
    if (!a) return { ...b };
    return {
        minX: Math.min(a.minX, b.minX),
        minY: Math.min(a.minY, b.minY),
        maxX: Math.max(a.maxX, b.maxX),
        maxY: Math.max(a.maxY, b.maxY),
    };
}
