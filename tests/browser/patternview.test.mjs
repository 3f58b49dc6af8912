// The flat pattern view in a real browser: a two-piece pattern unwrapped by the real service
// in one request (a spherical cap cut in halves by a seam, the right half with a dart) is
// handed to the page through window.gorewright; the test checks the drawing (cloth, seam, dart and rim colours, the
// notch), the pieces table against figures computed here, the unit choice with undo, the
// stretch fill and its legend, zoom, and the out-of-date mark.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';

import { Stretch } from '../../backend/static/js/Stretch.js';
import { answerPieces } from '../../backend/static/js/UnwrapAnswer.Pieces.js';
import { changedFraction, keepScreenshot, openAppForSuite } from './harness.mjs';

/** A spherical cap of radius 50 up to 60° from the pole: rings × segments quads. */
function sphericalCap({ radius = 50, rings = 8, segments = 32, maxPolar = Math.PI / 3 } = {}) {
    const vertices = [[0, 0, radius]];
    for (let r = 1; r <= rings; r++) {
        const polar = (maxPolar * r) / rings;
        for (let s = 0; s < segments; s++) {
            const azimuth = (2 * Math.PI * s) / segments;
            vertices.push([radius * Math.sin(polar) * Math.cos(azimuth),
                radius * Math.sin(polar) * Math.sin(azimuth), radius * Math.cos(polar)]);
        }
    }
    const at = (r, s) => 1 + (r - 1) * segments + (s % segments);
    const faces = [];
    for (let s = 0; s < segments; s++) faces.push([0, at(1, s), at(1, s + 1)]);
    for (let r = 1; r < rings; r++) {
        for (let s = 0; s < segments; s++) {
            faces.push([at(r, s), at(r + 1, s), at(r + 1, s + 1)]);
            faces.push([at(r, s), at(r + 1, s + 1), at(r, s + 1)]);
        }
    }
    return { vertices, faces };
}

async function unwrap(baseUrl, body) {
    const response = await fetch(`${baseUrl}/api/unwrap-pattern`, {
        method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body),
    });
    assert.equal(response.status, 200, await response.clone().text());
    return response.json();
}

/** Pixels of the flat view's canvas, counted by how close they are to each colour. */
function countColours(page, colours) {
    return page.evaluate((targets) => {
        const canvas = document.querySelector('#flat-view canvas');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const rgb = targets.map((hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)));
        const counts = targets.map(() => 0);
        for (let i = 0; i < data.length; i += 4) {
            if (data[i + 3] < 200) continue;
            rgb.forEach(([r, g, b], k) => {
                if (Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) +
                    Math.abs(data[i + 2] - b) < 40) counts[k] += 1;
            });
        }
        return counts;
    }, colours);
}

const CLOTH = '#e9dcc2';
const SEAM = '#1f5fbf';
const DART = '#d9731a';
const RIM = '#8a8f96';

