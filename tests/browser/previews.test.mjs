// Previews, STL export, start-up logging and the update notice in a real browser against the
// real service: the dome reduced and scaled beside itself, continuing with a copy, "set real
// size" giving the typed height, the region and a preview saved as STL by download and by a
// stand-in desktop bridge, the start-up log entries, and the update notice from manifests
// served by the test.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';

import { keepScreenshot, openAppForSuite } from './harness.mjs';

/** A release server on loopback whose manifests name a newer version than any build. */
function startReleaseServer() {
    const manifest = JSON.stringify({ version: '99.0.0', commit: 'f00d', downloads: {} });
    const server = http.createServer((request, response) => {
        if (request.url.endsWith('/macos.json') || request.url.endsWith('/windows.json')) {
            response.writeHead(200, { 'Content-Type': 'application/json' });
            response.end(manifest);
        } else {
            response.writeHead(404);
            response.end();
        }
    });
    return new Promise((resolve) => {
        server.listen(0, '127.0.0.1', () => {
            const base = `http://127.0.0.1:${server.address().port}/releases/latest`;
            resolve({ base, close: () => new Promise((done) => server.close(done)) });
        });
    });
}

describe('previews, STL export, start-up and updates', { timeout: 240_000 }, () => {
    let releases;
    let page;
    let consoleErrors;

    before(async () => {
        releases = await startReleaseServer();
    });
    // The service is told where the releases are once they are up.
    openAppForSuite((app) => ({ page, consoleErrors } = app),
        { env: () => ({ GOREWRIGHT_RELEASE_BASE_URL: `${releases.base}/` }) });

    after(async () => {
        await releases?.close();
    });

    const model = () => page.evaluate(() => {
        const { record, faceCount } = window.gorewright.workspace.model;
        return { filename: record.filename, faceCount, extents: record.bounds.extents };
    });

    async function loadDome() {
        await page.waitForSelector('button[data-example="dome.stl"]:not([disabled])');
        await page.click('button[data-example="dome.stl"]');
        await page.waitForFunction(() => document.body.dataset.modelState === 'shown' &&
            document.body.dataset.busy === 'false' &&
            window.gorewright.workspace.model?.record.filename === 'dome.stl');
    }

    async function waitPreview(state) {
        await page.waitForFunction((s) => document.body.dataset.preview === s &&
            document.body.dataset.busy === 'false', state);
    }

    const previewExtents = async () => JSON.parse(await page.getAttribute(
        '[data-field="preview-extents"]', 'data-extents'));

    it('shows the update notice with the release address for this platform', async () => {
        await page.waitForFunction(() => document.body.dataset.update === 'available');
        const link = page.locator('#top-bar-update a.update-notice');
        assert.match(await link.textContent(), /99\.0\.0/);
        // Linux has no build of its own: the link leads to the release folder.
        assert.equal(await link.getAttribute('href'), releases.base);

        // A failed check and an unreachable service show nothing.
        const shown = await page.evaluate(async () => {
            const { UpdateNotice } = await import('/static/js/UpdateNotice.js');
            const answers = [
                async () => ({ checked: false, updateAvailable: false,
                    error: 'Could not check for updates: offline', downloads: {} }),
                async () => { throw new Error('The Gorewright service does not answer.'); },
            ];
            const counts = [];
            for (const versionCheck of answers) {
                const parent = document.createElement('span');
                await new UpdateNotice(parent, { api: { versionCheck } }).check('Win32');
                counts.push([parent.childElementCount, document.body.dataset.update]);
            }
            document.body.dataset.update = 'available';
            return counts;
        });
        assert.deepEqual(shown, [[0, 'none'], [0, 'none']]);
    });

    it('reduces the dome beside itself and continues with the copy', async () => {
        await loadDome();
        const source = await model();
        const target = Math.floor(source.faceCount / 4);
        await page.fill('[data-form="reduce"] input[name="target"]', String(target));
        await page.click('[data-form="reduce"] button[type="submit"]');
        await waitPreview('shown');
        // The source stays the workspace's model; the copy is in the same scene beside it.
        assert.equal((await model()).filename, 'dome.stl');
        const shown = await page.evaluate(() => {
            const object = window.gorewright.viewport.scene.getObjectByName('preview');
            return object ? object.geometry.getAttribute('position').count / 3 : 0;
        });
        assert.ok(shown > 0 && shown <= target * 1.1 && shown < source.faceCount, `${shown}`);
        assert.match(await page.textContent('[data-field="preview-faces"]'),
            new RegExp(`from ${source.faceCount.toLocaleString('en-US')}`));
        await keepScreenshot(page, 'previews-reduced');

        await page.click('[data-action="continue"]');
        await waitPreview('none');
        const kept = await model();
        assert.equal(kept.filename, 'dome-reduced-preview.stl');
        assert.equal(kept.faceCount, shown);
    });

    it('scales by factors, saves the copy as STL, and keeping the original drops it', async () => {
        await loadDome();
        const source = await model();
        for (const [axis, value] of [['x', '2'], ['y', '1'], ['z', '0.5']]) {
            await page.fill(`[data-form="scale"] input[name="${axis}"]`, value);
        }
        await page.click('[data-form="scale"] button[type="submit"]');
        await waitPreview('shown');
        const extents = await previewExtents();
        const expected = [2 * source.extents[0], source.extents[1], 0.5 * source.extents[2]];
        extents.forEach((value, axis) =>
            assert.ok(Math.abs(value - expected[axis]) < 1e-3 * expected[axis], `${axis}`));
        const [download] = await Promise.all([
            page.waitForEvent('download'),
            page.click('[data-action="export-preview"]'),
        ]);
        assert.equal(download.suggestedFilename(), 'dome-scaled-preview.stl');
        const chunks = [];
        for await (const chunk of await download.createReadStream()) chunks.push(chunk);
        assert.equal(Buffer.concat(chunks).length, 84 + 50 * source.faceCount);
        await page.click('[data-action="keep"]');
        await waitPreview('none');
        assert.deepEqual(await model(), source);
        assert.equal(await page.evaluate(() =>
            window.gorewright.viewport.scene.getObjectByName('preview') ?? null), null);

        // A mistyped factor is said beside the fields and asks nothing of the service.
        await page.fill('[data-form="scale"] input[name="x"]', '0');
        await page.click('[data-form="scale"] button[type="submit"]');
        assert.match(await page.textContent('[data-role="preview-error"]'), /positive numbers/);
        assert.equal(await page.getAttribute('body', 'data-preview'), 'none');
    });

    it('"set real size" gives the typed height, and lengths follow the unit', async () => {
        await loadDome();
        await page.fill('[data-form="real-size"] input[name="height"]', '20');
        await page.selectOption('[data-form="real-size"] select[name="unit"]', 'cm');
        await page.click('[data-form="real-size"] button[type="submit"]');
        await waitPreview('shown');
        const extents = await previewExtents();
        assert.ok(Math.abs(extents[2] - 200) < 1e-3, `height ${extents[2]} mm`);

        // With work on the model, continuing asks first; refusing keeps everything.
        await page.evaluate(() => window.gorewright.workspace.replaceSelection(
            new Uint8Array(window.gorewright.workspace.faceCount).fill(1)));
        page.once('dialog', (dialog) => dialog.dismiss());
        await page.click('[data-action="continue"]');
        assert.equal((await model()).filename, 'dome.stl');
        page.once('dialog', (dialog) => dialog.accept());
        await page.click('[data-action="continue"]');
        await waitPreview('none');
        const scaled = await model();
        assert.equal(scaled.filename, 'dome-scaled-preview.stl');
        assert.ok(Math.abs(scaled.extents[2] - 200) < 1e-3);
        await page.waitForSelector('body[data-region-faces="0"]', { timeout: 5000 });

        await page.selectOption('#top-bar-units select', 'cm');
        assert.match(await page.textContent('#model-card [data-field="extents"]'), / cm$/);
        assert.match(await page.textContent('[data-field="current-height"]'), /200 cm/);
        await page.selectOption('#top-bar-units select', 'mm');
    });

    it('saves the region as a binary STL download, and through the desktop bridge', async () => {
        await loadDome();
        const selected = await page.evaluate(() => {
            const { workspace } = window.gorewright;
            const bits = new Uint8Array(workspace.faceCount);
            for (let f = 0; f < bits.length; f += 3) bits[f] = 1;
            workspace.replaceSelection(bits);
            return workspace.selectedCount;
        });
        const [download] = await Promise.all([
            page.waitForEvent('download'),
            page.click('[data-action="export-region-stl"]'),
        ]);
        assert.equal(download.suggestedFilename(), 'dome-region.stl');
        const chunks = [];
        for await (const chunk of await download.createReadStream()) chunks.push(chunk);
        const bytes = Buffer.concat(chunks);
        assert.equal(bytes.length, 84 + 50 * selected);
        assert.equal(bytes.readUInt32LE(80), selected);

        // A stand-in bridge: saved, cancelled (nothing said), failed (said).
        await page.evaluate(() => {
            window.bridgeCalls = [];
            const answers = [{ ok: true, path: '/tmp/x.stl' }, { ok: false, cancelled: true },
                { ok: false, error: 'Disk full' }];
            window.gorewrightDesktop = {
                save_binary_file: async (name, data) => {
                    window.bridgeCalls.push({ name, length: atob(data).length });
                    return JSON.stringify(answers.shift());
                },
            };
        });
        const errorsShown = () => page.locator('#messages .message.error').count();
        for (const [call, expectedErrors] of [[1, 0], [2, 0], [3, 1]]) {
            await page.click('[data-action="export-region-stl"]');
            await page.waitForFunction((n) => window.bridgeCalls.length === n, call);
            // The answer is handled in microtasks, all done before the next task.
            await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
            assert.equal(await errorsShown(), expectedErrors);
        }
        assert.match(await page.textContent('#messages .message.error'),
            /STL export failed[\s\S]*Disk full/);
        const calls = await page.evaluate(() => window.bridgeCalls);
        assert.deepEqual(calls[0], { name: 'dome-region.stl', length: 84 + 50 * selected });
    });

    it('logs the start-up steps to the bridge when there is one', async () => {
        await page.addInitScript(() => {
            window.startupLog = [];
            window.gorewrightDesktop = {
                log_client_startup: async (message) => {
                    window.startupLog.push(message);
                    return '{"ok":true}';
                },
            };
        });
        await page.reload();
        await page.waitForFunction(() => window.startupLog.includes('examples listed'));
        const log = await page.evaluate(() => window.startupLog);
        assert.deepEqual(log.slice(0, 3), ['page loaded', '3-D view ready', 'examples listed']);
        assert.deepEqual(consoleErrors, []);
    });
});
