// The web client in a real browser against the real service: start page, example load,
// the model card, a drawn (not blank) model, upload errors with the service's detail, a
// dropped file, and no console errors on the way.
//
// The service and the browser come from ./harness.mjs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';

import { changedFraction, openAppForSuite, root } from './harness.mjs';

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

describe('web client', { timeout: 60_000 }, () => {
    let page;
    let consoleErrors;

    // The browser reports each refused upload; those refusals are what we provoke.
    const ignoreConsole = (message) => /status of 4\d\d/.test(message.text()) &&
        message.location().url.endsWith('/api/upload-stl');
    openAppForSuite((app) => ({ page, consoleErrors } = app), { ignoreConsole });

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
        assert.equal(card.extents, '164 × 164 × 44 mm');
        assert.equal(card.min, '(-82, -82, -22) mm');
        // The counts follow on the next frame.
        await page.waitForFunction(() => document.querySelector('#status-counts')
            .textContent === '11,520 faces', null, { timeout: 5000 }).catch(() => {});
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
