// Region selection on a 1,000,000-face model in the real browser (software rendering): a
// generated spherical cap is uploaded through the page; the page's performance measures give
// parse, first frame, topology (worker) and ray tree; then brush dabs are sent as pointer
// events on the canvas (each timed from dispatch to the end of its handlers), frames are
// timed until the GPU has drawn them (changed colour spans, the whole colour buffer,
// nothing uploaded), a lasso is timed, and the region is extracted whole and as a part.
//
//   GOREWRIGHT_BUILD_DIR=build-client node bench/client_selection_bench.mjs [--rings 559] [--dabs 40]
import fs from 'node:fs';
import path from 'node:path';

import { openPage, startService } from '../tests/browser/harness.mjs';
import { writeCapStl } from './cap_stl.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
    const at = args.indexOf(`--${name}`);
    return at >= 0 ? Number(args[at + 1]) : fallback;
};
const rings = option('rings', 559);
const segments = Math.round(rings * 1.6);
const dabs = option('dabs', 40);

const { stlPath, faceCount } = writeCapStl({
    rings, segments, header: 'client selection bench cap, units mm', folderPrefix: 'selection-bench-',
});

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
};
const ms = (value) => `${value.toFixed(1)} ms`;

const service = await startService();
const { browser, page, consoleErrors } = await openPage(service.baseUrl);
try {
    await page.waitForSelector('button[data-example]');
    // When each step of the load reached the page, and the main thread's long tasks.
    await page.evaluate(() => {
        window.benchTimeline = [];
        const note = (name) => window.benchTimeline.push([name, performance.now()]);
        for (const name of ['model-changed', 'model', 'topology-ready', 'picking-ready']) {
            window.gorewright.hub.on(name, () => note(name));
        }
        window.benchLongTasks = [];
        new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) {
                window.benchLongTasks.push([entry.startTime, entry.duration]);
            }
        }).observe({ type: 'longtask', buffered: true });
        note('upload');
    });
    const started = Date.now();
    await page.setInputFiles('#file-input', stlPath);
    await page.waitForSelector('body[data-model-state="shown"][data-busy="false"]',
        { timeout: 300_000 });
    const shownAfter = Date.now() - started;
    await page.waitForSelector('body[data-topology="ready"][data-picking="ready"]',
        { timeout: 300_000 });
    const readyAfter = Date.now() - started;
    const measures = await page.evaluate(() => Object.fromEntries(
        performance.getEntriesByType('measure').filter((m) => m.name.startsWith('model: '))
            .map((m) => [m.name, m.duration])));

    // Brush dabs: a stroke across the cap's top, one pointer event per dab.
    let phase = Date.now();
    const brush = await page.evaluate(async (count) => {
        const { viewport, tools, history } = window.gorewright;
        tools.activate('brush');
        const canvas = viewport.canvas;
        const rect = canvas.getBoundingClientRect();
        const at = (t) => ({
            clientX: rect.left + rect.width * (0.4 + 0.2 * t),
            clientY: rect.top + rect.height * 0.45,
            bubbles: true, pointerId: 1, button: 0, buttons: 1, isPrimary: true,
        });
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        // finish() waits until the (software) GPU has drawn, so frames are timed whole.
        const gl = viewport.renderer.getContext();
        const drawn = () => {
            const start = performance.now();
            viewport.renderNow();
            gl.finish();
            return performance.now() - start;
        };
        canvas.dispatchEvent(new PointerEvent('pointerdown', at(0)));
        await frame();
        gl.finish();
        const handler = [];
        for (let i = 1; i < count; i++) {
            const start = performance.now();
            canvas.dispatchEvent(new PointerEvent('pointermove', at(i / count)));
            handler.push(performance.now() - start);
        }
        drawn();
        canvas.dispatchEvent(new PointerEvent('pointermove', at(1)));
        const spanFrame = drawn(); // the last dab's colours go up as changed spans
        let start = performance.now();
        canvas.dispatchEvent(new PointerEvent('pointerup', { ...at(1), buttons: 0 }));
        const strokeEnd = performance.now() - start;
        drawn();
        viewport.updateFaces(null);
        const wholeUpload = drawn(); // the same frame with the whole colour buffer sent
        const plainFrame = drawn();
        return {
            handler, spanFrame, strokeEnd, wholeUpload, plainFrame,
            faces: window.gorewright.workspace.selectedCount, steps: history.canUndo,
        };
    }, dabs);
    const brushPhase = Date.now() - phase;
    phase = Date.now();

    // A lasso round the middle of the view: the off-screen face-id render and the loop test.
    const lasso = await page.evaluate(async () => {
        const { Lasso } = await import('/static/js/Selection.Lasso.js');
        const { viewport, workspace } = window.gorewright;
        const size = viewport.canvas.getBoundingClientRect();
        const loop = [[0.3, 0.3], [0.7, 0.3], [0.7, 0.7], [0.3, 0.7]]
            .map(([x, y]) => [x * size.width, y * size.height]);
        let start = performance.now();
        const shown = viewport.faceIdsOnScreen();
        const render = performance.now() - start;
        start = performance.now();
        const faces = Lasso.facesInLoop(workspace.model.positions, loop, viewport.camera, size,
            shown).length;
        return { render, test: performance.now() - start, faces };
    });

    const regions = await page.evaluate(() => {
        const { workspace, hub } = window.gorewright;
        const time = (action) => {
            const start = performance.now();
            const result = action();
            return [performance.now() - start, result];
        };
        const brushed = workspace.selectedCount;
        const [part] = time(() => workspace.region());
        hub.emit('command', { name: 'grow' });
        for (let i = 0; i < 30; i++) hub.emit('command', { name: 'grow' });
        const [growRing] = time(() => hub.emit('command', { name: 'grow' }));
        const grown = workspace.selectedCount;
        const [grownRegion] = time(() => workspace.region());
        hub.emit('command', { name: 'select-all' });
        const [whole, region] = time(() => workspace.region());
        return { brushed, part, growRing, grown, grownRegion, whole, rims: region.rims };
    });
    const regionPhase = Date.now() - phase;
    console.log(`phases: brush ${brushPhase} ms, regions ${regionPhase} ms`);

    console.log(`model: ${faceCount.toLocaleString('en-US')} faces, ` +
        `${(buffer.length / 1e6).toFixed(1)} MB binary STL`);
    console.log(`upload to first frame (page shown): ${shownAfter} ms; ` +
        `to topology and ray tree ready: ${readyAfter} ms`);
    for (const [name, duration] of Object.entries(measures)) console.log(`  ${name}: ${ms(duration)}`);
    const { timeline, longTasks } = await page.evaluate(() => ({
        timeline: window.benchTimeline, longTasks: window.benchLongTasks,
    }));
    const origin = timeline[0][1];
    console.log(`  events after the upload started: ${timeline.slice(1)
        .map(([name, at]) => `${name} ${ms(at - origin)}`).join(', ')}`);
    console.log(`  main-thread tasks over 200 ms: ${longTasks.filter(([, d]) => d > 200)
        .map(([at, d]) => `${ms(d)} at ${ms(at - origin)}`).join(', ')}`);
    console.log(`brush: ${dabs} dabs, ${brush.faces.toLocaleString('en-US')} faces painted`);
    console.log(`  dab handler (pick, sphere query, bits, colours): median ${ms(median(brush.handler))}, ` +
        `max ${ms(Math.max(...brush.handler))}`);
    console.log(`  frame drawn after a dab (changed spans uploaded): ${ms(brush.spanFrame)}; ` +
        `with the whole colour buffer uploaded: ${ms(brush.wholeUpload)}; ` +
        `with nothing uploaded: ${ms(brush.plainFrame)}`);
    console.log(`  stroke end (undo step): ${ms(brush.strokeEnd)}`);
    console.log(`lasso (middle of the view, ${lasso.faces.toLocaleString('en-US')} faces): ` +
        `face-id render and read ${ms(lasso.render)}, loop test ${ms(lasso.test)}`);
    console.log(`region extraction: brushed ${regions.brushed.toLocaleString('en-US')} faces ` +
        `${ms(regions.part)}; grown to ${regions.grown.toLocaleString('en-US')} faces ` +
        `${ms(regions.grownRegion)} (one ring ${ms(regions.growRing)}); whole model ` +
        `${ms(regions.whole)} (${regions.rims} rim)`);
    if (consoleErrors.length) console.log('console errors:', consoleErrors);
} finally {
    await browser.close();
    await service.stop();
    fs.rmSync(path.dirname(stlPath), { recursive: true, force: true });
}