describe('pattern view', { timeout: 90_000 }, () => {
    let service;
    let page;
    let consoleErrors;
    let pieces;
    let pattern;
    let dartPiece; // the number of the piece with the dart

    const frames = () => page.getAttribute('#flat-view', 'data-frames').then(Number);
    const nextFrame = async (previous) => {
        await page.waitForFunction((n) =>
            Number(document.querySelector('#flat-view').dataset.frames) > n, previous);
    };

    openAppForSuite((app) => ({ service, page, consoleErrors } = app));

    before(async () => {
        await page.waitForFunction(() => window.gorewright?.workspace !== undefined);

        // A seam along x = 0 from rim to rim over the pole cuts the cap in halves; the right
        // half gets a dart from its rim towards the pole, off the mesh's lines.
        const cap = sphericalCap();
        const onCap = (polar, azimuth) => [50 * Math.sin(polar) * Math.cos(azimuth),
            50 * Math.sin(polar) * Math.sin(azimuth), 50 * Math.cos(polar)];
        const seam = [onCap(Math.PI / 3, Math.PI / 2), [0, 0, 50], onCap(Math.PI / 3, -Math.PI / 2)];
        const dart = [];
        for (let i = 0; i <= 6; i++) dart.push(onCap(Math.PI / 3 - (i / 6) * (Math.PI / 4.5), 0.3));
        const answer = await unwrap(service.baseUrl, { ...cap, cutMode: 'surface',
            seams: [{ points: seam, faces: seam.map(() => null) }],
            darts: [{ points: dart, faces: dart.map(() => null) }], pieces: true });
        pieces = answerPieces.split(answer, { dartNames: ['Dart 1'], seamNames: ['Seam 1'],
            regionArea: Stretch.meshArea(cap) })
            .map((piece) => ({ ...piece, hasDart: piece.answer.piece.darts.length > 0 }));
        pattern = { answer, pieces, stale: false, inputsKey: 'test' };
        dartPiece = pieces.findIndex((piece) => piece.hasDart) + 1;
    });

    it('starts without pieces', async () => {
        assert.equal(await page.getAttribute('#flat-view', 'data-pieces'), '0');
        assert.equal(await page.getAttribute('#flat-view', 'data-stretch-fill'), 'off');
        assert.match(await page.textContent('#panel-pieces'), /No pattern yet/);
    });

    it('draws both pieces: cloth, the shared seam, the dart notch and the rims', async () => {
        const before = await frames();
        assert.deepEqual(pieces.map((piece) => piece.answer.piece.darts.length).sort(), [0, 1]);
        await page.evaluate((p) => window.gorewright.workspace.setPattern(p), pattern);
        await nextFrame(before);
        // The canvas takes its size when it is drawn: once wide, it was drawn wide.
        await page.waitForFunction(() => document.querySelector('#flat-view canvas').width > 200);

        assert.equal(await page.getAttribute('#flat-view', 'data-pieces'), '2');
        assert.equal(await page.getAttribute('#flat-view', 'data-notches'), '1');
        const [cloth, seam, dart, rim] = await countColours(page, [CLOTH, SEAM, DART, RIM]);
        const canvasPixels = await page.evaluate(() => {
            const canvas = document.querySelector('#flat-view canvas');
            return canvas.width * canvas.height;
        });
        assert.ok(cloth > canvasPixels * 0.03, `cloth covers ${cloth} of ${canvasPixels} pixels`);
        for (const [name, count] of [['seam', seam], ['dart', dart], ['rim', rim]]) {
            assert.ok(count > 50, `${name} drawn with ${count} pixels`);
        }
        await keepScreenshot(page, 'patternview-pieces');
    });

    it('lists each piece with figures that match the answer', async () => {
        const figure = (piece, field) => page.$eval(
            `#panel-pieces td[data-piece="${piece}"][data-field="${field}"]`,
            (td) => ({ text: td.textContent, ...td.dataset }));
        assert.equal(await page.$$eval('#panel-pieces thead th', (ths) => ths.length), 2);
        for (const [i, piece] of pieces.entries()) {
            const number = i + 1;
            const expected = Stretch.ofPiece(piece.answer, { sourceArea: piece.sourceArea });
            // Stretch and flipped triangles as the service measured them, before the notch.
            const measured = piece.answer.piece.figures;
            assert.ok(Math.abs(Number((await figure(number, 'p95')).p95) -
                measured.stretchP95) < 1e-9);
            assert.ok(Math.abs(Number((await figure(number, 'max')).max) -
                measured.stretchMax) < 1e-9);
            assert.equal((await figure(number, 'p50')).text, measured.stretchP50.toFixed(2));
            assert.equal(Number((await figure(number, 'flipped')).flipped),
                measured.flippedCount);
            assert.equal((await figure(number, 'overlap')).text, '0.0 %');
            const area = await figure(number, 'area');
            assert.ok(Math.abs(Number(area.area) - expected.flatArea) < 1e-6, 'area');
            assert.match((await figure(number, 'size')).text, /^[\d.,]+\u00a0× [\d.,]+$/);
            assert.match((await figure(number, 'change')).text, /^[+−±][\d.]+ %$/);
        }
        // A half of the cap is curved: its flattening stretches somewhere.
        assert.ok(Number((await figure(1, 'max')).max) > 1.001);
        const legs = await figure(dartPiece, 'dart-legs-1');
        assert.match(legs.text, /^[\d.]+ \/ [\d.]+$/);
        // Both sides of the notch are sewn together: they come out the same length.
        assert.ok(Math.abs(Number(legs.a) - Number(legs.b)) < 1e-6 * Number(legs.a));
        assert.match(await page.textContent('#panel-pieces tbody'), /Size \(mm\)/);
    });

    it('the unit choice relabels the scale bar and the table, and undoes', async () => {
        const label = () => page.textContent('#flat-view .pattern-scale-label');
        assert.match(await label(), / mm$/);
        let before = await frames();
        await page.selectOption('#top-bar-units select', 'in');
        await nextFrame(before);
        assert.match(await label(), / in$/);
        assert.equal(await page.evaluate(() => window.gorewright.workspace.unit), 'in');
        assert.match(await page.textContent('#panel-pieces tbody'), /Size \(in\)/);

        before = await frames();
        await page.evaluate(() => window.gorewright.history.undo());
        await nextFrame(before);
        assert.match(await label(), / mm$/);
        assert.equal(await page.inputValue('#top-bar-units select'), 'mm');
    });

    it('the stretch toggle fills triangles by stretch and shows the legend', async () => {
        const canvas = page.locator('#flat-view canvas');
        const plain = await canvas.screenshot();
        const before = await frames();
        await page.click('#flat-view button[data-command="stretch"]');
        await nextFrame(before);
        assert.equal(await page.getAttribute('#flat-view', 'data-stretch-fill'), 'on');
        assert.equal(await page.isVisible('#flat-view .pattern-legend'), true);
        const legend = await page.$$eval('#flat-view .pattern-legend li',
            (items) => items.map((item) => item.textContent));
        assert.ok(legend.length >= 7);
        assert.equal(legend[0], '1.00 – 1.02');
        const filled = await canvas.screenshot();
        assert.ok(await changedFraction(page, plain, filled) > 0.05);
        const [cloth] = await countColours(page, [CLOTH]);
        assert.ok(cloth < 50, `no cloth colour left under the fill (${cloth})`);
        await keepScreenshot(page, 'patternview-stretch');

        const off = await frames();
        await page.click('#flat-view button[data-command="stretch"]');
        await nextFrame(off);
        assert.equal(await page.isVisible('#flat-view .pattern-legend'), false);
    });

    it('the wheel zooms at the cursor, a drag pans and a double click fits again', async () => {
        const width = () => page.$eval('#flat-view .pattern-scale-bar',
            (bar) => `${bar.style.width} ${bar.nextElementSibling.textContent}`);
        const fitted = await width();
        const box = await page.locator('#flat-view canvas').boundingBox();
        let before = await frames();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.wheel(0, -600);
        await nextFrame(before);
        assert.notEqual(await width(), fitted);

        const canvas = page.locator('#flat-view canvas');
        const zoomed = await canvas.screenshot();
        before = await frames();
        await page.mouse.down();
        await page.mouse.move(box.x + box.width / 2 + 60, box.y + box.height / 2 + 40);
        await page.mouse.up();
        await nextFrame(before);
        assert.ok(await changedFraction(page, zoomed, await canvas.screenshot()) > 0.01);

        before = await frames();
        await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
        await nextFrame(before);
        assert.equal(await width(), fitted);
    });

    it('marks a pattern whose inputs changed as out of date', async () => {
        const before = await frames();
        await page.evaluate(() => window.gorewright.workspace.markPatternStale());
        await nextFrame(before);
        assert.equal(await page.isVisible('#flat-view .pattern-stale'), true);
        assert.match(await page.textContent('#flat-view .pattern-stale'),
            /Out of date\s*—\s*Re-unwrap/);
        assert.match(await page.textContent('#panel-pieces'), /Out of date/);
        await keepScreenshot(page, 'patternview-stale');

        // Re-unwrap asks for the page's unwrap command.
        await page.evaluate(() => {
            window.commandsSeen = [];
            window.gorewright.hub.on('command', ({ name }) => window.commandsSeen.push(name));
        });
        await page.click('#flat-view button[data-command="reunwrap"]');
        assert.deepEqual(await page.evaluate(() => window.commandsSeen), ['unwrap']);
        assert.deepEqual(consoleErrors, []);
    });
});
