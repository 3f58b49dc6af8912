import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Project } from '../../backend/static/js/Project.js';

const record = { model_id: 'a1', filename: 'dome.stl' };
const dart = {
    id: 'dart-1', kind: 'dart',
    points: [{ position: [0, -55, 0], face: 3 }, { position: [0, -28, 53], face: -1 }],
};

test('selections come back bit for bit in the shorter of their two forms', () => {
    const patch = new Uint8Array(1000);
    patch.fill(1, 100, 400);
    const scattered = Uint8Array.from({ length: 1000 }, (_, i) => (i * 7919) % 3 === 0 ? 1 : 0);
    const cases = [
        ['a patch', patch, 'runs'],
        ['scattered faces', scattered, 'bits'],
        ['nothing', new Uint8Array(10), 'runs'],
        ['everything', new Uint8Array(9).fill(1), 'runs'],
        ['no faces', new Uint8Array(0), 'bits'],
    ];
    for (const [name, bits, form] of cases) {
        const stored = JSON.parse(JSON.stringify(Project.encodeSelection(bits)));
        assert.ok(form in stored, `${name}: ${Object.keys(stored)}`);
        assert.deepEqual(Project.decodeSelection(stored, bits.length), bits, name);
    }
    assert.deepEqual(Project.encodeSelection(patch).runs, [100, 300, 600]);
});

test('a stored selection that does not fit the model is refused with the reason', () => {
    const cases = [
        [{ faceCount: 5, runs: [5] }, 6, /saved for 5 faces, the model has 6/],
        [{ faceCount: 6, runs: [2, 5] }, 6, /pass the last face/],
        [{ faceCount: 6, runs: [2, 1] }, 6, /end before the last face/],
        [{ faceCount: 6, runs: [2, -1, 5] }, 6, /not a count/],
        [{ faceCount: 6, bits: '!!' }, 6, /not base64/],
        [{ faceCount: 20, bits: 'AA==' }, 20, /do not match/],
        [{ faceCount: 6 }, 6, /neither runs nor bits/],
        [[1, 2], 2, /not an object/],
    ];
    for (const [stored, faceCount, message] of cases) {
        assert.throws(() => Project.decodeSelection(stored, faceCount), message);
    }
});

test('the workspace survives JSON and comes back as the page had it', () => {
    const selection = new Uint8Array(8).fill(1, 2, 5);
    const saved = Project.toWorkspace({
        record, selection, lines: [dart], unit: 'cm', flattening: 'lscm', matchSeams: false,
        view: { views: 'flat', wireframe: true,
            camera: { position: [1, 2, 3], target: [0, 0, 0] } },
        patternState: 'fresh',
    });
    assert.deepEqual(saved.model, { modelId: 'a1', filename: 'dome.stl', faceCount: 8 });
    const restored = Project.fromWorkspace(JSON.parse(JSON.stringify(saved)), 8);
    assert.deepEqual(restored.selection, selection);
    assert.deepEqual(restored.lines, [dart]);
    assert.equal(restored.unit, 'cm');
    assert.equal(restored.flattening, 'lscm');
    assert.equal(restored.matchSeams, false);
    assert.deepEqual(restored.view,
        { views: 'flat', wireframe: true, camera: { position: [1, 2, 3], target: [0, 0, 0] } });
    assert.equal(restored.reunwrap, true);
    assert.deepEqual(restored.problems, []);
    // Saving copies: later edits of the page's lines do not reach the saved object.
    assert.notEqual(saved.lines[0].points[0].position, dart.points[0].position);
});

test('several darts on one piece and a seam keep their order, kinds and faces', () => {
    // Three darts and a seam between them, one dart an accepted suggestion off the model.
    const line = (id, kind, faces) => ({ id, kind, points: faces.map((face, i) =>
        ({ position: [i, face, 0.5 * i], face })) });
    const lines = [line('dart-1', 'dart', [0, 3, 5]), line('seam-1', 'seam', [1, 2]),
        line('dart-2', 'dart', [6, 7]), line('dart-3', 'dart', [-1, 4, 4])];
    const saved = Project.toWorkspace({ record, selection: new Uint8Array(8).fill(1), lines,
        unit: 'mm', flattening: 'arap', patternState: 'fresh' });
    const restored = Project.fromWorkspace(JSON.parse(JSON.stringify(saved)), 8);
    assert.deepEqual(restored.lines, lines);
    assert.deepEqual(restored.problems, []);
    assert.equal(restored.reunwrap, true);
});

test('a damaged workspace restores what it can and names the rest', () => {
    const restored = Project.fromWorkspace({
        selection: { faceCount: 99, runs: [99] },
        lines: [dart, { id: 'seam-2', kind: 'seam', points: [{ position: [0, 0], face: 1 }] },
            { id: 'x', kind: 'fold', points: [{ position: [0, 0, 0], face: 1 }] },
            { ...dart, id: 'dart-far', points: [{ position: [0, 0, 0], face: 8 }] }],
        unit: 'ft', flattening: 'arap', matchSeams: 'yes',
        view: { views: 'sideways', camera: { position: [1] } }, pattern: 'fresh',
    }, 8);
    assert.equal(restored.selection, null);
    assert.deepEqual(restored.lines, [dart]);
    assert.equal(restored.unit, null);
    assert.equal(restored.flattening, 'arap');
    assert.equal(restored.matchSeams, true);
    assert.deepEqual(restored.problems, ['the region (saved for 99 faces, the model has 8)',
        '3 unreadable lines', 'the unit', 'the seam matching', 'the view layout', 'the camera']);

    // Another client's workspace (or none) restores nothing and complains of nothing.
    for (const stored of [{}, null, [], 'text']) {
        const empty = Project.fromWorkspace(stored, 8);
        assert.deepEqual(empty.problems, []);
        assert.equal(empty.selection, null);
        assert.equal(empty.reunwrap, false);
        // Files from before the seam matching choice open with it on.
        assert.equal(empty.matchSeams, true);
    }
    assert.deepEqual(Project.fromWorkspace({ lines: 'none' }, 8).problems, ['the lines']);
});

test('file names: shown, suggested and read from the download header', () => {
    assert.equal(Project.displayName('projects/summer/dome.gorewright'), 'dome.gorewright');
    assert.equal(Project.displayName('C:\\Users\\me\\hat.gorewright'), 'hat.gorewright');
    assert.equal(Project.suggestedName('dome.stl'), 'dome.gorewright');
    assert.equal(Project.suggestedName(''), 'gorewright.gorewright');
    assert.equal(Project.attachmentName('attachment; filename="dome.gorewright"'),
        'dome.gorewright');
    assert.equal(Project.attachmentName('attachment; filename="-ber-Teil.gorewright"; ' +
        "filename*=UTF-8''%C3%9Cber-Teil.gorewright"), 'Über-Teil.gorewright');
    assert.equal(Project.attachmentName('attachment; filename=plain.gorewright'),
        'plain.gorewright');
    assert.equal(Project.attachmentName(null), '');
});
