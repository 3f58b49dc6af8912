// Projects and the SVG pattern export in a real browser against the real service, without
// the desktop bridge: a project saved with Ctrl+S (a download) and opened again after a
// reload brings back the region, the seam and three darts (two on one piece), the unit and
// the seam matching, and unwraps into the same darts; opening a project or
// loading a model over unsaved work asks first; the SVG of a flat square measures its true
// size in the chosen unit, and goes to the desktop bridge when there is one; a workspace of
// 5 MB (800 lines of 100 points) is saved and opened again whole.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { flatSquareStl, keepScreenshot, openAppForSuite } from './harness.mjs';

describe('projects and the SVG export in a plain browser', { timeout: 240_000 }, () => {
    let page;
    let consoleErrors;
    let tempDir;

    // The browser reports the refused open that is tested on purpose.
    const ignoreConsole = (message) => /status of 400/.test(message.text()) &&
        message.location().url.endsWith('/api/open-project');
    openAppForSuite((app) => ({ page, consoleErrors } = app), { ignoreConsole });

    before(async () => {
        tempDir = fs.mkdtempSync(path.join(os.tmpdir(), 'gorewright-projects-'));
    });

    after(async () => {
        if (tempDir) fs.rmSync(tempDir, { recursive: true, force: true });
    });

    const shown = (filename) => page.waitForFunction((name) =>
        document.body.dataset.modelState === 'shown' &&
        document.body.dataset.topology === 'ready' &&
        window.gorewright.workspace.model?.record.filename === name, filename);

    const state = () => page.evaluate(() => {
        const { workspace } = window.gorewright;
        return {
            modelId: workspace.model.record.model_id,
            selection: Array.from(workspace.selection),
            lines: workspace.lines,
            unit: workspace.unit,
            unitShown: document.querySelector('#top-bar-units select').value,
            material: workspace.material,
            materialShown: document.querySelector('#panel-cuts select[name="material"]').value,
            matchSeams: workspace.matchSeams,
            matchSeamsShown: document.querySelector('#panel-cuts input[name="match-seams"]')
                .checked,
            name: document.getElementById('document-name').textContent,
            dirty: !document.getElementById('document-dirty').hidden,
        };
    });

    const chooseUnit = (unit) => page.selectOption('#top-bar-units select', unit);

    it('saves a project and opens it again after a reload', async () => {
        await page.waitForSelector('button[data-example="dome.stl"]');
        await page.click('button[data-example="dome.stl"]');
        await shown('dome.stl');
        assert.equal((await state()).dirty, false, 'a model just loaded has nothing unsaved');

        // The upper half of the dome as the region, a seam and a dart on it, the unit cm.
        await page.evaluate(() => {
            const { workspace } = window.gorewright;
            const { positions, faceCount } = workspace.model;
            const bits = new Uint8Array(faceCount);
            const near = (target) => {
                let best = 0;
                let bestDistance = Infinity;
                for (let f = 0; f < faceCount; f++) {
                    const d = Math.hypot(...[0, 1, 2].map((a) => positions[9 * f + a] - target[a]));
                    if (d < bestDistance) [best, bestDistance] = [f, d];
                }
                return { position: [...positions.subarray(9 * best, 9 * best + 3)], face: best };
            };
            for (let f = 0; f < faceCount; f++) bits[f] = positions[9 * f + 2] > 20 ? 1 : 0;
            workspace.replaceSelection(bits);
            // The corner of the region's rim nearest to the target, with its face.
            const { faceNeighbours } = workspace.topology;
            const rim = (target) => {
                let best = null;
                for (let f = 0; f < faceCount; f++) {
                    if (!bits[f]) continue;
                    for (let k = 0; k < 3; k++) {
                        const across = faceNeighbours[3 * f + k];
                        if (across >= 0 && bits[across]) continue;
                        const at = 9 * f + 3 * k;
                        const d = Math.hypot(...[0, 1, 2].map((a) => positions[at + a] - target[a]));
                        if (!best || d < best.d) {
                            best = { d, position: [...positions.subarray(at, at + 3)], face: f };
                        }
                    }
                }
                return { position: best.position, face: best.face };
            };
            // The seam splits the half in two from rim to rim; one piece gets two darts from
            // its rim, the other one.
            workspace.setLines([
                { id: 'seam-a', kind: 'seam', points: [rim([-57, 0, 20]), near([0, 0, 60]),
                    rim([57, 0, 20])] },
                { id: 'dart-b', kind: 'dart', points: [rim([0, -57, 20]), near([0, -30, 50])] },
                { id: 'dart-c', kind: 'dart', points: [rim([-40, -40, 20]),
                    near([-21, -21, 50])] },
                { id: 'dart-d', kind: 'dart', points: [rim([0, 57, 20]), near([0, 30, 50])] },
            ]);
        });
        await chooseUnit('cm');
        await page.selectOption('#panel-cuts select[name="material"]', 'fleece');
        await page.uncheck('#panel-cuts input[name="match-seams"]');
        await page.evaluate(() => document.activeElement?.blur());
        await page.evaluate(() => {
            const { viewport } = window.gorewright;
            viewport.camera.position.set(150, -120, 90);
            viewport.controls.target.set(0, 0, 10);
            viewport.controls.update();
        });
        const saved = await state();
        assert.equal(saved.dirty, true, 'the unit change is unsaved');
        assert.equal(await page.title(), '• dome.stl · Gorewright');

        const download = page.waitForEvent('download');
        await page.keyboard.press('Control+s');
        const file = path.join(tempDir, (await download).suggestedFilename());
        await (await download).saveAs(file);
        assert.equal(path.basename(file), 'dome.gorewright');
        await page.waitForSelector('body[data-project-state="clean"]');
        assert.equal((await state()).name, 'dome.gorewright');
        assert.equal((await state()).dirty, false);

        await page.reload();
        await page.waitForSelector('button[data-example="dome.stl"]');
        await page.setInputFiles('#project-input', file);
        await shown('dome.stl');
        await page.waitForFunction(() => window.gorewright.workspace.lines.length === 4);
        const opened = await state();
        assert.notEqual(opened.modelId, saved.modelId, 'opened as a new model');
        assert.deepEqual(opened.selection, saved.selection);
        assert.deepEqual(opened.lines, saved.lines);
        assert.equal(opened.unit, 'cm');
        assert.equal(opened.unitShown, 'cm');
        assert.deepEqual(opened.material, { material: 'fleece', percent: 15 });
        assert.equal(opened.materialShown, 'fleece');
        assert.deepEqual([opened.matchSeams, opened.matchSeamsShown], [false, false]);
        assert.equal(opened.name, 'dome.gorewright');
        assert.equal(opened.dirty, false);
        const camera = await page.evaluate(() => {
            const { viewport } = window.gorewright;
            return [...viewport.camera.position.toArray(), ...viewport.controls.target.toArray()];
        });
        [150, -120, 90, 0, 0, 10].forEach((expected, i) =>
            assert.ok(Math.abs(camera[i] - expected) < 1e-6, `the camera as it was: ${camera}`));
        assert.equal(await page.evaluate(() => window.gorewright.history.canUndo), false,
            'the restored work is where undo starts');
        await keepScreenshot(page, 'project-reopened');

        // The reopened lines unwrap as drawn: three darts on two pieces.
        await page.keyboard.press('u');
        await page.waitForSelector('body[data-pattern-state="fresh"]');
        const darts = await page.evaluate(() => window.gorewright.workspace.pattern.pieces
            .map((piece) => piece.answer.piece.darts.map((dart) => dart.name).sort()));
        assert.deepEqual(darts.map((names) => names.length).sort(), [1, 2], JSON.stringify(darts));
        assert.deepEqual(darts.flat().sort(), ['Dart 1', 'Dart 2', 'Dart 3']);
        assert.equal(await page.$$eval('#panel-pieces tr[data-field^="dart-legs"]',
            (rows) => rows.length), 3);

        // Opening over unsaved work asks; declining keeps the work, accepting opens.
        await chooseUnit('in');
        assert.equal((await state()).dirty, true);
        const answers = [];
        const answer = (accept) => page.once('dialog', (dialog) => {
            answers.push(dialog.message());
            return accept ? dialog.accept() : dialog.dismiss();
        });
        answer(false);
        await page.setInputFiles('#project-input', file);
        await page.waitForFunction(() => document.body.dataset.busy === 'false');
        assert.equal((await state()).modelId, opened.modelId);
        assert.equal((await state()).unit, 'in');
        assert.equal(answers.length, 1);
        answer(true);
        await page.setInputFiles('#project-input', file);
        await page.waitForFunction(() => document.body.dataset.projectState !== 'dirty');
        await page.waitForFunction((id) =>
            window.gorewright.workspace.model.record.model_id !== id &&
            document.body.dataset.projectState === 'clean', opened.modelId);
        assert.equal((await state()).unit, 'cm');
        assert.equal(answers.length, 2);
        assert.match(answers[0], /dome\.gorewright has unsaved changes/);

        // A file that is no project is refused with the service's reason; the work stays.
        const current = await state();
        await page.setInputFiles('#project-input',
            { name: 'notes.gorewright', mimeType: 'text/plain', buffer: Buffer.from('hello') });
        await page.waitForSelector('.message.error');
        assert.match(await page.textContent('.message.error'),
            /Opening notes\.gorewright failed.*Could not open project: /s);
        assert.deepEqual(await state(), current);
        assert.equal(await page.evaluate(() => window.gorewright.projects.dirty), false);
        assert.deepEqual(consoleErrors, []);
    });

    it('exports a flat square at its true size in the chosen unit', async () => {
        // Loading another model over unsaved work asks first: declined, the work stays.
        await chooseUnit('mm');
        await page.waitForSelector('body[data-project-state="dirty"]');
        const kept = await state();
        const questions = [];
        const answer = (accept) => page.once('dialog', (dialog) => {
            questions.push(dialog.message());
            return accept ? dialog.accept() : dialog.dismiss();
        });
        answer(false);
        await page.click('button[data-example="dome.stl"]');
        await page.waitForFunction(() => document.body.dataset.busy === 'false');
        assert.deepEqual(await state(), kept);
        assert.match(questions[0],
            /^dome\.gorewright has unsaved changes\. Load dome\.stl and lose them\?$/);
        answer(true);
        await page.setInputFiles('#file-input', { name: 'square.stl', mimeType: 'model/stl',
            buffer: flatSquareStl(40, 4) });
        await shown('square.stl');
        assert.equal(questions.length, 2);
        assert.match(questions[1], /Load square\.stl and lose them\?$/);
        await page.evaluate(() => {
            const { workspace } = window.gorewright;
            workspace.replaceSelection(new Uint8Array(workspace.faceCount).fill(1));
        });
        await page.click('#panel-cuts button[data-command="unwrap"]');
        await page.waitForSelector('body[data-pattern-state="fresh"]');

        // 40 model units: 400 mm when a unit is a centimetre, 1016 mm when it is an inch.
        for (const [unit, sheetUnit, sideMm] of [['cm', 'mm', 400], ['in', 'in', 1016]]) {
            await chooseUnit(unit);
            const download = page.waitForEvent('download');
            await page.click('#panel-export button[data-command="export-svg"]');
            assert.equal((await download).suggestedFilename(), 'square-pattern.svg');
            const svg = fs.readFileSync(await (await download).path(), 'utf8');
            const measured = await page.evaluate((text) => {
                const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
                const root = doc.documentElement;
                const holder = document.createElement('div');
                holder.append(document.importNode(root, true));
                document.body.append(holder);
                const shownSvg = holder.querySelector('svg');
                const outlines = [...shownSvg.querySelectorAll('path.cut')];
                const box = outlines[0].getBBox();
                holder.remove();
                return { width: root.getAttribute('width'), height: root.getAttribute('height'),
                    viewBox: root.getAttribute('viewBox').split(' ').map(Number),
                    outlines: outlines.length, box: [box.width, box.height],
                    note: root.querySelector('.print-note')?.textContent };
            }, svg);
            const perUnit = sheetUnit === 'in' ? 25.4 : 1;
            assert.ok(measured.width.endsWith(sheetUnit), measured.width);
            assert.ok(Math.abs(parseFloat(measured.width) * perUnit - measured.viewBox[2]) < 0.01);
            assert.ok(Math.abs(parseFloat(measured.height) * perUnit - measured.viewBox[3]) < 0.01);
            assert.equal(measured.outlines, 1);
            for (const side of measured.box) {
                assert.ok(Math.abs(side - sideMm) < sideMm * 1e-3, `${unit}: ${measured.box}`);
            }
            assert.equal(measured.note, 'print at 100 %, no fit-to-page');
        }

        // In the desktop window the SVG goes to the bridge's save dialog as UTF-8 in base64; a
        // failure there is shown.
        await page.evaluate(() => {
            window.patternCalls = [];
            const answers = [{ ok: true, path: '/tmp/square-pattern.svg' },
                { ok: false, error: 'Disk full' }];
            window.gorewrightDesktop = {
                save_pattern_file: async (name, data) => {
                    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
                    window.patternCalls.push({ name, svg: new TextDecoder().decode(bytes) });
                    return JSON.stringify(answers.shift());
                },
            };
        });
        for (const calls of [1, 2]) {
            await page.click('#panel-export button[data-command="export-svg"]');
            await page.waitForFunction((n) => window.patternCalls.length === n, calls);
        }
        await page.waitForSelector('.message.error');
        assert.match(await page.textContent('.message.error'), /SVG export failed.*Disk full/s);
        const [saved] = await page.evaluate(() => {
            delete window.gorewrightDesktop;
            return window.patternCalls;
        });
        assert.equal(saved.name, 'square-pattern.svg');
        assert.match(saved.svg, /<svg[^>]* width="[\d.]+in"/);
        assert.ok(saved.svg.includes('square.stl · pattern'), 'non-ASCII text survives');

        // A project saved with an up-to-date pattern comes back unwrapped, here dropped onto
        // the view.
        const download = page.waitForEvent('download');
        await page.click('[data-command="save-project"]');
        const file = path.join(tempDir, (await download).suggestedFilename());
        await (await download).saveAs(file);
        assert.equal(path.basename(file), 'square.gorewright');
        const before = await page.evaluate(() => window.gorewright.workspace.model.record.model_id);
        const transfer = await page.evaluateHandle((bytes) => {
            const data = new DataTransfer();
            data.items.add(new File([new Uint8Array(bytes)], 'square.gorewright'));
            return data;
        }, [...fs.readFileSync(file)]);
        await page.dispatchEvent('#view', 'drop', { dataTransfer: transfer });
        await page.waitForFunction((id) =>
            window.gorewright.workspace.model.record.model_id !== id &&
            document.body.dataset.patternState === 'fresh', before);
        assert.equal(await page.getAttribute('#flat-view', 'data-pieces'), '1');
        assert.deepEqual(consoleErrors, []);

        // Leaving the page with unsaved work asks first (the browser shows the question when
        // the page cancels its beforeunload event).
        const leaving = () => page.evaluate(() => {
            const event = new Event('beforeunload', { cancelable: true });
            window.dispatchEvent(event);
            return event.defaultPrevented;
        });
        assert.equal(await leaving(), false, 'nothing unsaved: leave freely');
        await chooseUnit('mm');
        await page.waitForSelector('body[data-project-state="dirty"]');
        assert.equal(await leaving(), true);
    });

    // A 5 MB workspace used to be saved and then refused on open: its manifest was written
    // indented and came out several times larger than open read.
    it('saves a 5 MB workspace and opens it whole', async () => {
        // The work of the test before is left unsaved: leave it.
        const leave = (dialog) => dialog.type() === 'beforeunload' && dialog.accept();
        page.on('dialog', leave);
        await page.reload();
        page.off('dialog', leave);
        await page.waitForSelector('button[data-example="dome.stl"]');
        await page.click('button[data-example="dome.stl"]');
        await shown('dome.stl');
        const size = await page.evaluate(() => {
            const { workspace, projects } = window.gorewright;
            const { positions, faceCount } = workspace.model;
            const line = (id, kind, count, offset) => ({
                id, kind, points: Array.from({ length: count }, (_, k) => {
                    const face = (k * 7 + offset) % faceCount;
                    const at = 9 * face;
                    return { position: [positions[at] + k * 1e-7, positions[at + 1] + 1 / 3,
                        positions[at + 2] - 2 / 7], face };
                }),
            });
            workspace.setLines(Array.from({ length: 800 }, (_, k) =>
                line(`seam-${k}`, k % 2 ? 'seam' : 'dart', 100, k)));
            return JSON.stringify(projects.workspaceObject()).length;
        });
        assert.ok(size > 5e6 && size < 8e6, `a workspace of ${size} bytes`);
        const work = () => page.evaluate(() => {
            const { workspace } = window.gorewright;
            return { modelId: workspace.model.record.model_id, lines: JSON.stringify(workspace.lines) };
        });
        const saved = await work();

        const download = page.waitForEvent('download');
        await page.keyboard.press('Control+s');
        const file = path.join(tempDir, 'large-' + (await download).suggestedFilename());
        await (await download).saveAs(file);
        await page.waitForSelector('body[data-project-state="clean"]');

        await page.reload();
        await page.waitForSelector('button[data-example="dome.stl"]');
        await page.setInputFiles('#project-input', file);
        await shown('dome.stl');
        await page.waitForFunction(() => window.gorewright.workspace.lines.length === 800 &&
            document.body.dataset.projectState === 'clean', null, { timeout: 60_000 });
        const opened = await work();
        assert.notEqual(opened.modelId, saved.modelId);
        assert.ok(opened.lines === saved.lines, 'the lines came back whole');
        assert.deepEqual(consoleErrors, []);
    });
});
