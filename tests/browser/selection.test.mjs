// Region selection in the browser: brush strokes, lasso, grow, invert, undo and redo,
// the region panel's figures and its advice for a tube, the progress bar's Cancel, and a
// refused upload's message. Drives the real page with the mouse and keys.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';

import { keepScreenshot, openAppForSuite } from './harness.mjs';

/** The body's face count once it has caught up with the selection (it follows a frame later). */
async function regionFaces(page) {
    await page.waitForFunction(() => document.body.dataset.regionFaces ===
        String(window.gorewright.workspace.selectedCount));
    return page.evaluate(() => Number(document.body.dataset.regionFaces));
}
const panelField = (page, name) => page.textContent(`#panel-region [data-field="${name}"]`);

/** Waits until the region panel, which follows the selection a moment later, shows `value`. */
async function expectPanelField(page, name, value) {
    const selector = `#panel-region [data-field="${name}"]`;
    await page.waitForFunction(([target, expected]) =>
        document.querySelector(target)?.textContent === expected, [selector, value],
    { timeout: 5000 }).catch(() => {});
    assert.equal(await page.textContent(selector), value);
}

async function waitForFaces(page, predicate, argument) {
    await page.waitForFunction(([source, value]) => {
        const faces = Number(document.body.dataset.regionFaces);
        return new Function('faces', 'value', `return ${source}`)(faces, value);
    }, [predicate, argument]);
}

async function loadExample(page, name) {
    const previous = await page.getAttribute('body', 'data-model-id');
    await page.click(`button[data-example="${name}"]`);
    await page.waitForFunction((id) => document.body.dataset.modelId !== id &&
        document.body.dataset.topology === 'ready' && document.body.dataset.picking === 'ready' &&
        document.body.dataset.busy === 'false', previous);
}

/** Drags with the left button along `points` (canvas-relative fractions), holding `modifiers`. */
async function drag(page, points, modifiers = []) {
    const box = await page.locator('canvas.view-canvas').boundingBox();
    const at = ([x, y]) => [box.x + x * box.width, box.y + y * box.height];
    for (const key of modifiers) await page.keyboard.down(key);
    await page.mouse.move(...at(points[0]));
    await page.mouse.down();
    for (const point of points.slice(1)) await page.mouse.move(...at(point), { steps: 4 });
    await page.mouse.up();
    for (const key of modifiers) await page.keyboard.up(key);
}

