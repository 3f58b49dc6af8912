import assert from 'node:assert/strict';
import { test } from 'node:test';

import { realSizeFactor, scaleFactors } from '../../backend/static/js/RealSize.js';
import { plausibleSize } from '../../backend/static/js/Sidebar.Preview.js';
import { binaryStl, stlFileName, toBase64 } from '../../backend/static/js/export/StlWriter.js';
import { downloadFor } from '../../backend/static/js/UpdateNotice.js';

// Two faces: a right triangle in z = 0 wound counter-clockwise from above, and a degenerate
// one (all corners on a line).
const positions = new Float32Array([
    0, 0, 0, 2, 0, 0, 0, 3, 0,
    0, 0, 1, 1, 1, 1, 2, 2, 1,
]);

function readFaces(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const count = view.getUint32(80, true);
    const faces = [];
    for (let f = 0; f < count; f++) {
        const base = 84 + 50 * f;
        const floats = Array.from({ length: 12 }, (_, k) => view.getFloat32(base + 4 * k, true));
        faces.push({ normal: floats.slice(0, 3), corners: floats.slice(3),
            attribute: view.getUint16(base + 48, true) });
    }
    return { count, faces };
}

test('binary STL: size, count, corners in order, unit normals, degenerate faces', () => {
    const bytes = binaryStl(positions);
    assert.equal(bytes.length, 84 + 2 * 50);
    const { count, faces } = readFaces(bytes);
    assert.equal(count, 2);
    assert.deepEqual(faces[0].normal, [0, 0, 1]);
    assert.deepEqual(faces[0].corners, Array.from(positions.subarray(0, 9)));
    assert.deepEqual(faces[1].normal, [0, 0, 0]);
    assert.equal(faces[1].attribute, 0);
    // A text-looking header would make readers take the file for an ASCII STL.
    const header = new TextDecoder().decode(binaryStl(positions, [], 'solid part').subarray(0, 80));
    assert.ok(!header.startsWith('solid'));
});

test('binary STL of chosen faces writes only those, in the order given', () => {
    const { count, faces } = readFaces(binaryStl(positions, [1, 0]));
    assert.equal(count, 2);
    assert.deepEqual(faces[0].corners, Array.from(positions.subarray(9, 18)));
    assert.equal(readFaces(binaryStl(positions, new Uint32Array(0))).count, 0);
});

test('base64 matches the standard encoding, also past one chunk', () => {
    const bytes = Uint8Array.from({ length: 70_000 }, (_, i) => (i * 37) % 256);
    assert.equal(toBase64(bytes), Buffer.from(bytes).toString('base64'));
    assert.equal(toBase64(new Uint8Array(0)), '');
});

test('export file names', () => {
    assert.equal(stlFileName('dome.stl', '-region'), 'dome-region.stl');
    assert.equal(stlFileName('part-reduced-preview.stl'), 'part-reduced-preview.stl');
    assert.equal(stlFileName('a:b?.STL'), 'a_b_.stl');
    assert.equal(stlFileName(''), 'model.stl');
});

test('real size: the factor that gives the typed height in the model unit', () => {
    const cases = [
        // height, its unit, model unit, current height, factor
        [20, 'cm', 'mm', 50, 4],
        ['200', 'mm', 'mm', 50, 4],
        ['2,5', 'cm', 'cm', 10, 0.25],
        [1, 'in', 'mm', 25.4, 1],
        [10, 'mm', 'in', 1, 10 / 25.4],
    ];
    for (const [height, heightUnit, modelUnit, currentHeight, factor] of cases) {
        const got = realSizeFactor({ height, heightUnit, modelUnit, currentHeight });
        assert.ok(Math.abs(got - factor) < 1e-12, `${height} ${heightUnit} in ${modelUnit}`);
    }
    for (const height of ['', 'tall', '0', -3, Number.NaN]) {
        assert.throws(() => realSizeFactor({ height, heightUnit: 'mm', modelUnit: 'mm',
            currentHeight: 5 }), /greater than zero/);
    }
    assert.throws(() => realSizeFactor({ height: 5, heightUnit: 'mm', modelUnit: 'mm',
        currentHeight: 0 }), /no height/);
});

test('scale factors typed by the user', () => {
    assert.deepEqual(scaleFactors(['2', ' 1.5 ', 1]), [2, 1.5, 1]);
    assert.deepEqual(scaleFactors(['1000', '1', '1']), [1000, 1, 1]);
    for (const values of [['0', '1', '1'], ['', '1', '1'], ['x', '1', '1'], ['1', '1']]) {
        assert.throws(() => scaleFactors(values), /positive numbers/, values.join('|'));
    }
    assert.throws(() => scaleFactors(['1000.5', '1', '1']), /1000 or smaller/);
});

test('update download for this platform', () => {
    const result = {
        latest: { macosManifest: 'https://example.test/releases/latest/macos.json' },
        downloads: {
            macos: 'https://example.test/mac.dmg',
            macosAppleSilicon: 'https://example.test/arm.dmg',
            macosIntel: 'https://example.test/intel.dmg', windows: 'https://example.test/w.zip',
            windowsInstaller: 'https://example.test/setup.exe',
        },
    };
    assert.equal(downloadFor(result, 'Win32'), 'https://example.test/setup.exe');
    assert.equal(downloadFor(result, 'MacIntel'), 'https://example.test/mac.dmg');
    assert.equal(downloadFor(result, 'Linux x86_64'), 'https://example.test/releases/latest');
    const noInstaller = { ...result,
        downloads: { ...result.downloads, windowsInstaller: 'javascript:alert(1)' } };
    assert.equal(downloadFor(noInstaller, 'Windows'), 'https://example.test/w.zip');
    assert.equal(downloadFor({ downloads: {} }, 'Linux'), null);
});

test('model sizes that hint at the wrong unit', () => {
    assert.equal(plausibleSize([120, 120, 60], 'mm'), true);
    assert.equal(plausibleSize([0.2, 0.1, 0.1], 'mm'), false); // drawn in metres
    assert.equal(plausibleSize([0.2, 0.1, 0.1], 'in'), true);
    assert.equal(plausibleSize([20_000, 5, 5], 'mm'), false);
    assert.equal(plausibleSize(undefined, 'mm'), true);
});
