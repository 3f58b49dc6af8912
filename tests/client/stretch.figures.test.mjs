import assert from 'node:assert/strict';
import { test } from 'node:test';

import { patternFigures } from '../../backend/static/js/PatternView.Figures.js';

const point = ([x, y]) => ({ x, y });
const edge = (from, to) => ({ from: point(from), to: point(to) });

/**
 * A unit square piece whose 3-D corners are `sources` (counter-clockwise), flattened to
 * the unit square, with its four outline edges.
 */
function squareAnswer(sources, cutEdges = []) {
    const flat = [[0, 0], [1, 0], [1, 1], [0, 1]];
    return {
        triangles: [[flat[0], flat[1], flat[2]].map(point), [flat[0], flat[2], flat[3]].map(point)],
        edges: [0, 1, 2, 3].map((i) => edge(flat[i], flat[(i + 1) % 4])),
        cutEdges,
        vertexMap: sources.map((source, i) => ({ source, flat: point(flat[i]) })),
    };
}

const kinds = (list) => list.map((kind, edge) => ({ edge, kind }));

test('edges are drawn by the kind the unwrap names; offsets move the pieces', () => {
    // Two squares sewn along the 3-D edge x = 1:
    //   (0,1)--(1,1)--(2,1)
    //     | A   |   B  |
    //   (0,0)--(1,0)--(2,0)
    // A's edges run bottom, right, top, left; B is laid out at (3, 1).
    const a = squareAnswer([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]);
    a.piece = { darts: [], edgeKinds: kinds(['rim', 'seam', 'rim', 'rim']), warnings: [] };
    const b = squareAnswer([[1, 0, 0], [2, 0, 0], [2, 1, 0], [1, 1, 0]]);
    b.piece = { darts: [], edgeKinds: kinds(['rim', 'rim', 'rim', 'seam']),
        warnings: [{ kind: 'dart', message: 'Dart 2 lies on no piece of the pattern' }] };
    const figures = patternFigures({
        pieces: [{ answer: a, offset: [0, 0] }, { answer: b, offset: [3, 1] }],
    });
    const [first, second] = figures.pieces;
    assert.deepEqual([first.number, second.number], [1, 2]);
    assert.deepEqual([...first.edges.seam], [1, 0, 1, 1]); // A's right side
    assert.deepEqual([...second.edges.seam], [3, 2, 3, 1]); // B's left side, moved
    assert.equal(first.edges.rim.length / 4, 3);
    assert.equal(second.edges.rim.length / 4, 3);
    assert.deepEqual(second.warnings, ['Dart 2 lies on no piece of the pattern']);
    assert.deepEqual(second.bounds, { minX: 3, minY: 1, maxX: 4, maxY: 2 });
    assert.deepEqual(figures.bounds, { minX: 0, minY: 0, maxX: 4, maxY: 2 });
    assert.equal(second.triangles[0], 3);
    // The same pattern object gives the same figures without working them out again.
    const again = { pieces: [] };
    assert.equal(patternFigures(again), patternFigures(again));

    // Without the unwrap's word on its edges, cut edges are seams and the rest rims.
    const plain = squareAnswer([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]],
        [edge([1, 1], [0, 1])]);
    const [bare] = patternFigures({ pieces: [{ answer: plain }] }).pieces;
    assert.deepEqual([...bare.edges.seam], [1, 1, 0, 1]);
    assert.equal(bare.edges.rim.length / 4, 3);
    assert.deepEqual(bare.darts, []);
});

test('each dart of a piece is its notch as the unwrap gives it, however its legs run', () => {
    // Two V notches cut into a square's bottom, the first with a leg broken in two:
    // mouths on y = 0, tips at (0.25, 0.5) and (0.75, 0.5).
    const answer = squareAnswer([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]);
    const legs = [edge([0.1, 0], [0.2, 0.3]), edge([0.2, 0.3], [0.25, 0.5]),
        edge([0.25, 0.5], [0.4, 0]), edge([0.6, 0], [0.75, 0.5]), edge([0.75, 0.5], [0.9, 0])];
    answer.edges = [...answer.edges, ...legs];
    const leg = Math.hypot(0.15, 0.5);
    answer.piece = {
        darts: [
            { dart: 0, name: 'Dart 1', tip: [0.25, 0.5], mouth: [[0.1, 0], [0.4, 0]],
                legs: [[5, 4], [6]], legLengths: [leg, leg], length3d: 0.52 },
            { dart: 1, name: 'Dart 3', tip: [0.75, 0.5], mouth: [[0.6, 0], [0.9, 0]],
                legs: [[7], [8]], legLengths: [leg, leg], length3d: 0.52 },
        ],
        edgeKinds: kinds(['rim', 'rim', 'rim', 'rim', 'dart', 'dart', 'dart', 'dart', 'dart']),
        warnings: [],
    };
    const [piece] = patternFigures({ pieces: [{ answer, offset: [2, 0] }] }).pieces;
    assert.equal(piece.edges.dart.length / 4, 5);
    assert.equal(piece.edges.rim.length / 4, 4);
    assert.deepEqual(piece.darts.map((dart) => [dart.name, dart.tip, dart.mouthA, dart.mouthB]), [
        ['Dart 1', [2.25, 0.5], [2.1, 0], [2.4, 0]],
        ['Dart 3', [2.75, 0.5], [2.6, 0], [2.9, 0]],
    ]);
    assert.deepEqual(piece.darts[1].legLengths, [leg, leg]);
});
