// Shared set-up for the browser tests: the real service on a free loopback port with a
// temporary data folder, Debian's chromium through playwright-core, screenshots kept as
// artefacts under the build folder, and a pixel comparison for "something was drawn".
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';

import { chromium } from 'playwright-core';

export const root = path.resolve(import.meta.dirname, '../..');
export const buildDir = path.resolve(root, process.env.GOREWRIGHT_BUILD_DIR || 'build');
export const serviceBinary = path.join(buildDir, 'gorewright-service');
export const artefactDir = path.join(buildDir, 'browser-artefacts');

export const CHROMIUM_ARGS = [
    '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
];

export function freePort() {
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
 * Starts the service with a fresh data folder and `env` added to its environment. Resolves
 * to { baseUrl, dataDir, stop }.
 */
export async function startService({ env = {} } = {}) {
    assert.ok(fs.existsSync(serviceBinary), `${serviceBinary} is missing: build it first`);
    const tempDir = fs.mkdtempSync(path.join(os.tmpdir(), 'gorewright-browser-'));
    const port = await freePort();
    const baseUrl = `http://127.0.0.1:${port}`;
    const dataDir = path.join(tempDir, 'data');
    const log = fs.openSync(path.join(tempDir, 'service.out'), 'w');
    const service = spawn(serviceBinary, ['--port', String(port)], {
        env: { ...process.env, ...env, GOREWRIGHT_DATA_DIR: dataDir },
        stdio: ['ignore', log, log],
    });
    fs.closeSync(log);
    await waitForHealth(baseUrl, service, 10_000);

    async function stop() {
        if (service.exitCode === null) {
            const exited = new Promise((resolve) => service.once('exit', resolve));
            service.kill('SIGTERM');
            const timer = setTimeout(() => service.kill('SIGKILL'), 3000);
            await exited;
            clearTimeout(timer);
        }
        fs.rmSync(tempDir, { recursive: true, force: true });
    }
    return { baseUrl, dataDir, stop };
}

/**
 * Launches chromium and opens one page of 1280 × 860 at `url`. Console errors and page
 * errors are collected in `consoleErrors`; `ignoreConsole(message)` may excuse the ones a
 * test provokes on purpose.
 */
export async function openPage(url, { ignoreConsole = () => false } = {}) {
    const browser = await chromium.launch({
        executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS,
    });
    const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
    // Replacing unsaved work asks first; a test that does not answer the question itself
    // (with its own "dialog" listener) goes on as a user who agrees would.
    page.on('dialog', (dialog) => {
        if (page.listenerCount('dialog') > 1) return;
        if (/has unsaved changes\./.test(dialog.message())) dialog.accept();
        else dialog.dismiss();
    });
    const consoleErrors = [];
    page.on('pageerror', (error) => consoleErrors.push(`page error: ${error.message}`));
    page.on('console', (message) => {
        if (message.type() === 'error' && !ignoreConsole(message)) {
            consoleErrors.push(message.text());
        }
    });
    await page.goto(url);
    return { browser, page, consoleErrors };
}

/** Runs `action` and resolves to { result, requests }: the requests the page sent meanwhile. */
export async function requestsWhile(page, action) {
    const requests = [];
    const listen = (request) => requests.push(request);
    page.on('request', listen);
    try {
        return { result: await action(), requests };
    } finally {
        page.off('request', listen);
    }
}

/**
 * The service and a page on it for the enclosing describe(): before its tests, starts the
 * service (with `env`, or what `env()` then returns) and opens the page (`ignoreConsole` as
 * for openPage), handing { service, page, consoleErrors } to `take`; after them, closes the
 * browser and stops the service. Hooks the suite adds afterwards run after these.
 */
export function openAppForSuite(take, { env = {}, ignoreConsole } = {}) {
    let service = null;
    let browser = null;
    before(async () => {
        service = await startService({ env: typeof env === 'function' ? env() : env });
        const opened = await openPage(service.baseUrl, { ignoreConsole });
        browser = opened.browser;
        take({ service, page: opened.page, consoleErrors: opened.consoleErrors });
    });
    after(async () => {
        await browser?.close();
        await service?.stop();
    });
}

/** Saves a screenshot of the page as build/browser-artefacts/{name}.png. */
export async function keepScreenshot(page, name) {
    fs.mkdirSync(artefactDir, { recursive: true });
    await page.screenshot({ path: path.join(artefactDir, `${name}.png`) });
}

/**
 * Fraction of pixels that differ clearly between two PNG screenshots of the same size,
 * decoded by the page's own image decoder.
 */
export function changedFraction(page, before, after) {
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

/** A binary STL of the square [0, side]² in the plane z = 0, `cells` × `cells` quads. */
export function flatSquareStl(side, cells) {
    const triangles = [];
    const step = side / cells;
    for (let i = 0; i < cells; i++) {
        for (let j = 0; j < cells; j++) {
            const [x0, y0, x1, y1] = [i * step, j * step, (i + 1) * step, (j + 1) * step];
            triangles.push([[x0, y0], [x1, y0], [x1, y1]], [[x0, y0], [x1, y1], [x0, y1]]);
        }
    }
    const bytes = Buffer.alloc(84 + 50 * triangles.length);
    bytes.writeUInt32LE(triangles.length, 80);
    triangles.forEach((corners, t) => {
        const at = 84 + 50 * t;
        bytes.writeFloatLE(1, at + 8); // normal +z
        corners.forEach(([x, y], k) => {
            bytes.writeFloatLE(x, at + 12 + 12 * k);
            bytes.writeFloatLE(y, at + 16 + 12 * k);
            bytes.writeFloatLE(0, at + 20 + 12 * k);
        });
    });
    return bytes;
}
