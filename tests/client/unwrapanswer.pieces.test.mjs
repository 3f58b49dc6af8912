import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { unwrapAnswer } from '../../backend/static/js/UnwrapAnswer.js';
import { answerPieces } from '../../backend/static/js/UnwrapAnswer.Pieces.js';

// A whole-pattern answer of two islands, laid out side by side:
//   island A, a unit square with a slit V from its bottom (points 0–3 and 7, tip 7):
//     3 (0,1) ── 2 (1,1)
//     │   7 (0.5,0.4)  │
//     0 (0,0) ── 1 (1,0)
//   island B, a triangle 4 (3,0), 5 (4,0), 6 (3,1), which also comes first in the vertex map.
// The answer's outline edges interleave the islands; each "pieces" entry lists its own.
const requestVertices = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [5, 0, 0], [6, 0, 0],
    [5, 1, 0], [0.5, 0.4, 0.1]];
const compact = {
    answerForm: 'compact',
    points: [0, 0, 1, 0, 1, 1, 0, 1, 3, 0, 4, 0, 3, 1, 0.5, 0.4],
    triangles: [0, 1, 7, 1, 2, 7, 4, 5, 6, 2, 3, 7, 3, 0, 7],
    // A: 0→1, 1→2, 2→3, 3→0 (edges 0, 1, 3, 4); B: 4→5, 5→6, 6→4 (edges 2, 5, 6)
    edges: [0, 1, 1, 2, 4, 5, 2, 3, 3, 0, 5, 6, 6, 4],
    cutEdges: [1, 2],
    outlines: [],
    outline: [],
    scalePxPerUnit: 3.937007874015748,
    units: 'model',
    algorithm: 'libigl-arap',
    vertexMap: { sourceRuns: [4, 3, 0, 4, 7, 1], flatRuns: [4, 3, 0, 4, 7, 1] },
    debug: { islandCount: 2 },
    pieces: [
        { darts: [{ dart: 1, tip: [0.5, 0.4], mouth: [[0, 0], [1, 0]], legs: [[0], [1, 3]],
            legLengths: [0.64, 0.64], length3d: 0.65 }],
        edgeKinds: [{ edge: 0, kind: 'dart' }, { edge: 1, kind: 'seam', sources: [] },
            { edge: 3, kind: 'rim' }, { edge: 4, kind: 'rim' }],
        warnings: [{ kind: 'dart', message: 'Dart 0 crosses a seam or another dart: it is ' +
            'left as a slit' }] },
        { darts: [], edgeKinds: [{ edge: 2, kind: 'rim' }, { edge: 5, kind: 'seam' },
            { edge: 6, kind: 'rim' }], warnings: [] },
    ],
};

describe('answerPieces', () => {
    const answer = unwrapAnswer.expand(compact, requestVertices);
    const pieces = answerPieces.split(answer, { dartNames: ['Dart 1', 'Dart 3'],
        seamNames: ['Seam 1'], regionArea: 3 });

    test('one piece per island in the order of the triangles, each with its own parts', () => {
        assert.equal(answer.pieces, compact.pieces, '"pieces" passes the expansion unchanged');
        assert.deepEqual(pieces.map((piece) => piece.index), [0, 1]);
        const [a, b] = pieces.map((piece) => piece.answer);
        assert.deepEqual([a.triangles.length, b.triangles.length], [4, 1]);
        assert.equal(a.triangles[2], answer.triangles[3]);
        assert.deepEqual(a.edges, [0, 1, 3, 4].map((e) => answer.edges[e]));
        assert.deepEqual(b.edges, [2, 5, 6].map((e) => answer.edges[e]));
        assert.deepEqual([a.cutEdges.length, b.cutEdges.length], [1, 0]);
        assert.deepEqual(a.vertexMap.map((entry) => entry.source),
            [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0.5, 0.4, 0.1]]);
        assert.equal(b.vertexMap.length, 3);
        assert.deepEqual(pieces.map((piece) => piece.offset), [[0, 0], [0, 0]]);
    });

    test('the piece entry speaks of the piece\'s own edges and names lines as listed', () => {
        const [a, b] = pieces.map((piece) => piece.answer.piece);
        assert.deepEqual(a.edgeKinds.map(({ edge, kind }) => [edge, kind]),
            [[0, 'dart'], [1, 'seam'], [2, 'rim'], [3, 'rim']]);
        assert.deepEqual(b.edgeKinds.map(({ edge }) => edge), [0, 1, 2]);
        assert.deepEqual(a.darts.map(({ dart, name, legs }) => [dart, name, legs]),
            [[1, 'Dart 3', [[0], [1, 2]]]]);
        assert.deepEqual(a.warnings.map((w) => w.message),
            ['Dart 1 crosses a seam or another dart: it is left as a slit.']);
        assert.equal(answerPieces.renameLines('Seam 0 and Dart 7', { seamNames: ['Seam 2'] }),
            'Seam 2 and Dart 7');
    });

    test('the region\'s area is shared out by the 3-D area each piece measures', () => {
        // A is four triangles around the raised tip, B half a unit square.
        const area = (p, q, r) => {
            const u = q.map((v, i) => v - p[i]);
            const w = r.map((v, i) => v - p[i]);
            return Math.hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                u[0] * w[1] - u[1] * w[0]) / 2;
        };
        const tip = requestVertices[7];
        const square = [0, 1, 2, 3].reduce((sum, k) =>
            sum + area(requestVertices[k], requestVertices[(k + 1) % 4], tip), 0);
        const [a, b] = pieces.map((piece) => piece.sourceArea);
        assert.ok(Math.abs(a - (3 * square) / (square + 0.5)) < 1e-12, `${a}`);
        assert.ok(Math.abs(b - 1.5 / (square + 0.5)) < 1e-12, `${b}`);
        assert.equal(answerPieces.split(answer).at(0).sourceArea, undefined);
    });

    test('an answer without a "pieces" list still splits, its edges by their points', () => {
        const { pieces: _, ...bare } = answer;
        const split = answerPieces.split(bare);
        assert.equal(split.length, 2);
        assert.deepEqual(split.map((piece) => piece.answer.edges.length), [4, 3]);
        assert.deepEqual(split[1].answer.piece, { darts: [], edgeKinds: [], warnings: [] });
    });
});
