// Honest pieces, in a real browser against the real service: the torus, closed, is told to
// take a seam first; a C-shaped strip on a saddle, which flattens over itself, shows its
// overlap on both views and in the pieces table, and its proposed seam, accepted with A,
// becomes a seam whose unwrap overlaps no more; a material's stretch limit goes with the
// request and the faces beyond it are marked.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { loadExample, selectWhere } from './drawing.mjs';
import { keepScreenshot, openAppForSuite } from './harness.mjs';

/**
 * A binary STL of a strip bent round `degrees` of a ring (radii 60 to 80) lying on the saddle
 * z = (x² − y²) / 200: laid flat, its ends cross over each other.
 */
function saddleStripStl(degrees) {
    const across = 6;
    const along = 120;
    const vertex = (i, j) => {
        const a = ((-degrees / 2 + (degrees * j) / along) * Math.PI) / 180;
        const r = 60 + (20 * i) / across;
        const x = r * Math.cos(a);
        const y = r * Math.sin(a);
        return [x, y, (x * x - y * y) / 200];
    };
    const triangles = [];
    for (let j = 0; j < along; j++) {
        for (let i = 0; i < across; i++) {
            const [a, b, c, d] = [vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1),
                vertex(i, j + 1)];
            triangles.push([a, b, c], [a, c, d]);
        }
    }
    const bytes = Buffer.alloc(84 + 50 * triangles.length);
    bytes.writeUInt32LE(triangles.length, 80);
    triangles.forEach((corners, t) => {
        corners.forEach((corner, k) => corner.forEach((value, axis) =>
            bytes.writeFloatLE(value, 84 + 50 * t + 12 + 12 * k + 4 * axis)));
    });
    return bytes;
}

