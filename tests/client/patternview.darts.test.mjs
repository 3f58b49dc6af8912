import assert from 'node:assert/strict';
import { test } from 'node:test';

import { patternFigures } from '../../backend/static/js/PatternView.Figures.js';

const point = ([x, y]) => ({ x, y });

/** A piece whose outline is `ring` (counter-clockwise), with the ring edges `cut` as legs. */
function ringAnswer(ring, cut) {
    const edges = ring.map((p, i) => ({ from: point(p), to: point(ring[(i + 1) % ring.length]) }));
    return {
        triangles: ring.slice(1, -1).map((p, i) => [ring[0], p, ring[i + 2]].map(point)),
        edges,
        cutEdges: cut.map((i) => edges[i]),
        vertexMap: ring.map(([x, y]) => ({ source: [x, y, 0], flat: point([x, y]) })),
    };
}

const near = (a, b) => Math.abs(a - b) < 1e-9;

test('leg chains parted by a short outline gap near the tip are one dart', () => {
    // 100 × 100 with V cuts from the bottom edge. Near a tip the flattening can push a bank
    // off the wedge's side, so a few edges there are not cut edges: a gap short against the
    // legs still makes one dart, measured through the tip; two darts 20 apart stay two.
    const leg = Math.hypot(20, 60);
    const bank = Math.hypot(0.5, 1.5);
    const afterGap = Math.hypot(19, 57);
    const side = Math.hypot(10, 40);
    const cases = [
        {
            name: 'gap of two edges after the tip',
            ring: [[0, 0], [30, 0], [50, 60], [50.5, 58.5], [51, 57], [70, 0], [100, 0],
                [100, 100], [0, 100]],
            cut: [1, 4],
            darts: [{ tip: [50, 60], legs: [leg, 2 * bank + afterGap] }],
        },
        {
            name: 'gap of one edge before the tip',
            ring: [[0, 0], [30, 0], [49, 57], [50, 60], [70, 0], [100, 0], [100, 100], [0, 100]],
            cut: [1, 3],
            darts: [{ tip: [50, 60], legs: [afterGap + Math.hypot(1, 3), leg] }],
        },
        {
            name: 'two darts',
            ring: [[0, 0], [20, 0], [30, 40], [40, 0], [60, 0], [70, 40], [80, 0], [100, 0],
                [100, 100], [0, 100]],
            cut: [1, 2, 4, 5],
            darts: [{ tip: [30, 40], legs: [side, side] }, { tip: [70, 40], legs: [side, side] }],
        },
    ];
    const [dx, dy] = [5, 7];
    for (const { name, ring, cut, darts } of cases) {
        const answer = ringAnswer(ring, cut);
        const figures = patternFigures({ pieces: [{ answer, offset: [dx, dy], hasDart: true }] });
        const [piece] = figures.pieces;
        assert.equal(piece.darts.length, darts.length, name);
        darts.forEach((expected, k) => {
            const dart = piece.darts[k];
            assert.deepEqual(dart.tip, [expected.tip[0] + dx, expected.tip[1] + dy], name);
            assert.equal(dart.mouthA[1], dy, name);
            assert.equal(dart.mouthB[1], dy, name);
            assert.ok(near(dart.legLengths[0], expected.legs[0]) &&
                near(dart.legLengths[1], expected.legs[1]), `${name}: ${dart.legLengths}`);
        });
        // The gap edges stay outline edges of their own kind; only cut edges are legs.
        assert.equal(piece.edges.dart.length / 4, cut.length, name);
    }
});
