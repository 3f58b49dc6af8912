// Unwrap to pattern drawn, in the real browser (software rendering): a generated spherical
// cap of about 200,000 faces is uploaded, selected whole and unwrapped through the page's own
// Unwrap command; the time runs from the command to the first frame of the flat view that
// shows the piece. The page's performance measures split the client's share (figures and
// stretch, canvas paths, one frame) from the rest (the requests, mostly the service).
//
//   GOREWRIGHT_BUILD_DIR=build-client node bench/client_pattern_bench.mjs \
//       [--rings 250] [--repeat 3]
import fs from 'node:fs';
import path from 'node:path';

import { openPage, startService } from '../tests/browser/harness.mjs';
import { writeCapStl } from './cap_stl.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
    const at = args.indexOf(`--${name}`);
    return at >= 0 ? Number(args[at + 1]) : fallback;
};
const rings = option('rings', 250);
const segments = Math.round(rings * 1.6);
const repeat = option('repeat', 3);

const { stlPath, faceCount } = writeCapStl({
    rings, segments, header: 'client pattern bench cap, units mm', folderPrefix: 'pattern-bench-',
});

const service = await startService();
const { browser, page } = await openPage(service.baseUrl);
try {
    await page.setInputFiles('#file-input', stlPath);
    await page.waitForSelector('body[data-model-state="shown"][data-topology="ready"]',
        { timeout: 120_000 });
    console.log(`cap of ${faceCount} faces, ${repeat} runs`);
    console.log('run\ttotal ms\tfigures ms\tpaths ms\tframe ms\tservice and rest ms');
    for (let run = 1; run <= repeat; run++) {
        const times = await page.evaluate(async (leftOut) => {
            const { workspace, hub } = window.gorewright;
            // One face fewer each run, so that no run reuses the last one's pattern.
            const selection = new Uint8Array(workspace.faceCount).fill(1);
            selection[leftOut] = 0;
            workspace.replaceSelection(selection);
            workspace.setPattern(null);
            const flatView = document.querySelector('#flat-view');
            const start = performance.now();
            const drawn = new Promise((resolve) => {
                const observer = new MutationObserver(() => {
                    if (flatView.dataset.pieces !== '0' &&
                        performance.getEntriesByName('pattern.draw').at(-1)?.startTime > start &&
                        document.querySelector('#flat-view canvas').width > 200) {
                        observer.disconnect();
                        resolve(performance.now());
                    }
                });
                observer.observe(flatView, { attributes: true, attributeFilter: ['data-frames'] });
            });
            hub.emit('command', { name: 'unwrap' });
            const end = await drawn;
            const last = (name) => performance.getEntriesByName(name).at(-1)?.duration ?? NaN;
            return { total: end - start, figures: last('pattern.figures'),
                paths: last('pattern.paths'), draw: last('pattern.draw') };
        }, run * 7919 % faceCount);
        const rest = times.total - times.figures - times.paths - times.draw;
        console.log([run, times.total, times.figures, times.paths, times.draw, rest]
            .map((v) => (typeof v === 'number' && !Number.isInteger(v) ? v.toFixed(0) : v))
            .join('\t'));
    }
    // Filling the triangles anew at a new zoom, plain and by stretch (best of 3 each).
    for (const stretch of [false, true]) {
        const fill = await page.evaluate(async (on) => {
            const flatView = document.querySelector('#flat-view');
            const canvas = flatView.querySelector('canvas');
            if ((flatView.dataset.stretchFill === 'on') !== on) {
                flatView.querySelector('button[data-command="stretch"]').click();
            }
            const filled = () => new Promise((resolve) => {
                const before = performance.getEntriesByName('pattern.fill').at(-1)?.startTime;
                const check = () => {
                    const entry = performance.getEntriesByName('pattern.fill').at(-1);
                    if (entry && entry.startTime !== before) resolve(entry.duration);
                    else requestAnimationFrame(check);
                };
                check();
            });
            const samples = [];
            for (let i = 0; i < 3; i++) {
                const box = canvas.getBoundingClientRect();
                canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: i % 2 ? 100 : -100,
                    clientX: box.left + box.width / 2, clientY: box.top + box.height / 2,
                    cancelable: true }));
                samples.push(await filled());
            }
            return Math.min(...samples);
        }, stretch);
        const kind = stretch ? 'by stretch' : 'plain';
        console.log(`fill at a new zoom, ${kind}: ${fill.toFixed(0)} ms`);
    }
} finally {
    await browser.close();
    await service.stop();
    fs.rmSync(path.dirname(stlPath), { recursive: true, force: true });
}
