// Seams matched to the model, done from the page with the default flattening (Keep lengths,
// "Seams match the model" ticked): the dome cut into four gores by two seams crossing at the
// pole, and the closed pillow cut in two along its sewn rim with a dart into each half. Each
// seam comes out as long on both pieces as on the model, in the unwrap answer and in the
// Export section's seam report; the darts' legs are equal.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
    clickAt, drawnLines, insideOutline, loadExample, lookFrom, pickTool, setLinesNear,
    settledPieceCount, unwrap,
} from './drawing.mjs';
import { keepScreenshot, openAppForSuite } from './harness.mjs';

const section = '#panel-export .print-export';

describe('seams matched to the model', { timeout: 240_000 }, () => {
    let page;
    let consoleErrors;
    openAppForSuite((app) => ({ page, consoleErrors } = app));

    /** Loads an example and selects all of it (Ctrl+A). */
    async function loadWhole(filename) {
        await loadExample(page, filename);
        await page.keyboard.press('Control+a');
        await page.waitForFunction(() => window.gorewright.workspace.selectedCount ===
            window.gorewright.workspace.model.faceCount);
    }

    /** Draws one seam with the Seam tool: a click at each page position or model point. */
    async function drawSeam(points) {
        await pickTool(page, 's', 'seam');
        for (const point of points) await clickAt(page, point);
        await page.keyboard.press('Enter');
    }

    /** Unwraps (U): { pieces as drawing.mjs reads them, the unwrap request's body }. */
    async function unwrapWithRequest() {
        const [request, pieces] = await Promise.all([
            page.waitForRequest((r) => r.url().endsWith('/api/unwrap-pattern')),
            unwrap(page),
        ]);
        return { pieces, body: JSON.parse(request.postData()) };
    }

    /** The matched seams the unwrap answer ends with: [{ pieces, lengths, length3d }]. */
    const answerSeams = () => page.evaluate(() =>
        window.gorewright.workspace.pattern.answer.seams);

    /**
     * Opens the seam report afresh for the pattern shown and reads its rows:
     * [{ kind, pieces, a, b, model, mismatch }], figures unrounded.
     */
    async function seamReport() {
        const toggle = `${section} [data-command="seam-report"]`;
        if (await page.getAttribute(toggle, 'aria-expanded') === 'true') await page.click(toggle);
        await page.click(toggle);
        await page.waitForSelector(`${section}[data-report-state="shown"]`);
        return page.$$eval(`${section} .seam-report-table tbody tr`, (trs) => trs.map((tr) => {
            const field = (name) => tr.querySelector(`[data-field="${name}"]`);
            return { kind: tr.dataset.kind, pieces: field('pieces').textContent,
                a: Number(field('lengths').dataset.a), b: Number(field('lengths').dataset.b),
                model: Number(field('model')?.dataset.model),
                mismatch: Number(field('mismatch').dataset.mismatch) };
        }));
    }

    /** Every seam row of the report within 0.3 %, with its length on the model shown. */
    function assertSeamRowsMatch(rows) {
        const seams = rows.filter((row) => row.kind === 'seam');
        assert.ok(seams.length > 0, JSON.stringify(rows));
        for (const row of seams) {
            assert.ok(Math.abs(row.mismatch) <= 0.3, `mismatch: ${JSON.stringify(row)}`);
            assert.ok(Number.isFinite(row.model), `no model length: ${JSON.stringify(row)}`);
        }
        return seams;
    }

    /** Both sides of every matched seam within 0.5 % of its length on the model. */
    function assertSidesKeepModelLength(seams) {
        for (const seam of seams) {
            for (const length of seam.lengths) {
                assert.ok(Math.abs(length / seam.length3d - 1) <= 0.005, JSON.stringify(seam));
            }
        }
    }

    it('cuts the dome into four gores whose seams keep their length on the model', async () => {
        await loadWhole('dome.stl');
        // Keep lengths with matched seams is how a new pattern starts.
        assert.equal(await page.isChecked('#panel-cuts input[name="flattening"][value="arap"]'),
            true);
        const matchSeams = '#panel-cuts input[name="match-seams"]';
        assert.deepEqual([await page.isChecked(matchSeams), await page.isEnabled(matchSeams)],
            [true, true]);

        // From above the rim is the outline: each seam from the rim over the pole to the rim
        // a quarter turn on, the second crossing the first at its pole point.
        await lookFrom(page, [0, 0, 300]);
        const pole = [0, 0, 60];
        const q = 60 * Math.SQRT1_2; // 45° from the pole
        const rim = (x, y) => insideOutline(page, pole, [x, y, 0], 2);
        await drawSeam([await rim(60, 0), [q, 0, q], pole, [0, q, q], await rim(0, 60)]);
        await drawSeam([await rim(-60, 0), [-q, 0, q], pole, [0, -q, q], await rim(0, -60)]);
        const lines = await drawnLines(page);
        assert.deepEqual(lines[1].points[2], lines[0].points[2], 'the seams cross at the pole');
        assert.equal(await settledPieceCount(page), 4);

        const { pieces, body } = await unwrapWithRequest();
        assert.deepEqual([body.flattening, body.matchSeams, body.seams.length], ['arap', true, 2]);
        assert.equal(pieces.length, 4);

        // Each gore sewn to its two neighbours along a quarter meridian, rim to pole.
        const seams = await answerSeams();
        assert.equal(seams.length, 4, JSON.stringify(seams));
        const sewnTo = [0, 0, 0, 0];
        for (const seam of seams) for (const piece of seam.pieces) sewnTo[piece] += 1;
        assert.deepEqual(sewnTo, [2, 2, 2, 2], JSON.stringify(seams));
        const meridian = (Math.PI / 2) * 60;
        for (const seam of seams) {
            assert.ok(Math.abs(seam.length3d / meridian - 1) <= 0.005, JSON.stringify(seam));
        }
        assertSidesKeepModelLength(seams);

        const rows = assertSeamRowsMatch(await seamReport());
        assert.match(await page.textContent(`${section} .seam-report-table thead`), /Model/);
        // The report's model lengths are the answer's.
        const sorted = (values) => [...values].sort((x, y) => x - y);
        const reported = sorted(rows.map((row) => row.model));
        sorted(seams.map((seam) => seam.length3d)).forEach((length, k) =>
            assert.ok(Math.abs(reported[k] - length) < 1e-3, `${reported} against ${length}`));
        await page.locator(section).scrollIntoViewIfNeeded();
        await keepScreenshot(page, 'matched-seams-dome-gores');
        assert.deepEqual(consoleErrors, []);
    });

    // The pillow's sewn rim at z = 0, as examples/make_examples.py builds it: (u, v) on the
    // edge of [-1, 1]², corners pinched inwards.
    const pillowRim = (u, v) => {
        const pinch = 1 - 0.06 * (u * v) ** 2;
        return [80 * u * pinch, 55 * v * pinch, 0];
    };
    // Where the darts go: from the back rim onto the top, from the front rim onto the bottom.
    const pillowDarts = [[[0, 55, 0], [0, 30, 24.4]], [[0, -55, 0], [0, -30, -24.4]]];

    it('draws a closed seam along the pillow\'s rim: two halves', async () => {
        await loadWhole('pillow.stl');
        // Round the rim a quarter at a time, each seen from its corner at the rim's height,
        // where the crease faces the camera: from the middle of one side through the corner
        // to the middle of the next.
        const clicks = [];
        await pickTool(page, 's', 'seam');
        for (const [cu, cv] of [[1, -1], [1, 1], [-1, 1], [-1, -1]]) {
            await lookFrom(page, [300 * cu, 300 * cv, 0]);
            const alongU = cu * cv < 0; // the front and back run along u, the sides along v
            const quarter = [
                ...[0, 0.25, 0.5, 0.75].map((t) => (alongU ? [cu * t, cv] : [cu, cv * t])),
                [cu, cv],
                ...[0.75, 0.5, 0.25].map((t) => (alongU ? [cu, cv * t] : [cu * t, cv])),
            ];
            for (const [u, v] of quarter) {
                const target = pillowRim(u, v);
                await clickAt(page, target);
                clicks.push(target);
                assert.equal((await drawnLines(page))[0]?.points.length, clicks.length,
                    `the click at ${target} made no point`);
            }
        }
        // Back to the first point, which closes the loop and ends the seam.
        await lookFrom(page, [300, -300, 0]);
        await clickAt(page, clicks[0]);
        const lines = await drawnLines(page);
        assert.equal(lines.length, 1);
        const [seam] = lines;
        assert.equal(seam.points.length, clicks.length + 1);
        assert.deepEqual(seam.points.at(-1), seam.points[0], 'a closed loop');
        for (const [k, point] of seam.points.entries()) {
            const target = clicks[k % clicks.length];
            assert.ok(Math.abs(point[2]) < 1e-3 && Math.hypot(point[0] - target[0],
                point[1] - target[1]) < 0.5, `on the rim: ${point} for ${target}`);
        }
        assert.equal(await settledPieceCount(page), 2);
        assert.deepEqual(consoleErrors, []);
    });

    /**
     * Unwraps the pillow with its seam and two darts: two halves with a dart each, both
     * sides of every matched seam at its model length, every seam row of the report within
     * 0.3 %, each dart's legs equal.
     */
    async function assertPillowPattern() {
        const { pieces, body } = await unwrapWithRequest();
        assert.deepEqual([body.matchSeams, body.seams.length, body.darts.length], [true, 1, 2]);
        assert.equal(pieces.length, 2);
        for (const piece of pieces) assert.equal(piece.darts.length, 1, JSON.stringify(piece));
        assert.deepEqual(pieces.map((piece) => piece.darts[0].name).sort(), ['Dart 1', 'Dart 2']);

        const seams = await answerSeams();
        assertSidesKeepModelLength(seams);
        for (const seam of seams) assert.deepEqual([...seam.pieces].sort(), [0, 1]);

        const rows = await seamReport();
        assertSeamRowsMatch(rows);
        const darts = rows.filter((row) => row.kind === 'dart');
        assert.deepEqual(darts.map((row) => row.pieces).sort(), ['1', '2'], JSON.stringify(rows));
        for (const row of darts) {
            assert.ok(Math.abs(row.a - row.b) <= 1e-3 * Math.max(row.a, row.b),
                `dart legs: ${JSON.stringify(row)}`);
        }
        await page.locator(section).scrollIntoViewIfNeeded();
    }

    // On the whole pillow, a closed region, the darts open from the seam drawn along the rim.
    it('draws a dart from the rim seam into each half of the pillow and unwraps them', async () => {
        for (const [k, dart] of pillowDarts.entries()) {
            const side = k === 0 ? 1 : -1; // the back from above, the front from below
            await lookFrom(page, [0, 300 * side, 250 * side]);
            await pickTool(page, 'd', 'dart');
            for (const point of dart) await clickAt(page, point);
            await page.keyboard.press('Enter');
            await page.keyboard.press('Escape');
        }
        await keepScreenshot(page, 'matched-seams-pillow-dart-tool');
        const lines = await drawnLines(page);
        const told = await page.$$eval('.message', (messages) =>
            messages.map((message) => message.textContent));
        assert.deepEqual(lines.map((line) => line.kind), ['seam', 'dart', 'dart'],
            `the Dart tool drew no dart from the seam; the page said: ${JSON.stringify(told)}`);
        for (const [k, line] of lines.slice(1).entries()) {
            const mouth = pillowDarts[k][0];
            assert.ok(Math.hypot(...line.points[0].map((value, axis) => value - mouth[axis])) <
                0.5, `mouth on the seam: ${line.points[0]}`);
        }
        await assertPillowPattern();
        assert.deepEqual(consoleErrors, []);
    });

    it('unwraps the pillow in two halves, a dart each, with seam and darts matched', async () => {
        await page.keyboard.press('Escape');
        // The drawn seam, and the darts set on the lines list at model corners.
        const seam = await page.evaluate(() => {
            const { id, kind, points } =
                window.gorewright.workspace.lines.find((line) => line.kind === 'seam');
            return { id, kind, points };
        });
        await setLinesNear(page, [seam, ...pillowDarts.map((targets, k) =>
            ({ id: `dart-${k}`, kind: 'dart', targets }))]);
        assert.deepEqual((await drawnLines(page)).map((line) => line.kind),
            ['seam', 'dart', 'dart']);
        await assertPillowPattern();
        await keepScreenshot(page, 'matched-seams-pillow-halves');
        assert.deepEqual(consoleErrors, []);
    });

    // Where a dart's mouth lies on the seam, the seam beside it folds into the dart and its
    // notch takes a little of it off that half. What the answer's "seams" and the report's
    // rows leave out, the pieces warn of; the rest is at its model length.
    it('holds the rim seam at its model length on each half, or warns of what a notch took',
        async () => {
        // The pattern the test before unwrapped.
        const figures = await page.evaluate(() => {
            const { model, pattern } = window.gorewright.workspace;
            const { positions } = model;
            const rim = new Map();
            for (let c = 0; c < positions.length / 3; c++) {
                const [x, y, z] = positions.subarray(3 * c, 3 * c + 3);
                if (z === 0) rim.set(`${x},${y}`, [x, y]);
            }
            const round = [...rim.values()].sort((p, q) =>
                Math.atan2(p[1] / 55, p[0] / 80) - Math.atan2(q[1] / 55, q[0] / 80));
            const rimLength = round.reduce((sum, p, k) => {
                const next = round[(k + 1) % round.length];
                return sum + Math.hypot(next[0] - p[0], next[1] - p[1]);
            }, 0);
            // Each half's seam as sewn: its seam edges on the flat piece, notches left out.
            const sewn = pattern.pieces.map(({ answer }) => answer.piece.edgeKinds
                .filter((entry) => entry.kind === 'seam')
                .reduce((sum, entry) => {
                    const { from, to } = answer.edges[entry.edge];
                    return sum + Math.hypot(to.x - from.x, to.y - from.y);
                }, 0));
            const matched = pattern.answer.seams.reduce((sum, seam) => sum + seam.length3d, 0);
            return { rimLength, sewn, matched };
        });
        const reported = (await seamReport()).filter((row) => row.kind === 'seam')
            .reduce((sum, row) => sum + row.model, 0);
        const warned = await page.evaluate(() => window.gorewright.workspace.pattern.answer
            .pieces.flatMap((piece) => piece.warnings.map((w) => w.message)));
        const near = (length) => Math.abs(length / figures.rimLength - 1) <= 0.005;
        const told = warned.some((message) => /A dart's notch takes part of a seam/.test(message));
        assert.ok(near(figures.matched) || told, `the rim is ${figures.rimLength} mm on the ` +
            `model; the answer's seams hold ${figures.matched} mm of it: ${JSON.stringify(warned)}`);
        assert.ok(Math.abs(reported - figures.matched) <= 1e-3 * figures.matched,
            `the report's rows hold ${reported} mm, the answer's seams ${figures.matched} mm`);
        for (const sewn of figures.sewn) {
            assert.ok(sewn <= figures.rimLength * 1.005 && (near(sewn) || told),
                `sewn, a half's seam is ${sewn} mm of ${figures.rimLength}`);
        }
    });
});
