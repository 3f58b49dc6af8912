import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Stretch } from '../../backend/static/js/Stretch.js';

const close = (actual, expected, message) =>
    assert.ok(Math.abs(actual - expected) <= 1e-9 * Math.max(1, Math.abs(expected)),
        `${message}: ${actual} is not ${expected}`);

// A right triangle tilted out of the xy plane, with legs 3 and 4 in 3-D.
//   a = origin, b along x (3), c along (0, 0.6, 0.8) (4)
const A = [0, 0, 0];
const B = [3, 0, 0];
const C = [0, 2.4, 3.2];

describe('stretch of one triangle', () => {
    const cases = [
        // name, flat corners, s1, s2, stretch
        ['an isometry is 1', [[0, 0], [3, 0], [0, 4]], 1, 1, 1],
        ['a rotated, moved isometry is 1', [[10, 5], [10, 8], [6, 5]], 1, 1, 1],
        ['a uniform scale by 2 is 2', [[0, 0], [6, 0], [0, 8]], 2, 2, 2],
        ['a uniform shrink by 2 is 2', [[0, 0], [1.5, 0], [0, 2]], 0.5, 0.5, 2],
        ['a stretch along one axis', [[0, 0], [9, 0], [0, 4]], 3, 1, 3],
        // Shear [[1, 1], [0, 1]]: singular values are the golden ratio and its inverse.
        ['a shear by 1', [[0, 0], [3, 0], [4, 4]], (1 + Math.sqrt(5)) / 2,
            (Math.sqrt(5) - 1) / 2, (1 + Math.sqrt(5)) / 2],
    ];
    for (const [name, flat, s1, s2, stretch] of cases) {
        test(name, () => {
            const figures = Stretch.ofTriangle(A, B, C, ...flat);
            close(figures.s1, s1, 's1');
            close(figures.s2, s2, 's2');
            close(figures.stretch, stretch, 'stretch');
            close(figures.sourceArea, 6, 'source area');
        });
    }

    test('a mirrored flat triangle keeps its stretch and has negative area', () => {
        const figures = Stretch.ofTriangle(A, B, C, [0, 0], [3, 0], [0, -4]);
        close(figures.stretch, 1, 'stretch');
        close(figures.flatArea, -6, 'flat area');
    });

    test('a source triangle without area has no figures; a flat one without area is Infinity',
        () => {
            assert.equal(Stretch.ofTriangle(A, B, [6, 0, 0], [0, 0], [1, 0], [0, 1]), null);
            assert.equal(Stretch.ofTriangle(A, A, C, [0, 0], [1, 0], [0, 1]), null);
            const flat = Stretch.ofTriangle(A, B, C, [0, 0], [3, 0], [6, 0]);
            assert.equal(flat.s2, 0);
            assert.equal(flat.stretch, Infinity);
        });
});

/** An unwrap answer for the given flat triangles, with a vertex map from `sources`. */
function answerOf(flatTriangles, entries) {
    return {
        triangles: flatTriangles.map((triangle) => triangle.map(([x, y]) => ({ x, y }))),
        vertexMap: entries.map(([source, [x, y]]) => ({ source, flat: { x, y } })),
    };
}

// A unit square of two triangles in 3-D (z = 1), flattened at twice its size:
//   3---2
//   | / |
//   0---1
const SQUARE = [[0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]];

describe('figures of a piece', () => {
    test('a doubled square: stretch 2 everywhere, four times the area, nothing flipped', () => {
        const flat = [[0, 0], [2, 0], [2, 2], [0, 2]];
        const answer = answerOf([[flat[0], flat[1], flat[2]], [flat[0], flat[2], flat[3]]],
            SQUARE.map((source, i) => [source, flat[i]]));
        const piece = Stretch.ofPiece(answer);
        assert.equal(piece.triangleCount, 2);
        assert.equal(piece.mappedCount, 2);
        assert.equal(piece.unmappedCount, 0);
        assert.equal(piece.flippedCount, 0);
        for (const value of [piece.p50, piece.p95, piece.max]) close(value, 2, 'stretch');
        close(piece.flatArea, 4, 'flat area');
        close(piece.sourceArea, 1, 'source area');
        close(piece.areaRatio, 4, 'ratio');
        assert.deepEqual(piece.bounds, { minX: 0, minY: 0, maxX: 2, maxY: 2 });
    });

    test('a triangle folded over its neighbour is counted as flipped', () => {
        // Vertex 3 lands below the diagonal, on the wrong side: triangle (0, 2, 3) turns.
        const flat = [[0, 0], [1, 0], [1, 1], [0.8, 0.1]];
        const answer = answerOf([[flat[0], flat[1], flat[2]], [flat[0], flat[2], flat[3]]],
            SQUARE.map((source, i) => [source, flat[i]]));
        const piece = Stretch.ofPiece(answer, { sourceArea: 1 });
        assert.equal(piece.flippedCount, 1);
        assert.deepEqual([...piece.flipped], [0, 1]);
        close(piece.stretches[0], 1, 'the unfolded triangle');
        assert.ok(piece.stretches[1] > 1);
    });

    test('a piece drawn as a mirror image has no flipped triangle', () => {
        const flat = [[0, 0], [-1, 0], [-1, 1], [0, 1]];
        const answer = answerOf([[flat[0], flat[1], flat[2]], [flat[0], flat[2], flat[3]]],
            SQUARE.map((source, i) => [source, flat[i]]));
        const piece = Stretch.ofPiece(answer);
        assert.equal(piece.flippedCount, 0);
        close(piece.max, 1, 'stretch');
    });

    test('corners missing from the vertex map leave the triangle unmapped', () => {
        // The second triangle has a corner made by clipping (0.5, 0.75), unknown to the map.
        const flat = [[0, 0], [1, 0], [1, 1], [0, 1]];
        const answer = answerOf([[flat[0], flat[1], flat[2]], [flat[0], flat[2], [0.5, 0.75]]],
            SQUARE.map((source, i) => [source, flat[i]]));
        const piece = Stretch.ofPiece(answer, { sourceArea: 1 });
        assert.equal(piece.mappedCount, 1);
        assert.equal(piece.unmappedCount, 1);
        assert.ok(Number.isNaN(piece.stretches[1]));
        close(piece.max, 1, 'stretch of the mapped one');
        close(piece.flatArea, 0.5 + 0.125, 'flat area counts every triangle');
        close(piece.areaRatio, 0.625, 'ratio against the given source area');
    });

    test('an empty answer has no figures and no bounds', () => {
        const piece = Stretch.ofPiece({ triangles: [], vertexMap: [] });
        assert.equal(piece.triangleCount, 0);
        assert.ok(Number.isNaN(piece.p95) && Number.isNaN(piece.max));
        assert.ok(Number.isNaN(piece.areaRatio));
        assert.equal(piece.bounds, null);
    });
});

test('percentiles interpolate linearly at p × (n − 1)', () => {
    const values = [1, 2, 3, 4, 5];
    close(Stretch.percentile(values, 0.5), 3, 'p50');
    close(Stretch.percentile(values, 0.95), 4.8, 'p95');
    close(Stretch.percentile([7], 0.95), 7, 'one value');
    assert.equal(Stretch.percentile([1, Infinity, Infinity], 0.95), Infinity);
    assert.ok(Number.isNaN(Stretch.percentile([], 0.5)));
});

test('mesh area sums the triangles', () => {
    const area = Stretch.meshArea({ vertices: SQUARE, faces: [[0, 1, 2], [0, 2, 3]] });
    close(area, 1, 'area');
});