describe('region selection', { timeout: 120_000 }, () => {
    let page;
    let consoleErrors;

    const ignoreConsole = (message) => /status of 4\d\d/.test(message.text()) &&
        message.location().url.endsWith('/api/upload-stl');
    openAppForSuite((app) => ({ page, consoleErrors } = app), { ignoreConsole });

    before(async () => {
        await page.waitForSelector('button[data-example]');
        await loadExample(page, 'dome.stl');
    });

    it('paints a region with the brush and shows its figures', async () => {
        await page.keyboard.press('b');
        assert.equal(await page.getAttribute('#tools button[data-tool="brush"]', 'aria-pressed'),
            'true');
        const radius = () => page.textContent('#panel-region [data-role="radius-value"]');
        const initial = await radius();
        await page.keyboard.press(']');
        assert.notEqual(await radius(), initial);
        await page.keyboard.press('[');
        assert.equal(await radius(), initial);
        await drag(page, [[0.45, 0.45], [0.5, 0.5], [0.55, 0.45]]);
        await waitForFaces(page, 'faces > 0');
        const faces = await regionFaces(page);
        await page.waitForFunction((count) => document.querySelector(
            '#panel-region [data-field="faces"]').textContent === count.toLocaleString('en-US'),
        faces);
        const region = await page.evaluate(() => {
            const { area, rims, faces } = window.gorewright.workspace.region();
            return { area, rims, faces: faces.length };
        });
        assert.equal(region.faces, faces);
        assert.equal(region.rims, 1);
        await expectPanelField(page, 'rims', '1');
        const area = Number((await panelField(page, 'area')).replace(/[^\d.]/g, ''));
        assert.ok(Math.abs(area - region.area) <= 0.06 * region.area,
            `panel area ${area} vs ${region.area}`);
        assert.equal(await page.isVisible('#panel-region [data-role="tube"]'), false);
        assert.equal(await page.getAttribute('[data-command="undo"]', 'aria-disabled'), 'false');
        await keepScreenshot(page, 'selection-brush');

        // A Ctrl+drag over the same place takes faces out again.
        await drag(page, [[0.5, 0.5], [0.52, 0.48]], ['Control']);
        await waitForFaces(page, 'faces < value', faces);
    });

    it('grows, inverts and undoes back to the empty region', async () => {
        const before = await regionFaces(page);
        await page.keyboard.press('g');
        await waitForFaces(page, 'faces > value', before);
        const grown = await regionFaces(page);
        const total = await page.evaluate(() => window.gorewright.workspace.faceCount);
        await page.keyboard.press('Control+i');
        await waitForFaces(page, 'faces === value', total - grown);
        await keepScreenshot(page, 'selection-inverted');

        const steps = await page.evaluate(() => {
            let count = 0;
            while (window.gorewright.history.canUndo) {
                window.gorewright.history.undo();
                count += 1;
            }
            window.gorewright.history.redo();
            return count;
        });
        assert.equal(steps, 4); // stroke, erase, grow, invert
        await waitForFaces(page, 'faces > 0');
        await page.keyboard.press('Control+z');
        await waitForFaces(page, 'faces === 0');
        assert.equal(await page.getAttribute('[data-command="undo"]', 'aria-disabled'), 'true');
        await page.keyboard.press('Control+Shift+z');
        await waitForFaces(page, 'faces > 0');
        await page.keyboard.press('Control+Shift+a');
        await waitForFaces(page, 'faces === 0');
    });

    it('adds the front faces inside a lasso loop', async () => {
        await page.keyboard.press('l');
        await drag(page, [[0.3, 0.3], [0.7, 0.3], [0.7, 0.7], [0.3, 0.7], [0.3, 0.31]]);
        await waitForFaces(page, 'faces > 0');
        const { backFaces, faces } = await page.evaluate(() => {
            const { workspace, viewport } = window.gorewright;
            const eye = viewport.camera.position;
            const p = workspace.model.positions;
            let backFaces = 0;
            let faces = 0;
            workspace.selection.forEach((bit, f) => {
                if (!bit) return;
                faces += 1;
                const q = 9 * f;
                const u = [p[q + 3] - p[q], p[q + 4] - p[q + 1], p[q + 5] - p[q + 2]];
                const v = [p[q + 6] - p[q], p[q + 7] - p[q + 1], p[q + 8] - p[q + 2]];
                const n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                    u[0] * v[1] - u[1] * v[0]];
                const toEye = [eye.x - p[q], eye.y - p[q + 1], eye.z - p[q + 2]];
                if (n[0] * toEye[0] + n[1] * toEye[1] + n[2] * toEye[2] <= 0) backFaces += 1;
            });
            return { backFaces, faces };
        });
        assert.equal(backFaces, 0);
        assert.ok(faces < (await page.evaluate(() => window.gorewright.workspace.faceCount)));
        await page.keyboard.press('Escape');
        assert.equal(await page.$$eval('#tools button[aria-pressed="true"][data-tool]',
            (buttons) => buttons.length), 0);
    });

    it('leaves faces hidden behind the model out of a lasso', async () => {
        await loadExample(page, 'torus.stl');
        await page.keyboard.press('l');
        await drag(page, [[0.02, 0.02], [0.98, 0.02], [0.98, 0.98], [0.02, 0.98], [0.02, 0.03]]);
        await waitForFaces(page, 'faces > 0');
        // The far inner wall of the ring faces the camera, yet the near tube hides part of it.
        const facingCamera = await page.evaluate(async () => {
            const { facesInLoop } = (await import('/static/js/Selection.Lasso.js')).Lasso;
            const { viewport, workspace } = window.gorewright;
            const size = viewport.canvas.getBoundingClientRect();
            return facesInLoop(workspace.model.positions,
                [[0, 0], [size.width, 0], [size.width, size.height], [0, size.height]],
                viewport.camera, size).length;
        });
        const faces = await regionFaces(page);
        assert.ok(faces < facingCamera && faces > 0.9 * facingCamera,
            `${faces} faces taken of ${facingCamera} facing the camera`);
        // X-ray takes every face inside the loop, the far side too.
        await page.keyboard.press('x');
        await drag(page, [[0.02, 0.02], [0.98, 0.02], [0.98, 0.98], [0.02, 0.98], [0.02, 0.03]]);
        const total = await page.evaluate(() => window.gorewright.workspace.faceCount);
        await waitForFaces(page, 'faces === value', total);
        await page.keyboard.press('x');
        await page.keyboard.press('Escape');
    });

    it('advises a seam for a tube', async () => {
        await loadExample(page, 'sleeve.stl');
        assert.equal(await regionFaces(page), 0);
        await page.keyboard.press('Control+a');
        await page.waitForSelector('#panel-region [data-role="tube"]:not([hidden])');
        await expectPanelField(page, 'rims', '2');
        assert.match(await page.textContent('#panel-region [data-role="tube"]'),
            /This tube flattens into a slit: draw a seam rim to rim/);
        await keepScreenshot(page, 'selection-tube');
        await page.click('#panel-region [data-action="draw-seam"]');
        assert.equal(await page.evaluate(() => window.gorewright.tools.active), 'seam');
        await page.keyboard.press('Escape');
    });

    it('takes the patch up to the creases with one click', async () => {
        await loadExample(page, 'pillow.stl');
        await page.keyboard.press('c');
        await drag(page, [[0.5, 0.45]]);
        await waitForFaces(page, 'faces > 0');
        const total = await page.evaluate(() => window.gorewright.workspace.faceCount);
        const faces = await regionFaces(page);
        // The pillow's sewn rim is a crease: one click takes one side of it.
        assert.ok(faces > 0.3 * total && faces < 0.7 * total, `${faces} of ${total} faces`);
        await expectPanelField(page, 'rims', '1');
        await keepScreenshot(page, 'selection-connected');
        await page.keyboard.press('Escape');
    });

    it('cycles the views with V', async () => {
        const modes = [];
        for (let i = 0; i < 3; i++) {
            await page.keyboard.press('v');
            modes.push(await page.getAttribute('body', 'data-views'));
        }
        assert.deepEqual(modes, ['3d', 'flat', 'both']);
        assert.equal(await page.isVisible('#flat-view'), true);
    });

    it('lists the keys', async () => {
        await page.keyboard.press('?');
        await page.waitForSelector('#keys-dialog[open]');
        const text = await page.textContent('#keys-dialog');
        for (const expected of ['Brush', 'Lasso', 'Ctrl+Shift+A', 'Shift+G', 'Brush radius']) {
            assert.ok(text.includes(expected), expected);
        }
        await page.keyboard.press('Escape');
        await page.waitForSelector('#keys-dialog:not([open])', { state: 'attached' });
    });

    it('shows a slow task with Cancel, and a failed request with its detail', async () => {
        await page.evaluate(() => {
            window.cancelled = window.gorewright.tasks.run({ label: 'Waiting' },
                (signal, progress) => new Promise((_, reject) => {
                    progress(0.4);
                    signal.addEventListener('abort', () => reject(signal.reason));
                })).catch((error) => error.name);
        });
        await page.waitForSelector('#status-progress.slow #status-cancel');
        assert.equal(await page.textContent('#status-progress-label'), 'Waiting 40 %');
        await keepScreenshot(page, 'selection-progress');
        await page.click('#status-cancel');
        assert.equal(await page.evaluate(() => window.cancelled), 'AbortError');
        await page.waitForSelector('body[data-busy="false"]');
        assert.equal(await page.locator('.message').count(), 0);

        await page.setInputFiles('#file-input', { name: 'broken.stl',
            mimeType: 'application/octet-stream', buffer: Buffer.from('not an STL file') });
        const message = page.locator('.message[data-kind="error"]');
        await message.waitFor();
        assert.equal(await message.locator('.message-title').textContent(),
            'Upload of broken.stl failed');
        assert.ok((await message.locator('.message-detail').textContent()).length > 0);
        await keepScreenshot(page, 'selection-failed-request');
        // The model and its region stay.
        assert.ok(await regionFaces(page) > 0);
    });

    it('logged no console errors', () => {
        assert.deepEqual(consoleErrors, []);
    });
});
