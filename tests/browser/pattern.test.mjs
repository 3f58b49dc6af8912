// Seams, darts, unwrap and analysis in a real browser against the real service: a dart
// drawn by clicking on the dome example unwraps to one piece with a notch; a seam across
// the pillow's top splits it into two pieces, tinted live on the model, each unwrapped with
// its own dart; without the seam both darts are sewn on the one piece; the heat map and
// dart suggestions accepted by Enter and by a click; undo; a refused suggestion's reason;
// no console errors on the way.
//
// The region is set through window.gorewright (painting it is the selection test's part);
// lines are drawn with clicks and keys.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
    clickAt, drawnLines, loadExample, lookFrom, onScreen, selectWhere,
} from './drawing.mjs';
import { keepScreenshot, openAppForSuite } from './harness.mjs';

describe('seams, darts, unwrap and analysis', { timeout: 240_000 }, () => {
    let page;
    let consoleErrors;

    // The browser reports each refused request; the refusals tested here are on purpose.
    const ignoreConsole = (message) => /status of 400/.test(message.text()) &&
        message.location().url.endsWith('/api/suggest-dart');
    openAppForSuite((app) => ({ page, consoleErrors } = app), { ignoreConsole });

    /** Loads an example and selects the faces whose centroid passes `keep` (page code). */
    async function loadAndSelect(filename, keep) {
        await loadExample(page, filename);
        return selectWhere(page, keep);
    }

    /** The centroid of the region's rim face nearest to `target`: a click there snaps. */
    const nearRim = (target) => page.evaluate((goal) => {
        const { positions, faceCount } = window.gorewright.workspace.model;
        const { selection, topology } = window.gorewright.workspace;
        let best = null;
        for (let f = 0; f < faceCount; f++) {
            if (!selection[f]) continue;
            let rim = false;
            for (let k = 0; k < 3; k++) {
                const across = topology.faceNeighbours[3 * f + k];
                if (across < 0 || !selection[across]) rim = true;
            }
            if (!rim) continue;
            const c = [0, 1, 2].map((axis) => (positions[9 * f + axis] +
                positions[9 * f + 3 + axis] + positions[9 * f + 6 + axis]) / 3);
            const d = Math.hypot(c[0] - goal[0], c[1] - goal[1], c[2] - goal[2]);
            if (!best || d < best.d) best = { c, d };
        }
        return best.c;
    }, target);

    it('draws a dart on the dome and unwraps it to one piece with a notch', async () => {
        const faces = await loadAndSelect('dome.stl', 'true');
        assert.ok(faces > 1000, `region of ${faces} faces`);
        await page.keyboard.press('d');
        await page.waitForFunction(() => window.gorewright.tools.active === 'dart');
        // The mouth click lands near the rim (z = 0) and snaps onto it; the tip is inwards.
        await clickAt(page, [0, -55, 12]);
        await clickAt(page, [0, -40, 44]);
        await clickAt(page, [0, -28, 53]);
        // The live label gives the length over the dome, longer than the straight chords.
        const { label, straight } = await page.evaluate(() => {
            const [drawn] = window.gorewright.workspace.lines;
            let sum = 0;
            for (let i = 1; i < drawn.points.length; i++) {
                const [p, q] = [drawn.points[i - 1].position, drawn.points[i].position];
                sum += Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
            }
            return { label: document.querySelector('.line-length-label').textContent,
                straight: sum };
        });
        assert.ok(parseFloat(label) > straight * 1.005, `label ${label}, chords ${straight}`);
        await page.keyboard.press('Enter');
        const [dart] = await drawnLines(page);
        assert.equal(dart.kind, 'dart');
        assert.equal(dart.points.length, 3);
        assert.ok(Math.abs(dart.points[0][2]) < 0.5, `mouth on the rim: ${dart.points[0]}`);
        assert.ok(dart.points[2][2] > 45, `tip inwards: ${dart.points[2]}`);
        await page.keyboard.press('Escape');

        await page.keyboard.press('u');
        await page.waitForSelector('body[data-pattern-state="fresh"]');
        const pattern = await page.evaluate(() => {
            const { answer, pieces } = window.gorewright.workspace.pattern;
            return pieces.map((piece) => ({ hasDart: piece.hasDart, offset: piece.offset,
                islands: answer.debug.islandCount,
                pairedEdges: answer.debug.dartOpening.pairedEdgeCount,
                dartEdges: piece.answer.piece.edgeKinds.filter((e) => e.kind === 'dart').length,
                darts: piece.answer.piece.darts.length }));
        });
        assert.equal(pattern.length, 1);
        assert.equal(pattern[0].hasDart, true);
        assert.equal(pattern[0].islands, 1);
        assert.ok(pattern[0].pairedEdges > 0, 'the dart was opened along paired edges');
        assert.ok(pattern[0].dartEdges >= 2, 'the notch legs are dart edges');
        assert.equal(pattern[0].darts, 1);
        // The service lays the pieces out; the client keeps its arrangement.
        assert.deepEqual(pattern[0].offset, [0, 0]);
        await keepScreenshot(page, 'pattern-dome-dart');

        // Any edit afterwards marks the pattern out of date.
        await page.keyboard.press('d');
        await clickAt(page, [50, 0, 20]);
        await page.waitForSelector('body[data-pattern-state="stale"]');
        assert.equal(await page.textContent('#panel-cuts button[data-command="unwrap"]'),
            'Re-unwrap');
        // Undo leads back to the unwrapped inputs: their pattern comes back without a request.
        await page.keyboard.press('Control+z');
        await page.keyboard.press('Escape');
        assert.equal((await drawnLines(page)).length, 1);
        await page.waitForSelector('body[data-pattern-state="fresh"]');

        // Edit lines: the tip dragged elsewhere stays on the surface; one undo takes the
        // whole drag back; Del deletes the chosen point.
        await page.click('#panel-cuts button[data-tool="edit-lines"]');
        const tip = await onScreen(page, dart.points[2]);
        const target = await onScreen(page, [15, -25, 52]);
        await page.mouse.move(tip.x, tip.y);
        await page.mouse.down();
        await page.mouse.move((tip.x + target.x) / 2, (tip.y + target.y) / 2);
        await page.mouse.move(target.x, target.y);
        await page.mouse.up();
        const moved = (await drawnLines(page))[0].points[2];
        assert.ok(Math.abs(Math.hypot(...moved) - 60) < 0.1, `on the dome: ${moved}`);
        assert.ok(Math.hypot(moved[0] - 15, moved[1] + 25) < 3, `moved: ${moved}`);
        await page.waitForSelector('body[data-pattern-state="stale"]');
        await page.keyboard.press('Control+z');
        assert.deepEqual((await drawnLines(page))[0].points[2], dart.points[2]);
        await page.mouse.click(tip.x, tip.y);
        await page.keyboard.press('Delete');
        assert.equal((await drawnLines(page))[0].points.length, 2);
        await page.keyboard.press('Control+z');
        await page.keyboard.press('Escape');
    });

    it('splits the pillow top along a seam into two tinted pieces', async () => {
        const faces = await loadAndSelect('pillow.stl', 'z > 0.5');
        assert.ok(faces > 500, `region of ${faces} faces`);
        await lookFrom(page, [0, -40, 400]);
        await page.keyboard.press('s');
        // From rim to rim across the middle of the top; the ends snap onto the rim.
        await clickAt(page, await nearRim([0, -55, 0]));
        await clickAt(page, [0, 0, 26]);
        await clickAt(page, await nearRim([0, 55, 0]));
        await page.keyboard.press('Enter');
        const [seam] = await drawnLines(page);
        assert.equal(seam.kind, 'seam');
        assert.equal(seam.points.length, 3);
        await page.waitForSelector('body[data-piece-count="2"]');
        // Once cut, the seam is drawn along the path the service walked.
        await page.waitForSelector('body[data-traced-lines="1"]');
        await page.waitForSelector('#panel-cuts .line-item.seam');
        await page.locator('#panel-cuts').scrollIntoViewIfNeeded();
        assert.doesNotMatch(await page.textContent('#panel-cuts .line-item.seam'),
            /reach the edge/);
        await keepScreenshot(page, 'pattern-pillow-seam-tint');

        // A dart on each side, from the side rim inwards.
        for (const side of [-1, 1]) {
            await page.keyboard.press('d');
            await page.waitForFunction(() => window.gorewright.tools.active === 'dart');
            await clickAt(page, await nearRim([80 * side, 0, 0]));
            await clickAt(page, [55 * side, 0, 20]);
            await clickAt(page, [35 * side, 0, 24]);
            await page.keyboard.press('Enter');
            await page.keyboard.press('Escape');
        }
        assert.deepEqual((await drawnLines(page)).map((line) => [line.kind, line.points.length]),
            [['seam', 3], ['dart', 3], ['dart', 3]]);

        // Keep angles goes out as the request's flattening choice, without seam matching,
        // which only Keep lengths can do.
        const matchSeams = '#panel-cuts input[name="match-seams"]';
        assert.deepEqual([await page.isChecked(matchSeams), await page.isEnabled(matchSeams)],
            [true, true]);
        const flattenings = [];
        const listen = (request) => {
            if (request.url().endsWith('/api/unwrap-pattern')) {
                const body = JSON.parse(request.postData());
                flattenings.push([body.flattening, body.matchSeams]);
            }
        };
        page.on('request', listen);
        await page.check('#panel-cuts input[name="flattening"][value="lscm"]');
        assert.equal(await page.isDisabled(matchSeams), true);
        await page.click('#panel-cuts button[data-command="unwrap"]');
        await page.waitForSelector('body[data-pattern-state="fresh"]');
        page.off('request', listen);
        assert.deepEqual(flattenings, [['lscm', undefined]], 'the whole pattern in one request');
        const pieces = await page.evaluate(() => window.gorewright.workspace.pattern.pieces
            .map((piece) => ({ hasDart: piece.hasDart,
                seamEdges: piece.answer.piece.edgeKinds.filter((e) => e.kind === 'seam').length,
                darts: piece.answer.piece.darts.map((dart) => dart.name),
                xs: piece.answer.triangles.flat().map((p) => p.x + piece.offset[0]) })));
        assert.equal(pieces.length, 2);
        // Each piece has its own dart, and the seam on its border.
        assert.deepEqual(pieces.map((piece) => piece.darts).flat().sort(), ['Dart 1', 'Dart 2']);
        for (const piece of pieces) {
            assert.equal(piece.hasDart, true);
            assert.equal(piece.darts.length, 1);
            assert.ok(piece.seamEdges > 0, 'the seam is on its border');
        }
        const [left, right] = pieces.map((piece) => [Math.min(...piece.xs), Math.max(...piece.xs)]);
        assert.ok(right[0] > left[1], 'pieces side by side');
        await keepScreenshot(page, 'pattern-pillow-two-pieces');
        await page.check('#panel-cuts input[name="flattening"][value="arap"]');
        await page.waitForSelector('body[data-pattern-state="stale"]');

        // Keep lengths matches the seams: the seam comes out as long on both pieces as on
        // the model. Unticked, the same inputs go without it and mark the pattern stale.
        page.on('request', listen);
        await page.click('#panel-cuts button[data-command="unwrap"]');
        await page.waitForSelector('body[data-pattern-state="fresh"]');
        const [matched, ...more] = await page.evaluate(() =>
            window.gorewright.workspace.pattern.answer.seams);
        assert.deepEqual([[...matched.pieces].sort(), more], [[0, 1], []]);
        for (const length of matched.lengths) {
            assert.ok(Math.abs(length / matched.length3d - 1) < 0.01, JSON.stringify(matched));
        }
        await page.uncheck(matchSeams);
        await page.waitForSelector('body[data-pattern-state="stale"]');
        await page.click('#panel-cuts button[data-command="unwrap"]');
        await page.waitForSelector('body[data-pattern-state="fresh"]');
        page.off('request', listen);
        assert.deepEqual(flattenings.slice(1), [['arap', true], ['arap', undefined]]);
        assert.equal(await page.evaluate(() =>
            'seams' in window.gorewright.workspace.pattern.answer), false);
        await page.check(matchSeams);

        // Without its seam the pillow top is one piece with both darts sewn on it. Deleting
        // the seam also clears the tint.
        await page.click('#panel-cuts .line-item.seam button');
        await page.waitForSelector('body[data-piece-count="0"]');
        await page.click('#panel-cuts button[data-command="unwrap"]');
        await page.waitForSelector('body[data-pattern-state="fresh"]');
        assert.deepEqual(await page.evaluate(() => window.gorewright.workspace.pattern.pieces
            .map((piece) => piece.answer.piece.darts.map((dart) => dart.name))),
        [['Dart 1', 'Dart 2']]);
        assert.equal(await page.locator('.message', { hasText: 'left out' }).count(), 0);

        // The whole closed pillow has no rim to start a dart from: the service's reason shows.
        await page.evaluate(() => {
            const { workspace } = window.gorewright;
            workspace.replaceSelection(new Uint8Array(workspace.model.faceCount).fill(1));
        });
        await page.keyboard.press('Escape');
        await page.keyboard.press('Shift+D');
        const message = page.locator('.message', { hasText: 'No dart could be suggested' });
        await message.waitFor();
        assert.match(await message.textContent(),
            /Automatic darts require an open pattern boundary/);
        await keepScreenshot(page, 'pattern-suggestion-refused');
    });

    it('shows the heat map and accepts a suggested dart', async () => {
        await loadAndSelect('dome.stl', 'z > 20');
        await page.keyboard.press('Escape'); // navigate: no drawing tool
        await page.keyboard.press('h');
        await page.waitForSelector('body[data-analysis-state~="heatmap"]');
        assert.equal(await page.isVisible('#panel-analysis .risk-legend'), true);
        await page.locator('#panel-analysis').scrollIntoViewIfNeeded();
        await keepScreenshot(page, 'pattern-heatmap');

        await page.keyboard.press('Shift+D');
        await page.waitForSelector('body[data-analysis-state~="suggestions"]');
        const strategies = await page.$$eval('#panel-analysis .suggestion',
            (items) => items.map((item) => item.dataset.strategy));
        assert.deepEqual(strategies, ['strain', 'balanced', 'curvature']);
        await page.keyboard.press('ArrowDown');
        const picked = await page.getAttribute(
            '#panel-analysis .suggestion[aria-current="true"]', 'data-strategy');
        await keepScreenshot(page, 'pattern-suggestions');
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.gorewright.workspace.lines.length === 1);
        const [dart] = await drawnLines(page);
        assert.equal(dart.kind, 'dart');
        const suggested = await page.evaluate(() => window.gorewright.workspace.analysis);
        assert.equal(suggested.suggestions.length, 0, 'ghosts cleared after accepting');
        assert.ok(['strain', 'balanced', 'curvature'].includes(picked));
        // The suggestion runs mouth (rim) first, tip last.
        assert.ok(dart.points[0][2] < dart.points.at(-1)[2]);

        await page.keyboard.press('Control+z');
        await page.waitForFunction(() => window.gorewright.workspace.lines.length === 0);

        // A click on a ghost accepts it too.
        await page.keyboard.press('Shift+D');
        await page.waitForSelector('body[data-analysis-state~="suggestions"]');
        const ghost = await page.evaluate(() => {
            const { suggestions, picked } = window.gorewright.workspace.analysis;
            const points = suggestions[picked].answer.points.map((p) => p.point);
            const [a, b] = [points[0], points[1]];
            return a.map((value, axis) => (value + b[axis]) / 2);
        });
        await clickAt(page, ghost);
        await page.waitForFunction(() => window.gorewright.workspace.lines.length === 1);
        assert.equal(await page.getAttribute('body', 'data-analysis-state'), 'heatmap');
        assert.deepEqual(consoleErrors, []);
    });
});
