import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { unwrapPlan } from '../../backend/static/js/UnwrapPlan.js';

// A bumpy grid of nx × ny unit squares, two faces per square:
//   (i, j+1) ── (i+1, j+1)
//      │   ╲        │
//   (i, j) ──── (i+1, j)
// With `cutAt`, the vertices of column cutAt are doubled and the squares right of it use
// the copies, as a cut answer opened along x = cutAt gives it.
function grid(nx, ny, { cutAt = -1 } = {}) {
    const vertices = [];
    const id = [];
    for (let j = 0; j <= ny; j += 1) {
        for (let i = 0; i <= nx; i += 1) {
            id[j * (nx + 1) + i] = vertices.length;
            vertices.push([i, j, 0.1 * i * j]);
        }
    }
    const copy = [];
    if (cutAt >= 0) {
        for (let j = 0; j <= ny; j += 1) {
            copy[j] = vertices.length;
            vertices.push([...vertices[id[j * (nx + 1) + cutAt]]]);
        }
    }
    const at = (i, j, square) => (i === cutAt && square >= cutAt ? copy[j] : id[j * (nx + 1) + i]);
    const faces = [];
    for (let j = 0; j < ny; j += 1) {
        for (let i = 0; i < nx; i += 1) {
            faces.push([at(i, j, i), at(i + 1, j, i), at(i + 1, j + 1, i)]);
            faces.push([at(i, j, i), at(i + 1, j + 1, i), at(i, j + 1, i)]);
        }
    }
    const cutEdges = [];
    if (cutAt >= 0) {
        for (let j = 0; j < ny; j += 1) {
            cutEdges.push([id[j * (nx + 1) + cutAt], id[(j + 1) * (nx + 1) + cutAt]]);
            cutEdges.push([copy[j], copy[j + 1]]);
        }
    }
    return { vertices, faces, cutEdges };
}

// The region of a 4 × 2 grid as the workspace gives it: model faces numbered from 100.
function regionOf(mesh) {
    return { ...mesh, faceIds: Int32Array.from(mesh.faces, (_, f) => 100 + f) };
}

const line = (id, kind, positions) =>
    ({ id, kind, points: positions.map((position) => ({ position, face: 0 })) });

describe('pieces of a cut mesh', () => {
    test('faces joined through a vertex stay together; an opened cut separates', () => {
        assert.deepEqual(unwrapPlan.splitPieces(grid(4, 2)), [[...Array(16).keys()]]);
        const opened = grid(4, 2, { cutAt: 2 });
        assert.deepEqual(unwrapPlan.splitPieces(opened),
            [[0, 1, 2, 3, 8, 9, 10, 11], [4, 5, 6, 7, 12, 13, 14, 15]]);
        // Two triangles touching in one corner make one piece.
        const bowtie = { vertices: [[0, 0, 0], [1, 0, 0], [0, 1, 0], [2, 0, 0], [2, 1, 0]],
            faces: [[0, 1, 2], [1, 3, 4]] };
        assert.deepEqual(unwrapPlan.splitPieces(bowtie), [[0, 1]]);
    });
});

