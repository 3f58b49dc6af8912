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

    test('a piece renumbers its vertices in order and keeps only its own cut edges', () => {
        const opened = grid(4, 2, { cutAt: 2 });
        const [left] = unwrapPlan.splitPieces(opened);
        const piece = unwrapPlan.extractPiece(opened, left, opened.cutEdges);
        // Columns 0..2 of rows 0..2: 9 vertices, the seam column being the original one.
        assert.equal(piece.vertices.length, 9);
        assert.deepEqual(piece.vertices.map((v) => v[0]), [0, 1, 2, 0, 1, 2, 0, 1, 2]);
        assert.equal(piece.faces.length, 8);
        for (const face of piece.faces) for (const v of face) assert.ok(v >= 0 && v < 9);
        assert.deepEqual(piece.cutEdges, [[2, 5], [5, 8]]);
        // Each face keeps its corners' positions.
        left.forEach((f, local) => assert.deepEqual(piece.faces[local].map((v) =>
            piece.vertices[v]), opened.faces[f].map((v) => opened.vertices[v])));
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

describe('the unwrap plan', () => {
    const region = regionOf(grid(4, 2));
    const opened = grid(4, 2, { cutAt: 2 });
    const cutAnswer = { vertices: opened.vertices, faces: opened.faces, cutEdges: opened.cutEdges };
    const leftDart = line('d1', 'dart', [[1, 0, 0], [1, 1, 0.1]]);
    const rightDart = line('d2', 'dart', [[3, 2, 0.6], [3.2, 1.4, 0.45], [3.4, 1, 0.34]]);

    test('without seams the whole region is one piece, with its dart mouth first', () => {
        const seam = line('s0', 'seam', [[2, 0, 0]]); // one point: cuts nothing
        assert.equal(unwrapPlan.cutRequest(region, [seam, leftDart]), null);
        const { pieces, messages } = unwrapPlan.plan({ region, lines: [rightDart],
            flattening: 'lscm' });
        assert.deepEqual(messages, []);
        assert.equal(pieces.length, 1);
        const [piece] = pieces;
        assert.deepEqual(piece.request, { vertices: region.vertices, faces: region.faces,
            flattening: 'lscm', cut_segments: [[[3, 2, 0.6], [3.2, 1.4, 0.45], [3.4, 1, 0.34]]] });
        assert.equal(piece.hasDart, true);
        assert.equal(piece.dartId, 'd2');
        assert.deepEqual([...piece.faceIds], [...region.faceIds]);

        const plain = unwrapPlan.plan({ region, lines: [] }).pieces[0].request;
        assert.deepEqual(Object.keys(plain).sort(), ['faces', 'flattening', 'vertices']);
        assert.equal(plain.flattening, 'arap');
    });

    test('seams cut through the cut endpoint; each piece goes alone, darted or precut', () => {
        const seam = line('s1', 'seam', [[2, -0.5, 0], [2, 2.5, 0.5]]);
        assert.deepEqual(unwrapPlan.cutRequest(region, [leftDart, seam]), {
            vertices: region.vertices, faces: region.faces,
            cut_segments: [[[2, -0.5, 0], [2, 2.5, 0.5]]], cutMode: 'surface',
        });
        const { pieces, modelPieces } = unwrapPlan.plan({ region, lines: [seam, rightDart],
            cutAnswer });
        assert.equal(pieces.length, 2);
        const [left, right] = pieces;
        assert.equal(left.hasDart, false);
        assert.equal(left.request.precut, true);
        assert.deepEqual(left.request.cut_edges, [[2, 5], [5, 8]]);
        assert.equal(left.request.cut_segments, undefined);
        assert.equal(left.request.cutMode, 'surface');
        assert.deepEqual([...left.faceIds], [100, 101, 102, 103, 108, 109, 110, 111]);

        assert.equal(right.hasDart, true);
        assert.equal(right.request.precut, undefined);
        assert.equal(right.request.cut_edges, undefined);
        assert.deepEqual(right.request.cut_segments, [rightDart.points.map((p) => p.position)]);
        assert.deepEqual([...right.faceIds], [104, 105, 106, 107, 112, 113, 114, 115]);
        // The seam copies come last, as the cut answer appended them.
        assert.deepEqual(right.region.vertices.map((v) => v[0]), [3, 4, 3, 4, 3, 4, 2, 2, 2]);

        const tint = modelPieces(120);
        assert.equal(tint[99], -1);
        assert.equal(tint[100], 0);
        assert.equal(tint[115], 1);
    });

    test('surface lines name the face of each point in the request\'s own face numbering', () => {
        const picked = (id, kind, points) => ({ id, kind,
            points: points.map(([position, face]) => ({ position, face })) });
        const seam = picked('s2', 'seam', [[[2, 0.1, 0], 102], [[2, 1, 0.2], 110],
            [[2, 1.9, 0.4], 114]]);
        assert.deepEqual(unwrapPlan.cutRequest(region, [seam]).cut_segments, [{
            points: seam.points.map((p) => p.position), faces: [2, 10, 14] }]);
        // Pushed ends lie off their faces: they name none; the push stays within 0.4 % of the
        // region's diagonal, which the service's reach allows.
        const [pushed] = unwrapPlan.cutRequest(region, [seam], 10).cut_segments;
        assert.deepEqual(pushed.faces, [null, 10, null]);
        const diagonal = Math.hypot(4, 2, 0.8);
        assert.ok(Math.abs(Math.hypot(...pushed.points[0].map((v, i) => v - [2, 0.1, 0][i])) -
            0.004 * diagonal) < 1e-9);
        // A point off the region (model face 99) sends the whole line as plain points.
        const off = picked('s3', 'seam', [[[2, 0.1, 0], 102], [[2, 1.9, 0.4], 99]]);
        assert.deepEqual(unwrapPlan.cutRequest(region, [off]).cut_segments,
            [off.points.map((p) => p.position)]);

        // A dart of a cut piece names the piece's faces, not the region's or the model's.
        const dart = picked('d3', 'dart', [[[4, 1.5, 0.6], 115], [[3.5, 1.2, 0.42], 113]]);
        const { pieces } = unwrapPlan.plan({ region, lines: [seam, dart], cutAnswer,
            surfaceDarts: true });
        assert.deepEqual(pieces[1].request.cut_segments,
            [{ points: dart.points.map((p) => p.position), faces: [7, 5] }]);
        assert.equal(pieces[1].request.cutMode, 'surface');
        const whole = unwrapPlan.plan({ region, lines: [dart], surfaceDarts: true })
            .pieces[0].request;
        assert.deepEqual(whole.cut_segments[0].faces, [15, 13]);
        // By default a dart still goes in the plane mode, as plain points.
        const plane = unwrapPlan.plan({ region, lines: [dart] }).pieces[0].request;
        assert.deepEqual(plane.cut_segments, [dart.points.map((p) => p.position)]);
        assert.equal(plane.cutMode, undefined);
    });

    test('a dart goes to the piece most of its points lie on; one dart per piece', () => {
        const seam = line('s1', 'seam', [[2, -0.5, 0], [2, 2.5, 0.5]]);
        // Mouth on the seam, two points on the right piece.
        const straddling = line('d3', 'dart', [[2, 1, 0.2], [2.5, 1, 0.25], [3, 1, 0.3]]);
        const stub = line('d4', 'dart', [[1, 2, 0.2]]);
        const { pieces, messages } = unwrapPlan.plan({ region, cutAnswer,
            lines: [seam, straddling, leftDart, rightDart, stub] });
        assert.deepEqual(pieces.map((piece) => piece.dartId), ['d1', 'd3']);
        assert.equal(messages.length, 2);
        assert.match(messages[0], /Piece 2 already has dart 1; a piece takes one dart, so dart 3/);
        assert.match(messages[1], /Dart 4 has only its mouth/);
    });
});

describe('layout', () => {
    const triangle = (points) => points.map(([x, y]) => ({ x, y }));
    test('pieces stand left to right on y = 0, a gap apart', () => {
        const answers = [
            { triangles: [triangle([[0, 0], [10, 0], [0, 4]])] },
            { triangles: [] },
            { triangles: [triangle([[-3, 2], [2, 2], [-3, 9]]),
                triangle([[-3, 2], [2, 5], [0, 3]])] },
        ];
        assert.deepEqual(unwrapPlan.layout(answers, 1.5), [[0, 0], [11.5, 0], [14.5, -2]]);
    });

    test('the gap is 8 % of the region diagonal, at least one unit', () => {
        const box = (size) => ({ vertices: [[0, 0, 0], [size, 0, 0], [0, size, 0]] });
        assert.equal(unwrapPlan.layoutGap(box(100)), Math.hypot(100, 100) * 0.08);
        assert.equal(unwrapPlan.layoutGap(box(3)), 1);
    });
});

test('the inputs key follows the region, the lines and the flattening', () => {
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
    ];
    for (const variant of variants) assert.notEqual(variant, key);
});
