// The screen index of projected segments: the grid finds exactly the segments a scan of all
// of them finds, clipped boxes included, and the perspective lift gives back the 3-D point
// that projects where asked.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
    ScreenIndex, closestOnScreenSegment, segmentFractionAt,
} from '../../backend/static/js/Lines.ScreenIndex.js';

/** A small deterministic generator, so a failure repeats. */
function random(seed) {
    let state = seed;
    return () => {
        state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
        return state / 2 ** 32;
    };
}

describe('ScreenIndex', () => {
    it('finds the same segments as a scan of all of them, nearest first', () => {
        const next = random(7);
        const size = { width: 400, height: 300 };
        // Short edges as a rim has, long ones, and some that reach off the canvas.
        const segments = Array.from({ length: 600 }, (_, i) => {
            const a = [next() * 600 - 100, next() * 500 - 100, 1];
            const reach = i % 10 === 0 ? 400 : 12;
            const b = [a[0] + (next() - 0.5) * reach, a[1] + (next() - 0.5) * reach, 1];
            return { a, b };
        });
        const index = new ScreenIndex(segments, { ...size, margin: 10, cellSize: 20 });
        for (let probe = 0; probe < 200; probe++) {
            const [x, y] = [next() * 400, next() * 300]; // the pointer is on the canvas
            const expected = segments
                .map(({ a, b }, i) => ({ index: i, ...closestOnScreenSegment(x, y, a, b) }))
                .filter((found) => found.distance <= 10)
                .sort((p, q) => p.distance - q.distance);
            const found = index.near(x, y, 10);
            assert.deepEqual(found.map((f) => f.index).sort(),
                expected.map((f) => f.index).sort(), `probe ${x}, ${y}`);
            for (let i = 1; i < found.length; i++) {
                assert.ok(found[i - 1].distance <= found[i].distance);
            }
        }
    });

    it('leaves out segments behind the camera and far off the canvas', () => {
        const segments = [
            { a: [50, 50, -1], b: [60, 50, 2] }, // one end behind the camera
            { a: [5000, 50, 1], b: [5010, 50, 1] },
            { a: [45, 55, 1], b: [55, 55, 1] },
        ];
        const index = new ScreenIndex(segments, { width: 100, height: 100, margin: 10,
            cellSize: 20 });
        assert.deepEqual(index.near(50, 52, 10).map((f) => f.index), [2]);
        assert.deepEqual(index.near(5005, 50, 10), []);
    });
});

describe('segmentFractionAt', () => {
    it('gives the 3-D point that projects at a fraction of the projected segment', () => {
        // A pinhole camera at the origin looking down -z, focal length 1: x_screen = x / w.
        const project = ([x, , z]) => ({ x: x / -z, w: -z });
        for (const [a, b] of [[[-1, 0, -2], [3, 0, -20]], [[2, 0, -1], [2.5, 0, -1.2]],
            [[0, 0, -5], [4, 0, -5]]]) {
            const [pa, pb] = [project(a), project(b)];
            for (const s of [0, 0.1, 0.5, 0.9, 1]) {
                const t = segmentFractionAt(s, pa.w, pb.w);
                const point = a.map((value, axis) => value + t * (b[axis] - value));
                const shown = pa.x + s * (pb.x - pa.x);
                assert.ok(Math.abs(project(point).x - shown) < 1e-12, `s ${s}: t ${t}`);
            }
        }
    });
});