describe('nearest faces', () => {
    test('agree with a brute-force search, on and off the surface', () => {
        const mesh = grid(7, 5);
        const distance = (p, f) => {
            // Distance to a triangle sampled finely: good to a few thousandths here.
            const [a, b, c] = mesh.faces[f].map((v) => mesh.vertices[v]);
            let best = Infinity;
            const steps = 40;
            for (let s = 0; s <= steps; s += 1) {
                for (let t = 0; s + t <= steps; t += 1) {
                    const q = [0, 1, 2].map((k) =>
                        a[k] + (s / steps) * (b[k] - a[k]) + (t / steps) * (c[k] - a[k]));
                    best = Math.min(best, Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
                }
            }
            return best;
        };
        let seed = 7;
        const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
        const points = Array.from({ length: 40 },
            () => [random() * 11 - 2, random() * 9 - 2, random() * 6 - 3]);
        const found = unwrapPlan.nearestFaces(mesh, points);
        points.forEach((p, i) => {
            const brute = Math.min(...mesh.faces.map((_, f) => distance(p, f)));
            assert.ok(distance(p, found[i]) <= brute + 0.01, `point ${p}`);
        });
        assert.deepEqual(unwrapPlan.nearestFaces({ vertices: [], faces: [] }, [[0, 0, 0]]), [-1]);
    });

    test('each face of an opened cut mesh maps back to the region face it lies in', () => {
        const region = grid(4, 2);
        const opened = grid(4, 2, { cutAt: 2 });
        // Same face order, so the map is the identity.
        assert.deepEqual([...unwrapPlan.regionFacesOf(opened, region)], [...Array(16).keys()]);
    });
});

describe('the pattern request', () => {
    const region = regionOf(grid(4, 2));
    const picked = (id, kind, points) => ({ id, kind,
        points: points.map(([position, face]) => ({ position, face })) });
    // A seam across x = 2 from rim to rim, and two darts from the bottom and top rims.
    const seam = picked('s1', 'seam', [[[2, 0, 0], 102], [[2, 1, 0.2], 110], [[2, 2, 0.4], 114]]);
    const leftDart = picked('d1', 'dart', [[[1, 0, 0], 100], [[1, 1, 0.1], 108]]);
    const rightDart = picked('d2', 'dart', [[[3, 2, 0.6], 115], [[3.2, 1.4, 0.45], 113],
        [[3.4, 1, 0.34], 113]]);

    test('every seam and dart goes in one request, each point with its region face', () => {
        const { request, seamIds, dartIds, messages } = unwrapPlan.patternRequest(region,
            [leftDart, seam, rightDart], { flattening: 'lscm' });
        assert.deepEqual(Object.keys(request), ['vertices', 'faces', 'flattening', 'answerForm',
            'cutMode', 'seams', 'darts', 'pieces']);
        assert.equal(request.vertices, region.vertices);
        assert.deepEqual([request.flattening, request.answerForm, request.cutMode, request.pieces],
            ['lscm', 'compact', 'surface', true]);
        assert.deepEqual(request.seams, [{ points: seam.points.map((p) => p.position),
            faces: [2, 10, 14] }]);
        // Darts mouth first, as drawn.
        assert.deepEqual(request.darts, [
            { points: [[1, 0, 0], [1, 1, 0.1]], faces: [0, 8] },
            { points: rightDart.points.map((p) => p.position), faces: [15, 13, 13] },
        ]);
        assert.deepEqual([seamIds, dartIds, messages], [['s1'], ['d1', 'd2'], []]);

        // Without lines the region still goes as a whole pattern, its pieces described.
        const plain = unwrapPlan.patternRequest(region, []).request;
        assert.deepEqual([plain.seams, plain.darts, plain.pieces, plain.flattening],
            [[], [], true, 'arap']);
    });

    test('seams are matched by default with Keep lengths only, and left unsaid when not', () => {
        const cases = [
            [{}, true],
            [{ flattening: 'arap' }, true],
            [{ flattening: 'arap', matchSeams: false }, undefined],
            [{ flattening: 'lscm' }, undefined],
            [{ flattening: 'lscm', matchSeams: true }, true],
        ];
        for (const [options, expected] of cases) {
            const { request } = unwrapPlan.patternRequest(region, [seam], options);
            assert.equal(request.matchSeams, expected, JSON.stringify(options));
            assert.equal('matchSeams' in request, expected !== undefined);
        }
    });

    test('seam ends are pushed past the rim, dart mouths are not; stray points name no face', () => {
        const off = picked('d3', 'dart', [[[1, 0, 0], 100], [[1, 1, 0.1], 99]]); // 99: no region face
        const { request } = unwrapPlan.patternRequest(region, [seam, off], { reach: 10 });
        const [pushed] = request.seams;
        assert.deepEqual(pushed.faces, [null, 10, null]);
        // The push stays within 0.4 % of the region's diagonal, which the service allows.
        const diagonal = Math.hypot(4, 2, 0.8);
        assert.ok(Math.abs(Math.hypot(...pushed.points[0].map((v, i) => v - [2, 0, 0][i])) -
            0.004 * diagonal) < 1e-9);
        assert.deepEqual(request.darts, [{ points: [[1, 0, 0], [1, 1, 0.1]], faces: [0, null] }]);
    });

    test('lines that cannot cut are left out, named as the lines list names them', () => {
        const stub = picked('d4', 'dart', [[[1, 2, 0.2], 111]]);
        const twice = picked('d5', 'dart', [[[1, 2, 0.2], 111], [[1, 2, 0.2], 111]]);
        const dot = picked('s2', 'seam', [[[2, 1, 0.2], 110]]);
        const lines = [seam, stub, leftDart, dot, twice, rightDart];
        const { request, seamIds, dartIds, messages } = unwrapPlan.patternRequest(region, lines);
        assert.deepEqual([request.seams.length, request.darts.length], [1, 2]);
        assert.deepEqual([seamIds, dartIds], [['s1'], ['d1', 'd2']]);
        assert.deepEqual(messages.map((m) => m.split(' ').slice(0, 2).join(' ')),
            ['Dart 1', 'Seam 2', 'Dart 3']);
        assert.match(messages[0], /has only its mouth: add a tip point/);
        assert.deepEqual([...unwrapPlan.lineNames(lines).values()],
            ['Seam 1', 'Dart 1', 'Dart 2', 'Seam 2', 'Dart 3', 'Dart 4']);
    });

    test('the live cut takes seams and darts in drawing order and tints by its pieces', () => {
        const stub = picked('d4', 'dart', [[[1, 2, 0.2], 111]]);
        assert.equal(unwrapPlan.cutRequest(region, [stub]), null);
        const body = unwrapPlan.cutRequest(region, [leftDart, stub, seam], 10);
        assert.deepEqual(unwrapPlan.cuttingLines([leftDart, stub, seam]), [leftDart, seam]);
        assert.equal(body.cutMode, 'surface');
        assert.deepEqual(body.cut_segments.map((line) => line.faces),
            [[0, 8], [null, 10, null]]);

        const opened = grid(4, 2, { cutAt: 2 });
        const pieces = unwrapPlan.cutPieces(region, opened);
        assert.equal(pieces.pieceCount, 2);
        const tint = pieces.modelPieces(120);
        assert.deepEqual([tint[99], tint[100], tint[104], tint[115]], [-1, 0, 1, 1]);
    });

    test('the seam reach is 0.8 % of the region diagonal, at least a tenth of a unit', () => {
        const box = (size) => ({ vertices: [[0, 0, 0], [size, 0, 0], [0, size, 0]] });
        assert.equal(unwrapPlan.seamReach(box(100)), Math.hypot(100, 100) * 0.008);
        assert.equal(unwrapPlan.seamReach(box(3)), 0.1);
    });
});

test('the inputs key follows the region, the lines, the flattening and seam matching', () => {
    const region = regionOf(grid(2, 1));
    const lines = [line('a', 'seam', [[0, 0, 0], [1, 1, 0]])];
    const key = unwrapPlan.inputsKey(region, lines, 'arap');
    assert.equal(unwrapPlan.inputsKey(regionOf(grid(2, 1)), structuredClone(lines), 'arap'), key);
    const variants = [
        unwrapPlan.inputsKey(region, lines, 'lscm'),
        unwrapPlan.inputsKey(region, [line('a', 'dart', [[0, 0, 0], [1, 1, 0]])], 'arap'),
        unwrapPlan.inputsKey(region, [line('a', 'seam', [[0, 0, 0], [1, 1, 1e-9]])], 'arap'),
        unwrapPlan.inputsKey({ ...region, faceIds: Int32Array.from([100, 101, 102, 104]) },
            lines, 'arap'),
        unwrapPlan.inputsKey(null, lines, 'arap'),
        unwrapPlan.inputsKey(region, lines, 'arap', null, true),
    ];
    for (const variant of variants) assert.notEqual(variant, key);
});
