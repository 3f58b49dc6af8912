// Several darts on one piece, in a real browser against the real service: two darts drawn
// with the Dart tool on the dome are cut where the live cut traced them and read in the
// pieces table as one row each with equal legs, and a suggestion accepted makes one more;
// four darts at quarter turns unwrap the dome into one piece with four V notches; the
// pillow's top half with two darts keeps its whole area; a seam and a dart on the sleeve
// come out as one piece without distortion; a dart across a seam is named in a warning on
// its piece; the whole pattern goes in one unwrap request.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
    clickAt, drawnLines, loadExample, lookFrom, pickTool, selectWhere, setLinesNear, unwrap,
} from './drawing.mjs';
import { keepScreenshot, openAppForSuite, requestsWhile } from './harness.mjs';

describe('several darts per piece', { timeout: 240_000 }, () => {
    let page;
    let consoleErrors;

    // The browser reports each refused request; the refusal tested here is on purpose.
    const ignoreConsole = (message) => /status of 400/.test(message.text()) &&
        /\/api\/(unwrap-pattern|cut-pattern-mesh)$/.test(message.location().url);
    openAppForSuite((app) => ({ page, consoleErrors } = app), { ignoreConsole });

    /** Draws a dart with the Dart tool through model points, mouth first. */
    async function drawDart(points) {
        await pickTool(page, 'd', 'dart');
        for (const point of points) await clickAt(page, point);
        await page.keyboard.press('Enter');
        await page.keyboard.press('Escape');
    }

    /** The pieces table's dart rows: [{ field, label, piece, a, b }]. */
    const dartRows = () => page.$$eval('#panel-pieces tr[data-field^="dart-legs"]', (rows) =>
        rows.map((row) => {
            const cell = row.querySelector('td[data-a]');
            return { field: row.dataset.field, label: row.querySelector('th').textContent,
                piece: cell?.dataset.piece, a: Number(cell?.dataset.a),
                b: Number(cell?.dataset.b) };
        }));

    /** Unwrap requests sent while `action` runs, as their bodies. */
    async function unwrapBodies(action) {
        const { result, requests } = await requestsWhile(page, action);
        return { result, bodies: requests.filter((request) =>
            request.url().endsWith('/api/unwrap-pattern'))
            .map((request) => JSON.parse(request.postData())) };
    }


    const equalLegs = ([a, b]) => Math.abs(a - b) <= 1e-3 * Math.max(a, b);

    it('two darts drawn on one piece read in the pieces table with equal legs', async () => {
        await loadExample(page, 'dome.stl');
        await selectWhere(page, 'true');
        await lookFrom(page, [0, 0, 300]);
        // From the rim inwards on opposite sides; the mouths snap onto the rim.
        await drawDart([[0, -58, 12], [0, -35, 48]]);
        await drawDart([[0, 58, 12], [0, 35, 48]]);
        const lines = await drawnLines(page);
        assert.deepEqual(lines.map((line) => line.kind), ['dart', 'dart']);
        for (const line of lines) assert.ok(Math.abs(line.points[0][2]) < 0.5, 'mouth on the rim');
        // Both are drawn along the path the live cut traced; no piece tint without a seam.
        await page.waitForSelector('body[data-traced-lines="2"]');
        assert.equal(await page.getAttribute('body', 'data-piece-count'), '0');

        const { result: pieces, bodies } = await unwrapBodies(() => unwrap(page));
        assert.equal(bodies.length, 1, 'the whole pattern in one request');
        assert.equal(bodies[0].darts.length, 2);
        assert.deepEqual([bodies[0].seams, bodies[0].pieces], [[], true]);
        assert.equal(pieces.length, 1);
        assert.deepEqual(pieces[0].darts.map((dart) => dart.name), ['Dart 1', 'Dart 2']);
        assert.deepEqual(pieces[0].warnings, []);

        await page.locator('#panel-pieces').scrollIntoViewIfNeeded();
        const rows = await dartRows();
        assert.deepEqual(rows.map((row) => [row.label, row.piece]),
            [['Dart 1 legs (mm)', '1'], ['Dart 2 legs (mm)', '1']]);
        for (const row of rows) assert.ok(equalLegs([row.a, row.b]), JSON.stringify(row));
        assert.equal(await page.getAttribute('#flat-view', 'data-notches'), '2');
        await keepScreenshot(page, 'darts-two-on-the-dome');

        // A suggested dart accepted is one more dart on the same piece.
        await page.keyboard.press('Shift+D');
        await page.waitForSelector('body[data-analysis-state~="suggestions"]');
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.gorewright.workspace.lines.length === 3);
        const again = await unwrap(page);
        assert.equal(again.length, 1);
        // Each dart is sewn or, where it cannot be, named in a warning on the piece.
        const sewn = again[0].darts.map((dart) => dart.name);
        const warned = again[0].warnings.flatMap((text) => text.match(/Dart \d/g) ?? []);
        assert.deepEqual([...new Set([...sewn, ...warned])].sort(), ['Dart 1', 'Dart 2', 'Dart 3']);
        for (const dart of again[0].darts) assert.ok(equalLegs(dart.legLengths), dart.name);
        assert.equal((await dartRows()).length, sewn.length);
        assert.deepEqual(consoleErrors, []);
    });

    it('the dome with four darts at quarter turns unwraps into one piece, four notches',
        async () => {
            await page.evaluate(() => window.gorewright.workspace.setLines([]));
            await lookFrom(page, [0, 0, 300]);
            for (const [x, y] of [[1, 0], [0, 1], [-1, 0], [0, -1]]) {
                await drawDart([[58 * x, 58 * y, 12], [35 * x, 35 * y, 48]]);
            }
            assert.equal((await drawnLines(page)).length, 4);
            const pieces = await unwrap(page);
            assert.equal(pieces.length, 1);
            assert.equal(pieces[0].islands, 1);
            assert.deepEqual(pieces[0].darts.map((dart) => dart.name),
                ['Dart 1', 'Dart 2', 'Dart 3', 'Dart 4']);
            for (const dart of pieces[0].darts) {
                assert.ok(equalLegs(dart.legLengths), dart.name);
                // Each leg as long as the dart drawn on the dome, within the flattening's 2 %.
                assert.ok(Math.abs(dart.legLengths[0] / dart.length3d - 1) < 0.02,
                    JSON.stringify(dart));
            }
            assert.equal(await page.getAttribute('#flat-view', 'data-notches'), '4');
            assert.equal((await dartRows()).length, 4);
            await keepScreenshot(page, 'darts-four-on-the-dome');
            assert.deepEqual(consoleErrors, []);
        });

    it('the pillow\'s top half with two darts keeps its whole area', async () => {
        await loadExample(page, 'pillow.stl');
        const faces = await selectWhere(page, 'z > 0.5');
        assert.ok(faces > 500);
        await lookFrom(page, [0, -40, 400]);
        for (const side of [-1, 1]) {
            await drawDart([[78 * side, 0, 4], [55 * side, 0, 20], [35 * side, 0, 24]]);
        }
        const pieces = await unwrap(page);
        assert.equal(pieces.length, 1, 'no piece dropped, none split off');
        assert.deepEqual(pieces[0].darts.map((dart) => dart.name), ['Dart 1', 'Dart 2']);
        for (const dart of pieces[0].darts) assert.ok(equalLegs(dart.legLengths), dart.name);
        const regionArea = await page.evaluate(() => window.gorewright.workspace.region().area);
        // The flat piece, notches left open, covers the surface it was cut from.
        assert.ok(Math.abs(pieces[0].flatArea / regionArea - 1) < 0.04,
            `flat ${pieces[0].flatArea}, 3-D ${regionArea}`);
        assert.ok(Math.abs(pieces[0].sourceArea - regionArea) < 1e-6 * regionArea);
        const change = Number(await page.getAttribute(
            '#panel-pieces td[data-piece="1"][data-field="change"]', 'data-change'));
        assert.ok(Math.abs(change) < 4, `area change ${change} %`);
        await keepScreenshot(page, 'darts-two-on-the-pillow');

        // A dart that crosses a seam cannot be sewn: the piece it ends on says so, in the
        // table, in words below it and in a notice, naming the dart as the lines list does.
        await setLinesNear(page, [
            { id: 'seam', kind: 'seam', targets: [[0, -55, 0], [0, 0, 26], [0, 55, 0]] },
            { id: 'right', kind: 'dart', targets: [[80, 0, 0], [55, 0, 20], [35, 0, 24]] },
            { id: 'across', kind: 'dart', targets: [[-20, -55, 0], [-5, -30, 20], [15, -15, 24]] },
        ]);
        const crossed = await unwrap(page);
        const warned = crossed.filter((piece) => piece.warnings.length > 0);
        assert.equal(warned.length, 1, JSON.stringify(crossed.map((piece) => piece.warnings)));
        assert.match(warned[0].warnings[0], /^Dart 2 crosses a seam or another dart/);
        const number = crossed.indexOf(warned[0]) + 1;
        assert.equal(await page.textContent(
            `#panel-pieces td[data-piece="${number}"][data-field="notes"]`), '1 warning');
        assert.match(await page.textContent(`#panel-pieces .piece-warning[data-piece="${number}"]`),
            new RegExp(`^Piece ${number}: Dart 2 crosses a seam or another dart: it is left as ` +
                'a slit\\.$'));
        // And in a notice over the view, where the unwrap was asked for.
        assert.match(await page.textContent('.message[data-kind="notice"]'),
            new RegExp(`Unwrapped, with warnings.*Piece ${number}: Dart 2 crosses a seam`, 's'));
        await page.locator('#panel-pieces').scrollIntoViewIfNeeded();
        await keepScreenshot(page, 'darts-crossing-a-seam');

        // A refused line is named as the lines list names it, not by its place in the request.
        await page.evaluate(() => {
            const { workspace } = window.gorewright;
            const [seam, right] = workspace.lines;
            workspace.setLines([seam, right, { id: 'astray', kind: 'dart', points: [
                right.points[0], { position: [0, 0, 300], face: -1 }] }]);
        });
        await page.keyboard.press('u');
        const refused = page.locator('.message', { hasText: 'Unwrap failed' });
        await refused.waitFor();
        assert.match(await refused.textContent(),
            /Dart 2 point 1 lies too far from the region's surface/);
        // The live cut refuses it too, in the same words.
        const uncut = page.locator('.message', { hasText: 'Could not find the pieces' });
        await uncut.waitFor();
        assert.match(await uncut.textContent(), /Dart 2 point 1 lies too far/);
        assert.deepEqual(consoleErrors, []);
        assert.deepEqual(consoleErrors, []);
    });

    it('a seam and a dart on the sleeve make one piece without distortion', async () => {
        await loadExample(page, 'sleeve.stl');
        await selectWhere(page, 'true');
        const front = [0.9, -1.5].map((value) => value / Math.hypot(0.9, 1.5));
        const at = (radius, z) => [front[0] * radius, front[1] * radius, z];
        // The seam down the side from rim to rim, set as the lines list holds it; the dart
        // drawn on the front.
        await setLinesNear(page, [{ id: 'seam-side', kind: 'seam',
            targets: [[32, 0, 0], [41.5, 0, 100], [46, 0, 200]] }]);
        await drawDart([at(46, 197), at(47, 170), at(48, 140)]);
        const { result: pieces, bodies } = await unwrapBodies(() => unwrap(page));
        assert.equal(bodies.length, 1);
        assert.deepEqual([bodies[0].seams.length, bodies[0].darts.length], [1, 1]);
        assert.equal(pieces.length, 1);
        assert.equal(pieces[0].darts.length, 1);
        assert.ok(equalLegs(pieces[0].darts[0].legLengths));
        const p95 = Number(await page.getAttribute(
            '#panel-pieces td[data-piece="1"][data-field="p95"]', 'data-p95'));
        assert.ok(p95 < 1.1, `stretch 95 % ${p95}`);
        await keepScreenshot(page, 'darts-sleeve-seam-and-dart');
        assert.deepEqual(consoleErrors, []);
    });
});
