// Line ends snap to the rim by the distance on the screen. The dome seen from above shows
// its rim edge-on, as its outline: a click one pixel inside the outline lands on the
// surface several millimetres above the rim, yet the seam's end goes onto the rim and the
// seam splits the dome in two; a click just outside the outline snaps too; a click 40
// pixels inside does not, and the seam says it has to reach the edge. A seam end dragged
// with the edit tool snaps the same way, and an end near another seam's path between its
// points lands on that path. The back of the rim, hidden behind the dome, does not attract.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';

import {
    clickAt, drawnLines, loadExample, lookFrom, onScreen, pickTool, selectWhere,
    settledPieceCount, stepTowards, unwrap,
} from './drawing.mjs';
import { keepScreenshot, openAppForSuite } from './harness.mjs';

const RADIUS = 60; // the dome example's
const POLE = [0, 0, RADIUS];
const WEST = [-RADIUS, 0, 0];
const EAST = [RADIUS, 0, 0];

describe('line ends snap to the rim on the screen', { timeout: 120_000 }, () => {
    let page;
    let consoleErrors;

    openAppForSuite((app) => ({ page, consoleErrors } = app));

    before(async () => {
        await loadExample(page, 'dome.stl');
        await selectWhere(page, 'true');
        await lookFrom(page, [0, -1, 420]);
    });

    const onRim = (point) => Math.abs(point[2]) < 1e-3 &&
        Math.abs(Math.hypot(point[0], point[1]) - RADIUS) < 0.05;

    /** The height over the rim of the surface shown at a page position (null: none). */
    const heightAt = ({ x, y }) => page.evaluate(([px, py]) =>
        window.gorewright.viewport.pick(px, py)?.point.z ?? null, [x, y]);

    const labelText = () => page.textContent('#panel-cuts .line-item.seam');

    async function clearLines() {
        await page.evaluate(() => window.gorewright.workspace.setLines([]));
    }

    it('snaps ends one pixel inside the edge-on rim, and the seam splits the dome', async () => {
        const westEnd = await stepTowards(page, WEST, POLE, 1);
        const eastEnd = await stepTowards(page, EAST, POLE, 1);
        // The fixture shows the fault: one pixel is far up the wall, beyond 10 pixels' worth.
        const worldPerPixel = await page.evaluate(() => {
            const { viewport } = window.gorewright;
            const distance = viewport.camera.position.length();
            return 2 * distance * Math.tan((viewport.camera.fov * Math.PI) / 360) /
                viewport.canvas.clientHeight;
        });
        for (const end of [westEnd, eastEnd]) {
            const height = await heightAt(end);
            assert.ok(height > 10 * worldPerPixel, `${height} over the rim, ${worldPerPixel}/px`);
        }

        await pickTool(page, 's', 'seam');
        await clickAt(page, westEnd);
        await clickAt(page, POLE);
        await clickAt(page, eastEnd);
        await page.keyboard.press('Enter');
        const [seam] = await drawnLines(page);
        assert.equal(seam.points.length, 3);
        assert.ok(onRim(seam.points[0]) && onRim(seam.points[2]), JSON.stringify(seam.points));
        assert.ok(seam.points[0][0] < -59 && seam.points[2][0] > 59, 'each end where clicked');
        assert.equal(await settledPieceCount(page), 2);
        assert.doesNotMatch(await labelText(), /reach the edge/);
        await keepScreenshot(page, 'snap-dome-edge-on');

        const pieces = await unwrap(page);
        assert.equal(pieces.length, 2);
        assert.deepEqual(consoleErrors, []);
    });

    it('snaps an end onto another seam between its points: three pieces', async () => {
        await clearLines();
        await pickTool(page, 's', 'seam');
        for (const point of [WEST, POLE, EAST]) await clickAt(page, point);
        await page.keyboard.press('Enter');
        assert.equal(await settledPieceCount(page), 2);
        // From the rim to 6 pixels off the first seam, halfway down its east half.
        const halfway = [RADIUS * Math.SQRT1_2, 0, RADIUS * Math.SQRT1_2];
        const near = await onScreen(page, halfway);
        await pickTool(page, 's', 'seam');
        await clickAt(page, [30, 30 * Math.sqrt(3), 0]);
        await clickAt(page, { x: near.x, y: near.y - 6 });
        await page.keyboard.press('Enter');
        const [, tee] = await drawnLines(page);
        const end = tee.points[1];
        // The path the cut walked keeps within a face of the meridian y = 0.
        assert.ok(Math.abs(end[1]) < 1.5 && Math.abs(Math.hypot(...end) - RADIUS) < 0.05,
            `on the first seam's path over the dome: ${end}`);
        assert.equal(await settledPieceCount(page), 3);
        assert.doesNotMatch(await page.textContent('#panel-cuts .line-item.seam:nth-child(2)'),
            /reach the edge/);
        assert.deepEqual(consoleErrors, []);
    });

    it('snaps an end just off the outline, not one 40 pixels inside', async () => {
        await clearLines();
        await pickTool(page, 's', 'seam');
        const outside = await stepTowards(page, WEST, POLE, -3);
        assert.equal(await heightAt(outside), null, 'off the model');
        await clickAt(page, outside);
        await clickAt(page, POLE);
        const inside = await stepTowards(page, EAST, POLE, 40);
        await clickAt(page, inside);
        await page.keyboard.press('Enter');
        const [seam] = await drawnLines(page);
        assert.equal(seam.points.length, 3);
        assert.ok(onRim(seam.points[0]), `snapped from outside: ${seam.points[0]}`);
        assert.ok(seam.points[2][2] > 10, `40 px inside stays put: ${seam.points[2]}`);
        assert.match(await labelText(), /reach the edge/);
        assert.equal(await settledPieceCount(page), 1);

        // Dragged to a pixel inside the rim with the edit tool, that end snaps too.
        await page.click('#panel-cuts button[data-tool="edit-lines"]');
        const from = await onScreen(page, seam.points[2]);
        const to = await stepTowards(page, EAST, POLE, 1);
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
        await page.mouse.move(to.x, to.y);
        await page.mouse.up();
        const [moved] = await drawnLines(page);
        assert.ok(onRim(moved.points[2]), `dragged onto the rim: ${moved.points[2]}`);
        assert.doesNotMatch(await labelText(), /reach the edge/);
        assert.equal(await settledPieceCount(page), 2);
        await page.keyboard.press('Escape');
        assert.deepEqual(consoleErrors, []);
    });

    it('does not snap to a rim hidden behind the dome', async () => {
        await clearLines();
        // From the front left, above: the back of the rim shows through nowhere.
        await lookFrom(page, [135, -225, 143]);
        const back = [-RADIUS * 0.51, RADIUS * 0.86, 0];
        const where = await onScreen(page, back);
        const height = await heightAt(where);
        assert.ok(height > 20, `the front wall hides the back rim: ${height}`);
        await pickTool(page, 's', 'seam');
        await clickAt(page, where);
        await page.keyboard.press('Enter');
        const [seam] = await drawnLines(page);
        assert.ok(Math.abs(seam.points[0][2] - height) < 1e-6, `stays put: ${seam.points[0]}`);
        await lookFrom(page, [0, -1, 420]);
    });
});
