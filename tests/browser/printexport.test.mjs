// The Export section's print-ready pattern against the real service: the dome unwrapped with
// a dart; the seam report lists the dart's legs, and its length on the model once the seams
// are matched; "Print pattern (PDF)" downloads a PDF and "Pattern with allowance (SVG)" a
// true-size SVG; the paper follows the unit until chosen,
// the allowance keeps its width through a unit change and refuses what is not a length; an
// out-of-date pattern still exports, with a word; the choices go into the project; a flat
// 100 mm square's cutting line measures 120 mm with the default allowance; the desktop
// window's save dialog gets the bytes; no console errors on the way.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { clickAt, loadExample } from './drawing.mjs';
import { flatSquareStl, keepScreenshot, openAppForSuite } from './harness.mjs';

const section = '#panel-export .print-export';

describe('print-ready pattern export', { timeout: 180_000 }, () => {
    let page;
    let consoleErrors;

    openAppForSuite((app) => ({ page, consoleErrors } = app));

    /** The bytes of the download that `click` starts: { name, bytes }. */
    async function download(selector) {
        const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
        const chunks = [];
        for await (const chunk of await file.createReadStream()) chunks.push(chunk);
        return { name: file.suggestedFilename(), bytes: Buffer.concat(chunks) };
    }

    it('unwraps the dome with a dart, reports its seams and exports PDF and SVG', async () => {
        await page.waitForSelector(`${section} button[data-command="export-pdf"]`);
        for (const command of ['export-pdf', 'export-allowance-svg', 'seam-report']) {
            assert.equal(await page.isDisabled(`${section} [data-command="${command}"]`), true,
                `${command} waits for a pattern`);
        }
        assert.equal(await page.inputValue(`${section} select[name="paper"]`), 'a4');
        assert.equal(await page.inputValue(`${section} input[name="seam-allowance"]`), '10');

        await loadExample(page, 'dome.stl');
        await page.evaluate(() => {
            const { workspace } = window.gorewright;
            workspace.replaceSelection(new Uint8Array(workspace.faceCount).fill(1));
        });
        // A dart from the rim inwards, as the pattern test draws it.
        await page.keyboard.press('d');
        await page.waitForFunction(() => window.gorewright.tools.active === 'dart');
        await clickAt(page, [0, -55, 12]);
        await clickAt(page, [0, -40, 44]);
        await clickAt(page, [0, -28, 53]);
        await page.keyboard.press('Enter');
        await page.keyboard.press('Escape');
        // First as the plain Keep lengths makes it; with seams matched further down.
        const matchSeams = '#panel-cuts input[name="match-seams"]';
        await page.uncheck(matchSeams);
        await page.click('#panel-cuts button[data-command="unwrap"]');
        await page.waitForSelector('body[data-pattern-state="fresh"]');

        const requests = [];
        const listen = (request) => {
            if (request.url().endsWith('/api/export-pattern')) {
                requests.push(JSON.parse(request.postData()));
            }
        };
        page.on('request', listen);

        // The seam report: a row for the dart's two legs (on piece 1), straight from the
        // mouth on the rim to the tip and as long as the dart on the dome.
        await page.click(`${section} [data-command="seam-report"]`);
        await page.waitForSelector(`${section}[data-report-state="shown"]`);
        const rows = await page.$$eval(`${section} .seam-report-table tbody tr`, (trs) =>
            trs.map((tr) => ({ kind: tr.dataset.kind,
                pieces: tr.querySelector('[data-field="pieces"]').textContent,
                a: Number(tr.querySelector('[data-field="lengths"]').dataset.a),
                b: Number(tr.querySelector('[data-field="lengths"]').dataset.b),
                mismatch: tr.querySelector('[data-field="mismatch"]').textContent })));
        const darts = rows.filter((row) => row.kind === 'dart');
        assert.equal(darts.length, 1, JSON.stringify(rows));
        const [dart] = darts;
        assert.ok(dart.pieces === '1' && /^\d+\.\d+ %$/.test(dart.mismatch), JSON.stringify(dart));
        const legs = [dart.a, dart.b].sort((x, y) => x - y);
        const length3d = await page.evaluate(() =>
            window.gorewright.workspace.pattern.answer.pieces[0].darts[0].length3d);
        assert.ok(legs.every((leg) => Math.abs(leg / length3d - 1) < 0.02),
            `dart legs: ${legs} mm, the dart ${length3d} mm on the dome`);
        // The Pieces table shows the same one dart.
        assert.equal(await page.$$eval('#panel-pieces tr[data-field^="dart-legs"]',
            (trs) => trs.length), 1);
        const shown = await page.$eval(
            '#panel-pieces td[data-piece="1"][data-field="dart-legs-1"]', (td) => td.dataset);
        assert.deepEqual([Number(shown.a), Number(shown.b)].sort((x, y) => x - y)
            .map((leg, k) => Math.abs(leg - legs[k]) < 0.01), [true, true], JSON.stringify(shown));
        const head = await page.textContent(`${section} .seam-report-table thead`);
        assert.match(head, /Lengths \(mm\)/);
        assert.doesNotMatch(head, /Model/, 'no model lengths without matched seams');
        await page.locator(section).scrollIntoViewIfNeeded();
        await keepScreenshot(page, 'print-export-seam-report');

        const pdf = await download(`${section} [data-command="export-pdf"]`);
        assert.match(pdf.name, /\.pdf$/);
        assert.equal(pdf.bytes.subarray(0, 4).toString('latin1'), '%PDF');

        const svg = await download(`${section} [data-command="export-allowance-svg"]`);
        assert.match(svg.name, /\.svg$/);
        const width = /<svg[^>]*\swidth="([^"]+)"/.exec(svg.bytes.toString('utf8'))?.[1];
        assert.match(width ?? '', /^[\d.]+mm$/);

        page.off('request', listen);
        assert.equal(requests.length, 3);
        const [report, ...files] = requests;
        assert.deepEqual(requests.map((body) => body.format), ['report', 'pdf', 'svg']);
        for (const body of [report, ...files]) {
            assert.equal(body.patterns.length, 1);
            assert.ok(body.patterns[0].cutEdges.length >= 2, 'the unwrap answer as held');
            // With what the unwrap made of each piece, as it came.
            assert.equal(body.patterns[0].pieces.length, 1);
            assert.equal(body.patterns[0].pieces[0].darts.length, 1);
            assert.deepEqual([body.paper, body.unit, body.seamAllowance, body.title],
                ['a4', 'mm', 10, 'dome']);
        }

        // Unwrapped with its seams matched, the open report adds the dart's length on the
        // model in a "Model" column.
        await page.check(matchSeams);
        await page.waitForSelector('body[data-pattern-state="stale"]');
        await page.click('#panel-cuts button[data-command="unwrap"]');
        await page.waitForSelector('body[data-pattern-state="fresh"]');
        const model = await page.waitForSelector(
            `${section} tr[data-kind="dart"] td[data-field="model"]`);
        const matched = await page.evaluate(() =>
            window.gorewright.workspace.pattern.answer.pieces[0].darts[0].length3d);
        assert.ok(Math.abs(Number(await model.getAttribute('data-model')) - matched) < 1e-3,
            `${await model.getAttribute('data-model')} mm, the dart ${matched} mm on the dome`);
        assert.match(await page.textContent(`${section} .seam-report-table thead`), /Model/);
        await page.locator(section).scrollIntoViewIfNeeded();
        await keepScreenshot(page, 'print-export-seam-report-model');
        assert.deepEqual(consoleErrors, []);
    });

    it('keeps the allowance through a unit change and lets the paper follow the unit', async () => {
        const allowance = `${section} input[name="seam-allowance"]`;
        const paper = `${section} select[name="paper"]`;
        await page.selectOption('#top-bar-units select', 'in');
        assert.equal(await page.inputValue(allowance), '0.394');
        assert.equal(await page.inputValue(paper), 'letter', 'Letter for a model in inches');
        // The report follows the unit when it is open.
        await page.waitForSelector(`${section}[data-report-state="shown"]`);
        assert.match(await page.textContent(`${section} .seam-report-table thead`),
            /Lengths \(in\)/);

        // What is not a length is refused at the field, and nothing is sent.
        await page.fill(allowance, 'wide');
        await page.press(allowance, 'Tab');
        assert.match(await page.textContent(`${section} .field-error`),
            /Type the seam allowance in inches: a number of 0 or more/);
        let sent = 0;
        const count = (request) => {
            if (request.url().endsWith('/api/export-pattern')) sent += 1;
        };
        page.on('request', count);
        await page.click(`${section} [data-command="export-pdf"]`);
        assert.equal(await page.evaluate(() => document.activeElement.name), 'seam-allowance');
        page.off('request', count);
        assert.equal(sent, 0);

        // Papercraft: no allowance; a chosen paper stays when the unit changes back.
        await page.fill(allowance, '0');
        await page.press(allowance, 'Tab');
        assert.equal(await page.isHidden(`${section} .field-error`), true);
        await page.selectOption(paper, 'a4');
        await page.selectOption('#top-bar-units select', 'mm');
        assert.equal(await page.inputValue(paper), 'a4');
        assert.equal(await page.inputValue(allowance), '0');
        // The choices go into the project's workspace object.
        assert.deepEqual(await page.evaluate(() =>
            window.gorewright.projects.workspaceObject().print),
            { paper: 'a4', seamAllowanceMm: 0 });

        // An out-of-date pattern exports as shown, and says so.
        await page.evaluate(() => {
            const { workspace } = window.gorewright;
            const bits = workspace.selection.slice();
            bits[0] = 0;
            workspace.replaceSelection(bits);
        });
        await page.waitForSelector('body[data-pattern-state="stale"]');
        assert.match(await page.textContent(`${section} [data-field="print-hint"]`),
            /Out of date: exports the pattern as shown/);
        const [request] = await Promise.all([
            page.waitForRequest((r) => r.url().endsWith('/api/export-pattern')),
            download(`${section} [data-command="export-pdf"]`),
        ]);
        assert.equal(JSON.parse(request.postData()).seamAllowance, 0);
        assert.deepEqual(consoleErrors, []);
    });

    it('exports a flat 100 mm square with its default allowance at 120 mm', async () => {
        await page.setInputFiles('#file-input', { name: 'square.stl', mimeType: 'model/stl',
            buffer: flatSquareStl(100, 5) });
        await page.waitForFunction(() => document.body.dataset.modelState === 'shown' &&
            document.body.dataset.topology === 'ready' &&
            window.gorewright.workspace.model?.record.filename === 'square.stl');
        // A new model starts from the default choices.
        assert.equal(await page.inputValue(`${section} input[name="seam-allowance"]`), '10');
        await page.evaluate(() => {
            const { workspace } = window.gorewright;
            workspace.replaceSelection(new Uint8Array(workspace.faceCount).fill(1));
        });
        await page.click('#panel-cuts button[data-command="unwrap"]');
        await page.waitForSelector('body[data-pattern-state="fresh"]');
        const svg = await download(`${section} [data-command="export-allowance-svg"]`);
        const measured = await page.evaluate((text) => {
            const holder = document.createElement('div');
            holder.innerHTML = text.replace(/^<\?xml[^>]*>/, '');
            document.body.append(holder);
            const box = (selector) => {
                const { width, height } = holder.querySelector(selector).getBBox();
                return [width, height];
            };
            const root = holder.querySelector('svg');
            const result = { width: root.getAttribute('width'),
                viewWidth: root.viewBox.baseVal.width, cut: box('path.cut'),
                stitch: box('path.stitch') };
            holder.remove();
            return result;
        }, svg.bytes.toString('utf8'));
        assert.ok(Math.abs(parseFloat(measured.width) - measured.viewWidth) < 1e-6,
            'one viewBox unit is one millimetre');
        for (const [name, side] of [['cut', 120], ['stitch', 100]]) {
            for (const length of measured[name]) {
                assert.ok(Math.abs(length - side) < 0.05, `${name}: ${measured[name]}`);
            }
        }
        assert.deepEqual(consoleErrors, []);
    });

    it('saves through the desktop window\'s dialog, and shows its failure', async () => {
        await page.evaluate(() => {
            window.patternCalls = [];
            const answers = [{ ok: true, path: '/tmp/dome-pattern.pdf' },
                { ok: false, cancelled: true }, { ok: false, error: 'Disk full' }];
            window.gorewrightDesktop = {
                save_pattern_file: async (name, data) => {
                    window.patternCalls.push({ name, start: atob(data.slice(0, 8)) });
                    return JSON.stringify(answers.shift());
                },
            };
        });
        for (const calls of [1, 2, 3]) {
            await page.click(`${section} [data-command="export-pdf"]`);
            await page.waitForFunction((n) => window.patternCalls.length === n, calls);
        }
        const message = page.locator('.message.error', { hasText: 'PDF export failed' });
        await message.waitFor();
        assert.match(await message.textContent(), /Disk full/);
        const calls = await page.evaluate(() => {
            delete window.gorewrightDesktop;
            return window.patternCalls;
        });
        assert.equal(await page.locator('.message.error').count(), 1, 'a cancel says nothing');
        for (const call of calls) {
            assert.match(call.name, /\.pdf$/);
            assert.equal(call.start.slice(0, 4), '%PDF');
        }
        assert.deepEqual(consoleErrors, []);
    });
});
