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

test('an edge on two pieces is a seam, the others rims; offsets move the pieces', () => {
    // Two squares side by side in 3-D sharing the edge x = 1:
    //   (0,1)--(1,1)--(2,1)
    //     | A   |   B  |
    //   (0,0)--(1,0)--(2,0)
    const a = squareAnswer([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]);
    const b = squareAnswer([[1, 0, 0], [2, 0, 0], [2, 1, 0], [1, 1, 0]]);
    const figures = patternFigures({
        pieces: [
            { answer: a, offset: [0, 0], hasDart: false },
            { answer: b, offset: [3, 1], hasDart: false },
        ],
    });
    const [first, second] = figures.pieces;
    assert.deepEqual([first.number, second.number], [1, 2]);
    assert.deepEqual([...first.edges.seam], [1, 0, 1, 1]); // A's right side
    assert.deepEqual([...second.edges.seam], [3, 2, 3, 1]); // B's left side, moved
    assert.equal(first.edges.rim.length / 4, 3);
    assert.equal(second.edges.rim.length / 4, 3);
    assert.deepEqual(second.bounds, { minX: 3, minY: 1, maxX: 4, maxY: 2 });
    assert.deepEqual(figures.bounds, { minX: 0, minY: 0, maxX: 4, maxY: 2 });
    assert.equal(second.triangles[0], 3);
    // The same pattern object gives the same figures without working them out again.
    const again = { pieces: [] };
    assert.equal(patternFigures(again), patternFigures(again));
});

test('dart legs make one notch even when clipping leaves their ends a hair apart', () => {
    // A V with its mouth on y = 0 and its tip at (1, 2); the left leg is broken at
    // (0.5, 1) by a rounding error.
    const legs = [
        edge([0, 0], [0.5, 1]),
        edge([0.5 + 1e-13, 1], [1, 2]),
        edge([1, 2], [2, 0]),
    ];
    const answer = { ...squareAnswer([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]),
        cutEdges: legs };
    answer.edges = [...answer.edges, ...legs];

    const withDart = patternFigures({ pieces: [{ answer, offset: [0, 0], hasDart: true }] });
    const [piece] = withDart.pieces;
    assert.equal(piece.edges.dart.length / 4, 3);
    assert.equal(piece.darts.length, 1);
    const [dart] = piece.darts;
    assert.deepEqual(dart.tip, [1, 2]);
    assert.deepEqual([dart.mouthA, dart.mouthB].sort(), [[0, 0], [2, 0]]);
    for (const length of dart.legLengths) assert.ok(Math.abs(length - Math.sqrt(5)) < 1e-9);

    // The same cut edges on a piece without a dart are seams that stop inside it.
    const withoutDart = patternFigures({ pieces: [{ answer, offset: [0, 0], hasDart: false }] });
    assert.equal(withoutDart.pieces[0].darts.length, 0);
    assert.equal(withoutDart.pieces[0].edges.seam.length / 4, 3);
});
