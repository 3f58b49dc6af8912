// The web client in a real browser against the real service: start page, example load,
// the model card, a drawn (not blank) model, upload errors with the service's detail, a
// dropped file, and no console errors on the way.
//
// Runs build/gorewright-service (GOREWRIGHT_BUILD_DIR overrides the build folder) on a free
// loopback port with a temporary data folder, and Debian's chromium through playwright-core.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { chromium } from 'playwright-core';

const root = path.resolve(import.meta.dirname, '../..');
const buildDir = path.resolve(root, process.env.GOREWRIGHT_BUILD_DIR || 'build');
const serviceBinary = path.join(buildDir, 'gorewright-service');

const CHROMIUM_ARGS = [
    '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
];

// A closed tetrahedron as text STL, outward facing: 4 faces, watertight.
const TETRAHEDRON_STL = `solid tetra
facet normal 0 0 -1
 outer loop
  vertex 0 0 0
  vertex 0 10 0
  vertex 10 0 0
 endloop
endfacet
facet normal 0 -1 0
 outer loop
  vertex 0 0 0
  vertex 10 0 0
  vertex 0 0 10
 endloop
endfacet
facet normal -1 0 0
 outer loop
  vertex 0 0 0
  vertex 0 0 10
  vertex 0 10 0
 endloop
endfacet
facet normal 1 1 1
 outer loop
  vertex 10 0 0
  vertex 0 10 0
  vertex 0 0 10
 endloop
endfacet
endsolid tetra
`;

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

async function waitForHealth(baseUrl, service, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
        if (service.exitCode !== null) {
            throw new Error(`gorewright-service exited with ${service.exitCode}`);
        }
        try {
            const response = await fetch(`${baseUrl}/api/health`);
            if (response.ok) return;
        } catch {
            // not listening yet
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`gorewright-service did not answer within ${timeoutMs} ms`);
}

/**
 * Fraction of pixels that differ clearly between two PNG screenshots of the same size,
 * decoded by the page's own image decoder.
 */
function changedFraction(page, before, after) {
    return page.evaluate(async ([a, b]) => {
        const pixels = async (base64) => {
            const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
            const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
            const context = canvas.getContext('2d');
            context.drawImage(bitmap, 0, 0);
            return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
        };
        const [first, second] = await Promise.all([pixels(a), pixels(b)]);
        if (first.length !== second.length) return 1;
        let changed = 0;
        for (let i = 0; i < first.length; i += 4) {
            const difference = Math.abs(first[i] - second[i]) +
                Math.abs(first[i + 1] - second[i + 1]) + Math.abs(first[i + 2] - second[i + 2]);
            if (difference > 48) changed += 1;
        }
        return changed / (first.length / 4);
    }, [before.toString('base64'), after.toString('base64')]);
}