describe('honest pieces', { timeout: 240_000 }, () => {
    let page;
    let consoleErrors;

    openAppForSuite((app) => ({ page, consoleErrors } = app));

    /** Unwraps with U; resolves to the request body sent once the pattern is fresh. */
    async function unwrapSent() {
        // A focused field or list keeps its keys.
        await page.evaluate(() => document.activeElement?.blur());
        const sent = page.waitForRequest((request) =>
            request.url().endsWith('/api/unwrap-pattern'));
        await page.keyboard.press('u');
        const body = JSON.parse((await sent).postData());
        await page.waitForSelector('body[data-pattern-state="fresh"]');
        return body;
    }

    /** The pieces table's warnings below it: [{ piece, kind, text }]. */
    const tableWarnings = () => page.$$eval('#panel-pieces .piece-warning', (notes) =>
        notes.map((note) => ({ piece: note.dataset.piece, kind: note.dataset.kind,
            text: note.textContent })));

    /** Loads the strip under a name of its own (the wait below tells models by name). */
    async function loadStrip(name) {
        await page.setInputFiles('#file-input', { name, mimeType: 'model/stl',
            buffer: saddleStripStl(330) });
        await page.waitForFunction((file) => document.body.dataset.modelState === 'shown' &&
            document.body.dataset.topology === 'ready' &&
            document.body.dataset.picking === 'ready' &&
            window.gorewright.workspace.model?.record.filename === file, name);
        await selectWhere(page, 'true');
    }

    it('tells the maker to seam the closed torus first', async () => {
        await loadExample(page, 'torus.stl');
        await selectWhere(page, 'true');
        const body = await unwrapSent();
        assert.equal(body.stretchLimit, undefined, 'no material, no limit sent');
        const warnings = await tableWarnings();
        const closed = warnings.find((warning) => warning.kind === 'closed');
        assert.ok(closed, JSON.stringify(warnings));
        assert.match(closed.text, /^Piece 1: Closed surface: draw a seam first\.$/);
        assert.equal(await page.getAttribute('#flat-view', 'data-warned-pieces'), '1');
        // Flattened whole, half of it is turned over: those faces are marked on the model.
        assert.ok(warnings.some((warning) => warning.kind === 'flipped'), JSON.stringify(warnings));
        assert.ok(Number(await page.getAttribute('body', 'data-flipped-faces')) > 1000);
        assert.ok(await page.$('#panel-pieces th[data-piece="1"].warning-figure'));
        await keepScreenshot(page, 'flaws-torus-closed');
    });

    it('shows the strip\'s overlap, accepts the proposed seam and unwraps it flat', async () => {
        await loadStrip('strip.stl');
        await unwrapSent();
        const warnings = await tableWarnings();
        const overlap = warnings.find((warning) => warning.kind === 'overlap');
        assert.ok(overlap, JSON.stringify(warnings));
        assert.match(overlap.text, /Overlaps itself \(\d+(\.\d+)? % of its area\): add a seam/);
        // Both views mark it: the rings in the flat view, the faces under them on the model.
        assert.ok(Number(await page.getAttribute('#flat-view', 'data-overlap-regions')) >= 1);
        const overlapFaces = Number(await page.getAttribute('body', 'data-overlap-faces'));
        assert.ok(overlapFaces > 20 && overlapFaces < 1440, `${overlapFaces} faces marked`);
        assert.equal(await page.getAttribute('body', 'data-proposed-seams'), '1');
        const overlapCell = await page.$eval(
            '#panel-pieces td[data-field="overlap"][data-piece="1"]',
            (cell) => ({ text: cell.textContent, warned: cell.classList.contains('warning-figure') }));
        assert.ok(overlapCell.warned && /%/.test(overlapCell.text), JSON.stringify(overlapCell));
        assert.ok(await page.$('#panel-pieces button[data-command="accept-proposed-seam"]'));
        await keepScreenshot(page, 'flaws-strip-overlap');

        const accepted = page.waitForRequest((request) =>
            request.url().endsWith('/api/unwrap-pattern'));
        await page.keyboard.press('a');
        const body = JSON.parse((await accepted).postData());
        assert.equal(body.seams.length, 1, 'the proposed seam is sent as a seam');
        await page.waitForFunction(() => {
            const { pattern, lines } = window.gorewright.workspace;
            return lines.length === 1 && pattern && !pattern.stale && pattern.seamIds.length === 1;
        });
        const lines = await page.evaluate(() => window.gorewright.workspace.lines
            .map((line) => ({ kind: line.kind, points: line.points.length })));
        assert.equal(lines[0].kind, 'seam');
        assert.ok(lines[0].points >= 2);
        const after = await tableWarnings();
        assert.deepEqual(after.filter((warning) => warning.kind === 'overlap'), []);
        assert.equal(await page.getAttribute('#flat-view', 'data-overlap-regions'), '0');
        assert.equal(await page.getAttribute('body', 'data-overlap-faces'), '0');
        const overlaps = await page.evaluate(async () => {
            const { patternFigures } = await import('/static/js/PatternView.Figures.js');
            return patternFigures(window.gorewright.workspace.pattern).pieces
                .map((piece) => piece.shown.overlapArea);
        });
        assert.ok(overlaps.length >= 1 && overlaps.every((area) => area === 0),
            JSON.stringify(overlaps));
        await keepScreenshot(page, 'flaws-strip-accepted');
        // One undo takes the accepted seam back, and the kept pattern with its overlap.
        await page.keyboard.press('Control+z');
        await page.waitForFunction(() => window.gorewright.workspace.lines.length === 0);
        await page.waitForFunction(() => document.body.dataset.proposedSeams === '1');
    });

    it('sends the material\'s stretch limit and marks the faces beyond it', async () => {
        await loadStrip('strip-knit.stl');
        await page.selectOption('#panel-cuts select[name="material"]', 'knit');
        assert.equal((await unwrapSent()).stretchLimit, 25);
        assert.equal(await page.getAttribute('body', 'data-beyond-limit-faces'), '0');

        await page.selectOption('#panel-cuts select[name="material"]', 'custom');
        await page.fill('#panel-cuts input[name="stretch-limit"]', '0.1');
        await page.locator('#panel-cuts input[name="stretch-limit"]').blur();
        await page.waitForFunction(() => window.gorewright.workspace.material?.percent === 0.1);
        assert.equal((await unwrapSent()).stretchLimit, 0.1);
        const warnings = await tableWarnings();
        assert.ok(warnings.some((warning) => warning.kind === 'stretch'), JSON.stringify(warnings));
        assert.ok(Number(await page.getAttribute('body', 'data-beyond-limit-faces')) > 0);
        assert.ok(Number(await page.getAttribute('#flat-view', 'data-beyond-limit')) > 0);
        assert.match(await page.textContent(
            '#panel-pieces td[data-field="limit"][data-piece="1"]'), /^beyond/);
        assert.deepEqual(consoleErrors, []);
    });
});
