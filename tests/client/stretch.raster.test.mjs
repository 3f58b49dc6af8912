import assert from 'node:assert/strict';
import { test } from 'node:test';

import { packColour, rasterizeTriangles } from '../../backend/static/js/PatternView.Raster.js';

const RED = packColour('#ff0000');
const BLUE = packColour('#0000ff');

/** The 4 × 4 image as rows of '.', 'r' and 'b'. */
function picture(pixels) {
    const name = new Map([[0, '.'], [RED, 'r'], [BLUE, 'b']]);
    const rows = [];
    for (let y = 0; y < 4; y++) {
        rows.push([...pixels.subarray(4 * y, 4 * y + 4)].map((p) => name.get(p)).join(''));
    }
    return rows;
}

test('triangles cover the pixel centres inside them, in either winding, y up', () => {
    const pixels = new Uint32Array(16);
    // Pattern units are pixels here; y = 4 is the top row. A lower-left triangle in red
    // (counter-clockwise) and its upper-right partner in blue (clockwise); centres on the
    // shared diagonal go to the one drawn last.
    const coordinates = Float64Array.of(0, 0, 4, 0, 0, 4, 4, 4, 4, 0, 0, 4);
    rasterizeTriangles(pixels, 4, 4, coordinates, Uint32Array.of(RED, BLUE),
        { scale: 1, offsetX: 0, offsetY: 4 });
    assert.deepEqual(picture(pixels), ['bbbb', 'rbbb', 'rrbb', 'rrrb']);
});

test('a triangle smaller than a pixel colours the pixel under it; colour 0 is left out', () => {
    const pixels = new Uint32Array(16);
    const coordinates = Float64Array.of(
        2.1, 2.1, 2.3, 2.1, 2.1, 2.3, // tiny, in the pixel at column 2, row 1
        0, 0, 4, 0, 0, 4); // left out
    rasterizeTriangles(pixels, 4, 4, coordinates, Uint32Array.of(RED, 0),
        { scale: 1, offsetX: 0, offsetY: 4 });
    assert.deepEqual(picture(pixels), ['....', '..r.', '....', '....']);
});

test('colours pack as opaque RGBA bytes', () => {
    const bytes = new Uint8Array(Uint32Array.of(packColour('#1f5fbf')).buffer);
    assert.deepEqual([...bytes], [0x1f, 0x5f, 0xbf, 0xff]);
});
