import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { materials } from '../../backend/static/js/Materials.js';
import { patternFigures } from '../../backend/static/js/PatternView.Figures.js';
import { pieceFlaws } from '../../backend/static/js/PieceFlaws.js';
import { Project } from '../../backend/static/js/Project.js';
import { answerPieces } from '../../backend/static/js/UnwrapAnswer.Pieces.js';
import { unwrapPlan } from '../../backend/static/js/UnwrapPlan.js';

const point = (x, y) => ({ x, y });

describe('pieceFlaws.trianglesInRings', () => {
    // The ring is the square [0, 2]²; each case is one triangle.
    const ring = [[0, 0], [2, 0], [2, 2], [0, 2]];
    for (const [name, triangle, expected] of [
        ['wholly inside', [0.5, 0.5, 1.5, 0.5, 1, 1.5], 1],
        ['around the ring (only ring points inside it)', [-5, -5, 10, -5, 1, 10], 1],
        ['one corner inside', [1.5, 1.5, 4, 1.5, 4, 4], 1],
        ['beside it', [3, 0, 4, 0, 3, 1], 0],
        ['within its box but outside an L-shaped ring', [1.5, 1.5, 1.9, 1.5, 1.9, 1.9], 0],
    ]) {
        test(name, () => {
            const rings = name.startsWith('within')
                ? [[[0, 0], [2, 0], [2, 1], [1, 1], [1, 2], [0, 2]]] : [ring];
            assert.deepEqual([...pieceFlaws.trianglesInRings(Float64Array.from(triangle), rings)],
                [expected]);
        });
    }

    test('no rings or broken ones mark nothing', () => {
        const triangles = Float64Array.of(0, 0, 1, 0, 0, 1);
        assert.deepEqual([...pieceFlaws.trianglesInRings(triangles, undefined)], [0]);
        assert.deepEqual([...pieceFlaws.trianglesInRings(triangles, [[[0, 0], [1, 1]], 'x'])], [0]);
    });
});

// A flat piece with one dart notch (mouth (0.8, 0)–(1.2, 0), tip (1, 1)) and three triangles:
// left and right of the notch, and one filling the notch. The notch's two mouth points are
// the dart's two banks, whose 3-D points lie next to each other on the dart line, so the
// filling triangle's 3-D triangle is a sliver: a stretch of about 20 that no cloth has.
function dartedPiece({ figures, proposedSeam } = {}) {
    const flat = { a: point(0, 0), m1: point(0.8, 0), tip: point(1, 1), m2: point(1.2, 0),
        b: point(2, 0) };
    const sources = { a: [0, 0, 0], m1: [0.99, 0, 0], tip: [1, 1, 0], m2: [1.01, 0, 0],
        b: [2, 0, 0] };
    const piece = { darts: [{ dart: 0, name: 'Dart 1', tip: [1, 1], mouth: [[0.8, 0], [1.2, 0]],
        legs: [], legLengths: [1.02, 1.02], length3d: 1 }], edgeKinds: [], warnings: [] };
    if (figures) piece.figures = figures;
    if (proposedSeam) piece.proposedSeam = proposedSeam;
    return {
        index: 0,
        offset: [0, 0],
        answer: {
            triangles: [[flat.a, flat.m1, flat.tip], [flat.m1, flat.m2, flat.tip],
                [flat.m2, flat.b, flat.tip]],
            edges: [],
            cutEdges: [],
            vertexMap: Object.keys(flat).map((key) => ({ source: sources[key], flat: flat[key] })),
            piece,
        },
    };
}

describe('pattern figures of honest pieces', () => {
    test('a triangle filling a dart notch is neither stretch nor heat map', () => {
        const [piece] = patternFigures({ pieces: [dartedPiece()] }).pieces;
        assert.deepEqual([...piece.marks.noCounterpart], [0, 1, 0]);
        assert.ok(Number.isNaN(piece.stretch.stretches[1]));
        assert.ok(piece.stretch.max < 1.3, `largest stretch ${piece.stretch.max}`);
        assert.equal(piece.shown.measured, 'client');
        assert.equal(piece.shown.max, piece.stretch.max);
    });

    test('a triangle of next to no 3-D area has no counterpart, inside a notch or not', () => {
        const triangles = Float64Array.of(0, 0, 1, 0, 0, 1, 5, 5, 6, 5, 5, 6);
        const marked = pieceFlaws.withoutCounterpart(triangles, Float64Array.of(30, 1.1),
            { sourceAreas: Float64Array.of(0.004, 0.45), flatAreas: Float64Array.of(0.5, 0.5) });
        assert.deepEqual([...marked], [1, 0]);
    });

    test('the service\'s figures are shown where it sent them, the limit judged on them', () => {
        const figures = { areaRatio: 1.01, stretchP50: 1.02, stretchP95: 1.08, stretchMax: 1.2,
            flippedCount: 2, flippedArea: 0.01, overlapArea: 0.1, overlapRegions: [
                [[0.1, 0.05], [0.5, 0.05], [0.5, 0.2], [0.1, 0.2]]] };
        const proposedSeam = { points: [[0, 0, 0], [1, 1, 0]] };
        const pattern = { pieces: [dartedPiece({ figures, proposedSeam })],
            material: materials.choice('woven-cotton') };
        const [piece] = patternFigures(pattern).pieces;
        assert.deepEqual(piece.shown, { areaRatio: 1.01, p50: 1.02, p95: 1.08, max: 1.2,
            flippedCount: 2, overlapArea: 0.1, overlapShare: 0.1 / piece.stretch.flatArea,
            measured: 'service' });
        assert.equal(piece.beyondLimit, true, '1.08 is beyond the 3 % of woven cotton');
        assert.deepEqual([...piece.marks.overlap], [1, 0, 0]);
        assert.deepEqual(piece.proposedSeam, proposedSeam);
        // The client's own per-face stretch marks the faces beyond 3 %: the left and right
        // triangles stretch by 20 % or so, the notch's is not cloth.
        assert.deepEqual([...piece.marks.beyondLimit], [1, 0, 1]);
        const knit = patternFigures({ pieces: [dartedPiece({ figures })],
            material: materials.choice('knit') }).pieces[0];
        assert.equal(knit.beyondLimit, false);
    });

    test('the answer\'s piece entry keeps the figures, the flattening and the proposed seam', () => {
        const answer = {
            triangles: [[point(0, 0), point(1, 0), point(0, 1)]],
            edges: [], cutEdges: [], vertexMap: [],
            pieces: [{ darts: [], edgeKinds: [], warnings: [{ kind: 'overlap',
                message: 'overlaps itself (3.2 % of its area): add a seam through the marked part' }],
            figures: { stretchP95: 1.1 }, flattening: 'lscm',
            proposedSeam: { points: [[0, 0, 0], [1, 0, 0], [1, 1, 0]] } }],
        };
        const [{ answer: { piece } }] = answerPieces.split(answer);
        assert.deepEqual(piece.figures, { stretchP95: 1.1 });
        assert.equal(piece.flattening, 'lscm');
        assert.deepEqual(piece.proposedSeam.points, [[0, 0, 0], [1, 0, 0], [1, 1, 0]]);
        assert.deepEqual(piece.warnings, [{ kind: 'overlap', message: 'Overlaps itself (3.2 % ' +
            'of its area): add a seam through the marked part.' }]);
        // A proposed seam of one point proposes nothing.
        answer.pieces[0].proposedSeam = { points: [[0, 0, 0]] };
        assert.equal(answerPieces.split(answer)[0].answer.piece.proposedSeam, undefined);
    });
});

