import { materials } from './Materials.js';
import { pieceFlaws } from './PieceFlaws.js';
import { Stretch } from './Stretch.js';

const cache = new WeakMap(); // pattern.pieces array -> figures

/**
 * What the pattern view and the pieces table show of a pattern, worked out once per
 * pattern (cached on its pieces array):
 *
 * {
 *   pieces: [{
 *     number: 1, 2, … in pattern order,
 *     stretch: Stretch.ofPiece figures, triangles with no 3-D counterpart left unmeasured,
 *     shown: { areaRatio, p50, p95, max, flippedCount, overlapArea, overlapShare, measured }:
 *            the figures the table shows, the service's ("figures", of the flat map
 *            before any notch; measured: 'service') where the answer has them, else the
 *            client's own (measured: 'client'; overlap NaN),
 *     marks: { overlap, beyondLimit, noCounterpart }: Uint8Array per triangle
 *            (PieceFlaws.js; beyond the limit of the pattern's material),
 *     overlapRings: [[[x, y], …], …] with the offset,
 *     beyondLimit: the piece's 95 % stretch is above the material's limit,
 *     flattening: the one the service used, or null,
 *     proposedSeam: { points: [[x, y, z], …] } on the model, or null,
 *     triangles: Float64Array(6 per triangle), flat corners moved by the piece's offset,
 *     edges: { rim, seam, dart }: Float64Array(4 per edge) each,
 *     darts: [{ dart, name, mouthA, tip, mouthB: [x, y], legLengths: [a, b], length3d }],
 *     warnings: [message], warningKinds: [kind],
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
        figures = computeFigures(pieces, materials.stretchRatio(pattern?.material ?? null));
        cache.set(pieces, figures);
    }
    return figures;
}

function computeFigures(pieces, limitRatio) {
    let bounds = null;
    const figures = pieces.map((piece, position) => {
        const answer = piece.answer ?? {};
        const record = answer.piece ?? null;
        const [dx, dy] = offsetOf(piece);
        const index = Stretch.flatPointIndex(answer.vertexMap ?? []);
        const sourceArea = piece.sourceArea ??
            (piece.region ? Stretch.meshArea(piece.region) : undefined);
        const measured = Stretch.ofPiece(answer, { sourceArea, index });
        const own = flatTriangles(answer.triangles ?? [], 0, 0);
        const noCounterpart = pieceFlaws.withoutCounterpart(own, measured.stretches, {
            notches: (record?.darts ?? []).filter((dart) => dart.mouth && dart.tip)
                .map((dart) => ({ mouthA: dart.mouth[0], tip: dart.tip, mouthB: dart.mouth[1] })),
            sourceAreas: measured.sourceAreas, flatAreas: measured.flatAreas,
        });
        const stretch = withoutTriangles(measured, noCounterpart);
        const rings = record?.figures?.overlapRegions ?? [];
        const marks = {
            overlap: pieceFlaws.trianglesInRings(own, rings),
            beyondLimit: pieceFlaws.beyondLimit(stretch.stretches, limitRatio),
            noCounterpart,
        };
        const shown = shownFigures(stretch, record?.figures);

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
            shown,
            marks,
            overlapRings: rings.map((ring) => ring.map(([x, y]) => [x + dx, y + dy])),
            beyondLimit: shown.p95 > limitRatio,
            flattening: record?.flattening ?? null,
            proposedSeam: record?.proposedSeam ?? null,
            triangles: dx === 0 && dy === 0 ? own : flatTriangles(answer.triangles ?? [], dx, dy),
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
            warningKinds: (record?.warnings ?? []).map((warning) => warning.kind),
            bounds: pieceBounds,
        };
    });
    return { pieces: figures, bounds };
}

/**
 * The piece's stretch figures with the `skipped` triangles unmeasured: the triangles with no
 * 3-D counterpart count neither as stretched nor as flipped.
 */
function withoutTriangles(stretch, skipped) {
    if (!skipped.some((bit) => bit === 1)) return stretch;
    const stretches = stretch.stretches.map((value, t) => (skipped[t] ? Number.NaN : value));
    const flipped = stretch.flipped.map((bit, t) => (skipped[t] ? 0 : bit));
    return { ...stretch, ...Stretch.summary(stretches), stretches, flipped,
        flippedCount: flipped.reduce((sum, bit) => sum + bit, 0) };
}

/** What the table shows: the service's figures where it sent them, else the client's. */
function shownFigures(stretch, service) {
    const number = (value) => (typeof value === 'number' ? value : Number.NaN);
    if (service && typeof service === 'object') {
        const overlapArea = number(service.overlapArea);
        return {
            areaRatio: number(service.areaRatio),
            p50: number(service.stretchP50),
            p95: number(service.stretchP95),
            max: number(service.stretchMax),
            flippedCount: number(service.flippedCount),
            overlapArea,
            overlapShare: stretch.flatArea > 0 ? overlapArea / stretch.flatArea : Number.NaN,
            measured: 'service',
        };
    }
    return {
        areaRatio: stretch.areaRatio,
        p50: stretch.p50,
        p95: stretch.p95,
        max: stretch.max,
        flippedCount: stretch.flippedCount,
        overlapArea: Number.NaN,
        overlapShare: Number.NaN,
        measured: 'client',
    };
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
