// A new maker's first patterns, done as a maker does them: an example opened from the start
// page, the region chosen with a key or the patch tool, the camera orbited by a drag, lines
// clicked a couple of pixels inside the outline where a rim shows, then the pattern
// unwrapped. Four gores on the dome, by two crossing seams or four meeting at the pole,
// give four pieces; a seam from rim to rim over the
// pillow's top gives two; a dart down the sleeve's front slits the front only, so the back
// wall comes out of the flattening whole.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
    clickAt, dragToOrbit, drawnLines, insideOutline, loadExample, onScreen, pickTool,
    settledPieceCount, unwrap,
} from './drawing.mjs';
import { keepScreenshot, openAppForSuite, requestsWhile } from './harness.mjs';

describe('a new maker walks through the examples', { timeout: 180_000 }, () => {
    let page;
    let consoleErrors;

    openAppForSuite((app) => ({ page, consoleErrors } = app));

    /** Draws one seam: clicks at each page position or model point, then Enter. */
    async function drawSeam(points) {
        await pickTool(page, 's', 'seam');
        for (const point of points) await clickAt(page, point);
        await page.keyboard.press('Enter');
    }

    const onRim = (point, radius) => Math.abs(point[2]) < 1e-3 &&
        Math.abs(Math.hypot(point[0], point[1]) - radius) < 0.05;

    it('draws four gores on the dome: four pieces', async () => {
        await loadExample(page, 'dome.stl');
        await page.keyboard.press('Control+a');
        await page.waitForFunction(() => window.gorewright.workspace.selectedCount > 0);
        await dragToOrbit(page, 0, 600); // down to the top view: the rim is the outline
        const pole = [0, 0, 60];
        const rim = (x, y) => insideOutline(page, pole, [x, y, 0], 2);
        await drawSeam([await rim(-60, 0), pole, await rim(60, 0)]);
        assert.equal(await settledPieceCount(page), 2);
        // The second seam crosses the first at its pole point.
        await drawSeam([await rim(0, 60), pole, await rim(0, -60)]);
        assert.equal(await settledPieceCount(page), 4);
        const seams = await drawnLines(page);
        for (const seam of seams) {
            assert.ok(onRim(seam.points[0], 60) && onRim(seam.points[2], 60),
                JSON.stringify(seam.points));
        }
        assert.deepEqual(seams[1].points[1], seams[0].points[1], 'the seams meet at the pole');
        await keepScreenshot(page, 'walkthrough-dome-gores');
        const pieces = await unwrap(page);
        await keepScreenshot(page, 'walkthrough-dome-pattern');
        assert.equal(pieces.length, 4);
        // Four islands of one answer, each with the seams on its border.
        assert.ok(pieces.every((piece) => piece.islands === 4 && piece.cutEdges > 0));

        // Or four seams from the rim to one point near the pole, each ending on the first.
        await page.evaluate(() => window.gorewright.workspace.setLines([]));
        const top = await onScreen(page, pole);
        const counts = [];
        for (const [x, y] of [[-60, 0], [0, 60], [60, 0], [0, -60]]) {
            await drawSeam([await rim(x, y), { x: top.x + 3, y: top.y + 2 }]);
            counts.push(await settledPieceCount(page));
        }
        assert.deepEqual(counts, [1, 2, 3, 4]);
        const star = await drawnLines(page);
        assert.ok(star.every((seam) => seam.points[1].join() === star[0].points[1].join()));
        assert.equal((await unwrap(page)).length, 4);
        assert.deepEqual(consoleErrors, []);
    });

    it('splits the pillow top from rim to rim: two pieces', async () => {
        await loadExample(page, 'pillow.stl');
        await pickTool(page, 'c', 'connected');
        await clickAt(page, [0, 0, 26]);
        await page.waitForFunction(() => window.gorewright.workspace.selectedCount > 0 &&
            document.body.dataset.regionFaces === String(window.gorewright.workspace.selectedCount));
        const faces = Number(await page.getAttribute('body', 'data-region-faces'));
        assert.equal(faces, 64 * 44 * 2, 'the top panel up to the sewn rim');
        await dragToOrbit(page, 0, 600);
        const middle = [0, 0, 26];
        await drawSeam([await insideOutline(page, middle, [0, -55, 0], 2), middle,
            await insideOutline(page, middle, [0, 55, 0], 2)]);
        const [seam] = await drawnLines(page);
        assert.ok(Math.abs(seam.points[0][1] + 55) < 0.05 && seam.points[0][2] === 0 &&
            Math.abs(seam.points[2][1] - 55) < 0.05 && seam.points[2][2] === 0,
            `ends on the rim: ${JSON.stringify(seam.points)}`);
        assert.equal(await settledPieceCount(page), 2);
        await keepScreenshot(page, 'walkthrough-pillow-seam');
        const { result: pieces, requests } = await requestsWhile(page, () => unwrap(page));
        // The unwrap asks for the pattern only: the live tint's cut is not asked for again.
        assert.deepEqual(requests.map((request) => new URL(request.url()).pathname)
            .filter((pathname) => pathname.startsWith('/api/')), ['/api/unwrap-pattern']);
        await keepScreenshot(page, 'walkthrough-pillow-pattern');
        // Half the top each: the 3-D area each piece was cut from.
        const area = await page.evaluate(() => window.gorewright.workspace.region().area);
        assert.equal(pieces.length, 2);
        for (const piece of pieces) {
            assert.ok(Math.abs(piece.sourceArea / (area / 2) - 1) < 0.01,
                `${piece.sourceArea} of ${area}`);
        }
        assert.deepEqual(consoleErrors, []);
    });

    it('slits only the sleeve front with a dart: the back wall stays whole', async () => {
        await loadExample(page, 'sleeve.stl');
        await page.keyboard.press('Control+a');
        await page.waitForFunction(() => window.gorewright.workspace.selectedCount > 0);
        // Down the front, which faces the camera: the mouth near the armhole rim.
        const front = [0.9, -1.5].map((value) => value / Math.hypot(0.9, 1.5));
        const at = (radius, z) => [front[0] * radius, front[1] * radius, z];
        await pickTool(page, 'd', 'dart');
        for (const point of [at(46, 197), at(47, 170), at(48, 140)]) await clickAt(page, point);
        await page.keyboard.press('Enter');
        const [dart] = await drawnLines(page);
        assert.equal(dart.kind, 'dart');
        assert.equal(dart.points[0][2], 200, `the mouth on the armhole: ${dart.points[0]}`);
        await keepScreenshot(page, 'walkthrough-sleeve-dart');

        const pieces = await unwrap(page);
        await keepScreenshot(page, 'walkthrough-sleeve-pattern');
        assert.equal(pieces.length, 1);
        assert.ok(pieces[0].hasDart, 'the dart was sewn');
        const [a, b] = pieces[0].darts[0].legLengths;
        assert.ok(Math.abs(a - b) <= 1e-3 * Math.max(a, b), `equal legs: ${a}, ${b}`);
        // Each wall's faces as the pattern shows them: how many model faces of the wall,
        // how many flat triangles of it, and in how many pieces those hang together.
        const walls = await page.evaluate(async (frontAngle) => {
            const { Stretch } = await import('/static/js/Stretch.js');
            const { answer } = window.gorewright.workspace.pattern.pieces[0];
            const { positions, faceCount } = window.gorewright.workspace.model;
            const index = Stretch.flatPointIndex(answer.vertexMap);
            const azimuth = (x, y) => Math.atan2(y, x) * 180 / Math.PI;
            const inWall = (centre, facing) => centre[2] > 150 &&
                Math.abs(((azimuth(centre[0], centre[1]) - facing + 540) % 360) - 180) < 30;
            const wall = (facing) => {
                let modelFaces = 0;
                for (let f = 0; f < faceCount; f++) {
                    const c = [0, 1, 2].map((axis) => (positions[9 * f + axis] +
                        positions[9 * f + 3 + axis] + positions[9 * f + 6 + axis]) / 3);
                    if (inWall(c, facing)) modelFaces += 1;
                }
                const parent = new Map();
                const find = (key) => {
                    while (parent.has(key) && parent.get(key) !== key) key = parent.get(key);
                    return key;
                };
                const triangles = [];
                for (const triangle of answer.triangles) {
                    const found = triangle.map(({ x, y }) => index.find(x, y));
                    if (found.some((i) => i < 0)) continue;
                    const c = [0, 1, 2].map((axis) => found.reduce((sum, i) =>
                        sum + index.sources[3 * i + axis], 0) / 3);
                    if (!inWall(c, facing)) continue;
                    const keys = triangle.map(({ x, y }) => `${x},${y}`);
                    for (const key of keys) if (!parent.has(key)) parent.set(key, key);
                    for (const key of keys.slice(1)) parent.set(find(key), find(keys[0]));
                    triangles.push(keys[0]);
                }
                return { modelFaces, flatTriangles: triangles.length,
                    parts: new Set(triangles.map(find)).size };
            };
            return { front: wall(frontAngle), back: wall(frontAngle + 180) };
        }, Math.atan2(front[1], front[0]) * 180 / Math.PI);
        assert.deepEqual(walls.back, { modelFaces: walls.back.modelFaces,
            flatTriangles: walls.back.modelFaces, parts: 1 }, JSON.stringify(walls));
        assert.ok(walls.back.modelFaces > 100, JSON.stringify(walls));
        assert.ok(walls.front.flatTriangles < walls.front.modelFaces ||
            walls.front.parts > 1, `the front is slit: ${JSON.stringify(walls)}`);
        assert.deepEqual(consoleErrors, []);
    });
});