describe('materials', () => {
    test('a choice from the list, a custom per cent, or none', () => {
        for (const [name, custom, expected] of [
            ['woven-cotton', undefined, { material: 'woven-cotton', percent: 3 }],
            ['paper', '50', { material: 'paper', percent: 1 }],
            ['custom', '12.5', { material: 'custom', percent: 12.5 }],
            ['custom', '0', { material: 'custom', percent: 0 }],
            ['custom', '1000', { material: 'custom', percent: 1000 }],
            ['custom', '1000.5', null],
            ['custom', '-1', null],
            ['custom', '', null],
            ['custom', 'lots', null],
            ['', undefined, null],
            ['silk', undefined, null],
        ]) {
            assert.deepEqual(materials.choice(name, custom), expected, `${name} ${custom}`);
        }
        assert.equal(materials.stretchRatio({ material: 'knit', percent: 25 }), 1.25);
        assert.equal(materials.stretchRatio(null), Infinity);
    });

    test('is kept with the project, and a broken one is named', () => {
        const selection = new Uint8Array(4).fill(1);
        const stored = Project.toWorkspace({ selection, lines: [], unit: 'mm', flattening: 'arap',
            material: { material: 'custom', percent: 7 } });
        assert.deepEqual(stored.material, { material: 'custom', percent: 7 });
        const back = Project.fromWorkspace(JSON.parse(JSON.stringify(stored)), 4);
        assert.deepEqual(back.material, { material: 'custom', percent: 7 });
        assert.deepEqual(back.problems, []);
        assert.equal(Project.toWorkspace({ selection, lines: [], unit: 'mm', flattening: 'arap' })
            .material, undefined);
        const broken = Project.fromWorkspace({ ...stored, material: { material: 'custom',
            percent: 5000 } }, 4);
        assert.equal(broken.material, null);
        assert.deepEqual(broken.problems, ['the material']);
    });

    test('goes in the unwrap request and its inputs key only when chosen', () => {
        const region = { vertices: [[0, 0, 0], [1, 0, 0], [0, 1, 0]], faces: [[0, 1, 2]],
            faceIds: Int32Array.of(0) };
        assert.equal('stretchLimit' in unwrapPlan.patternRequest(region, []).request, false);
        assert.equal(unwrapPlan.patternRequest(region, [], { stretchLimit: 25 }).request
            .stretchLimit, 25);
        const keys = [null, 3, 25].map((limit) => unwrapPlan.inputsKey(region, [], 'arap', limit));
        assert.equal(new Set(keys).size, 3);
        assert.equal(unwrapPlan.inputsKey(region, [], 'arap'), keys[0]);
    });
});

describe('the flaws face layer', async () => {
    const THREE = await import('three');
    const { FaceColours } = await import('../../backend/static/js/Viewport.FaceColours.js');

    test('covers only its marked faces, over the pieces tint; elsewhere the tint shows', () => {
        const geometry = new THREE.BufferGeometry();
        const colours = new FaceColours(geometry, 3);
        colours.setSelection(Uint8Array.of(1, 1, 0));
        colours.setLayer('pieces', new Uint8Array(9).fill(255));
        colours.setLayer('flaws', Uint8Array.of(255, 0, 0, 255, 0, 0, 255, 0, 0),
            Uint8Array.of(1, 0, 1));
        const bytes = geometry.getAttribute('color').array;
        const face = (f) => [...bytes.slice(9 * f, 9 * f + 3)];
        assert.deepEqual(face(0), [255, 0, 0], 'a marked face of the region shows the flaw');
        assert.deepEqual(face(1), [255, 255, 255], 'an unmarked one keeps its piece tint');
        const base = face(2);
        assert.notDeepEqual(base, [255, 0, 0], 'a face outside the region shows no flaw');
        colours.setLayer('flaws', null);
        assert.deepEqual(face(0), [255, 255, 255]);
    });
});
