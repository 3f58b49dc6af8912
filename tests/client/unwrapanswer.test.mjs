import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { unwrapAnswer } from '../../backend/static/js/UnwrapAnswer.js';

// Two islands: a triangle (request vertices 0, 1, 2) and a triangle whose third corner the
// request did not hold (a cut made it), its points stored after an extra wedge point.
//   points 0 (0,0)  1 (4,0)  2 (0,3) | 3 (9,0) wedge only | 4 (6,0)  5 (8,0)  6 (6,2)
const requestVertices = [[0, 0, 0], [4, 0, 0], [0, 3, 0], [10, 0, 1], [12, 0, 1]];
const compact = {
    answerForm: 'compact',
    points: [0, 0, 4, 0, 0, 3, 9, 0, 6, 0, 8, 0, 6, 2],
    triangles: [0, 1, 2, 4, 5, 6],
    edges: [0, 1, 1, 2, 2, 0, 4, 5],
    cutEdges: [4, 5],
    outlines: [],
    outline: [],
    scalePxPerUnit: 3.937007874015748,
    units: 'model',
    algorithm: 'libigl-lscm',
    vertexMap: { sourceRuns: [0, 3, 3, 2, 5, 1], flatRuns: [0, 3, 4, 3],
        addedSources: [11, 2, 1] },
    debug: { solver: 'libigl-lscm', islandCount: 2 },
};

describe('unwrapAnswer', () => {
    test('expands the compact form into the full one, keys in the full order', () => {
        const full = unwrapAnswer.expand(compact, requestVertices);
        const p = (x, y) => ({ x, y });
        assert.deepEqual(Object.keys(full), ['triangles', 'edges', 'cutEdges', 'outlines',
            'outline', 'scalePxPerUnit', 'units', 'algorithm', 'vertexMap', 'debug']);
        assert.deepEqual(full.triangles,
            [[p(0, 0), p(4, 0), p(0, 3)], [p(6, 0), p(8, 0), p(6, 2)]]);
        assert.deepEqual(full.edges.map(({ from, to }) => [from.x, from.y, to.x, to.y]),
            [[0, 0, 4, 0], [4, 0, 0, 3], [0, 3, 0, 0], [6, 0, 8, 0]]);
        assert.deepEqual(full.cutEdges, [{ from: p(6, 0), to: p(8, 0) }]);
        assert.deepEqual(full.vertexMap, [
            { source: [0, 0, 0], flat: p(0, 0) },
            { source: [4, 0, 0], flat: p(4, 0) },
            { source: [0, 3, 0], flat: p(0, 3) },
            { source: [10, 0, 1], flat: p(6, 0) },
            { source: [12, 0, 1], flat: p(8, 0) },
            { source: [11, 2, 1], flat: p(6, 2) },
        ]);
        assert.equal(full.scalePxPerUnit, compact.scalePxPerUnit);
        assert.deepEqual(full.debug, compact.debug);
        // One object per point: a vertex's flat point is its triangles' corner.
        assert.equal(full.vertexMap[5].flat, full.triangles[1][2]);
        // Sources are copies: the request's vertices stay the client's own.
        assert.notEqual(full.vertexMap[0].source, requestVertices[0]);
    });

    test('keeps the pieces and the matched seams as they came', () => {
        const pieces = [{ darts: [], edgeKinds: [], warnings: [] }];
        const seams = [{ pieces: [0, 1], lengths: [10, 10.02], length3d: 10.01 }];
        const full = unwrapAnswer.expand({ ...compact, pieces, seams }, requestVertices);
        assert.deepEqual(Object.keys(full).slice(-2), ['pieces', 'seams']);
        assert.equal(full.pieces, pieces);
        assert.equal(full.seams, seams);
    });

    test('passes a full answer through and asks for the compact form', () => {
        const full = { triangles: [], vertexMap: [] };
        assert.equal(unwrapAnswer.expand(full, []), full);
        const request = { vertices: [], faces: [], flattening: 'arap' };
        assert.deepEqual(unwrapAnswer.compactRequest(request), { ...request,
            answerForm: 'compact' });
        assert.equal('answerForm' in request, false);
    });
});