describe('web client', { timeout: 60_000 }, () => {
    let tempDir;
    let service;
    let browser;
    let page;
    let baseUrl;
    const consoleErrors = [];

    before(async () => {
        assert.ok(fs.existsSync(serviceBinary), `${serviceBinary} is missing: build it first`);
        tempDir = fs.mkdtempSync(path.join(os.tmpdir(), 'gorewright-browser-'));
        const port = await freePort();
        baseUrl = `http://127.0.0.1:${port}`;
        const log = fs.openSync(path.join(tempDir, 'service.out'), 'w');
        service = spawn(serviceBinary, ['--port', String(port)], {
            env: { ...process.env, GOREWRIGHT_DATA_DIR: path.join(tempDir, 'data') },
            stdio: ['ignore', log, log],
        });
        fs.closeSync(log);
        await waitForHealth(baseUrl, service, 10_000);

        browser = await chromium.launch({
            executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS,
        });
        page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
        page.on('pageerror', (error) => consoleErrors.push(`page error: ${error.message}`));
        page.on('console', (message) => {
            if (message.type() !== 'error') return;
            // The browser reports each refused upload; those refusals are what we provoke.
            const refusedUpload = /status of 4\d\d/.test(message.text()) &&
                message.location().url.endsWith('/api/upload-stl');
            if (!refusedUpload) consoleErrors.push(message.text());
        });
        await page.goto(baseUrl);
    });

    after(async () => {
        await browser?.close();
        if (service && service.exitCode === null) {
            const exited = new Promise((resolve) => service.once('exit', resolve));
            service.kill('SIGTERM');
            const timer = setTimeout(() => service.kill('SIGKILL'), 3000);
            await exited;
            clearTimeout(timer);
        }
        if (tempDir) fs.rmSync(tempDir, { recursive: true, force: true });
    });

    it('lists the installed examples and starts empty', async () => {
        const expected = fs.readdirSync(path.join(root, 'examples'))
            .filter((name) => name.toLowerCase().endsWith('.stl')).sort();
        await page.waitForSelector('button[data-example]');
        const listed = await page.$$eval('button[data-example]',
            (buttons) => buttons.map((button) => button.dataset.example));
        assert.deepEqual(listed, expected);
        assert.equal(await page.getAttribute('body', 'data-model-state'), 'empty');
        assert.equal(await page.isVisible('#model-card'), false);
    });

    it('loads an example, shows its record and draws it', async () => {
        const canvas = page.locator('canvas.view-canvas');
        const empty = await canvas.screenshot();

        await page.click('button[data-example="torus.stl"]');
        await page.waitForSelector('body[data-model-state="shown"][data-busy="false"]');

        const card = await page.$eval('#model-card', (element) => Object.fromEntries(
            [...element.querySelectorAll('[data-field]')]
                .map((field) => [field.dataset.field, field.textContent])));
        assert.equal(card.filename, 'torus.stl');
        assert.equal(card.face_count, '11,520');
        assert.match(card.is_watertight, /^Yes/);
        assert.equal(card.extents, '164 × 164 × 44');
        assert.equal(card.min, '(-82, -82, -22)');
        assert.equal(await page.textContent('#status-counts'), '11,520 faces');
        assert.equal(await page.textContent('#document-name'), 'torus.stl');

        const shown = await canvas.screenshot();
        const changed = await changedFraction(page, empty, shown);
        assert.ok(changed > 0.15, `only ${(changed * 100).toFixed(1)} % of the view changed`);
    });

    it('shows the service detail when an upload is refused, keeping the model', async () => {
        const cases = [
            ['broken.stl', 'this is not an STL file at all',
                /^(Could not read STL: .+|Uploaded file is not a valid STL mesh)$/],
            ['notes.txt', 'solid x\nendsolid x\n', /^Only STL files can be loaded$/],
            ['empty.stl', '', /^Uploaded STL is empty$/],
        ];
        const modelId = await page.getAttribute('body', 'data-model-id');
        for (const [name, content, detail] of cases) {
            await page.setInputFiles('#file-input',
                { name, mimeType: 'application/octet-stream', buffer: Buffer.from(content) });
            const message = page.locator('.message[data-kind="error"]');
            await message.waitFor();
            assert.equal(await message.locator('.message-title').textContent(),
                `Upload of ${name} failed`);
            assert.match(await message.locator('.message-detail').textContent(), detail, name);
            await message.getByRole('button', { name: 'Close' }).click();
            await message.waitFor({ state: 'detached' });
        }
        assert.equal(await page.getAttribute('body', 'data-model-id'), modelId);
        assert.equal(await page.getAttribute('body', 'data-model-state'), 'shown');
    });

    it('loads a file dropped onto the view', async () => {
        const previous = await page.getAttribute('body', 'data-model-id');
        const transfer = await page.evaluateHandle((text) => {
            const data = new DataTransfer();
            data.items.add(new File([text], 'tetra.stl', { type: 'model/stl' }));
            return data;
        }, TETRAHEDRON_STL);
        await page.dispatchEvent('#view', 'dragenter', { dataTransfer: transfer });
        assert.equal(await page.isVisible('#drop-overlay'), true);
        await page.dispatchEvent('#view', 'drop', { dataTransfer: transfer });
        await page.waitForFunction((id) => document.body.dataset.modelId !== id &&
            document.body.dataset.busy === 'false', previous);
        assert.equal(await page.isVisible('#drop-overlay'), false);
        assert.equal(await page.textContent('[data-field="filename"]'), 'tetra.stl');
        assert.equal(await page.textContent('[data-field="face_count"]'), '4');
        assert.match(await page.textContent('[data-field="is_watertight"]'), /^Yes/);
    });

    it('logged no console errors', () => {
        assert.deepEqual(consoleErrors, []);
    });
});
