import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createEventHub, EVENTS } from '../../backend/static/js/events.js';
import { History } from '../../backend/static/js/History.js';
import { lineGeometry } from '../../backend/static/js/Lines.Geometry.js';
import { Lines } from '../../backend/static/js/Lines.js';
import { buildTopology } from '../../backend/static/js/Topology.js';
import { Workspace } from '../../backend/static/js/Workspace.js';

// A flat 2 × 1 strip of unit squares as an STL soup, four faces:
//   (0,1) ── (1,1) ── (2,1)
//     │ 1 ╲ 0 │ 3 ╲ 2 │
//   (0,0) ── (1,0) ── (2,0)
function strip() {
    const faces = [];
    for (let i = 0; i < 2; i++) {
        faces.push([[i, 0, 0], [i + 1, 0, 0], [i + 1, 1, 0]]);
        faces.push([[i, 0, 0], [i + 1, 1, 0], [i, 1, 0]]);
    }
    return Float32Array.from(faces.flat(2));
}

describe('line geometry', () => {
    const positions = strip();
    const topology = buildTopology(positions);

    test('the rim runs around the selected faces only', () => {
        const all = lineGeometry.rimSegments(positions, Uint8Array.of(1, 1, 1, 1), topology);
        const length = (segments) => segments.reduce((sum, { a, b }) =>
            sum + Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 0);
        assert.equal(all.length, 6);
        assert.equal(length(all), 6);
        // The left square alone: its shared side with the right square becomes rim.
        const left = lineGeometry.rimSegments(positions, Uint8Array.of(1, 1, 0, 0), topology);
        assert.equal(left.length, 4);
        assert.equal(length(left), 4);
        assert.ok(left.every(({ face }) => face === 0 || face === 1));
    });

    test('a seam reaches when both ends touch the rim or another seam', () => {
        const rims = lineGeometry.rimSegments(positions, Uint8Array.of(1, 1, 1, 1), topology);
        const across = [[1, 0, 0], [1, 0.5, 0], [1, 1, 0]];
        const cases = [
            ['rim to rim', across, [], true],
            ['one end inside', [[1, 0, 0], [1, 0.5, 0]], [], false],
            ['ends within the tolerance', [[1, 0.0005, 0], [1, 0.9995, 0]], [], true],
            ['one point', [[1, 0, 0]], [], false],
            ['rim to another seam', [[0.5, 0, 0], [0.5, 0.5, 0]],
                [[[0, 0.5, 0], [1.5, 0.5, 0]]], true],
            ['inside to inside', [[0.5, 0.2, 0], [0.5, 0.8, 0]], [across], false],
            ['a loop inside', [[0.2, 0.2, 0], [0.8, 0.2, 0], [0.5, 0.8, 0], [0.2, 0.2, 0]],
                [], true],
        ];
        for (const [name, seam, others, expected] of cases) {
            assert.equal(lineGeometry.reachesBothEnds(seam, rims, others, 1e-3), expected, name);
        }
    });

    test('seam ends are pushed out along their end segments', () => {
        const pushed = lineGeometry.extendEnds([[0, 0, 0], [0, 2, 0], [3, 2, 0]], 0.5);
        assert.deepEqual(pushed, [[0, -0.5, 0], [0, 2, 0], [3.5, 2, 0]]);
        assert.deepEqual(lineGeometry.extendEnds([[1, 1, 1], [1, 1, 1]], 0.5),
            [[1, 1, 1], [1, 1, 1]]);
        const loop = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 0]];
        assert.deepEqual(lineGeometry.extendEnds(loop, 0.5), loop);
    });

    test('a dart wedge is 0.38 of its length wide, across its first leg', () => {
        const [a, tip, b] = lineGeometry.dartWedge([[0, 0, 0], [0, 3, 0], [0, 5, 0]], [0, 0, 1]);
        assert.deepEqual(tip, [0, 5, 0]);
        assert.ok(Math.abs(Math.hypot(a[0] - b[0], a[1] - b[1]) - 0.38 * 5) < 1e-12);
        assert.deepEqual([a[1], b[1], a[2], b[2]], [0, 0, 0, 0]);
        assert.equal(a[0], -b[0]);
        assert.equal(lineGeometry.dartWedge([[0, 0, 0]], [0, 0, 1]), null);
    });
});

describe('line edits', () => {
    function setUp() {
        const hub = createEventHub();
        const history = new History(hub);
        const workspace = new Workspace(hub);
        let changes = 0;
        hub.on(EVENTS.linesChanged, () => changes++);
        return {
            workspace, history, lines: new Lines({ workspace, history }),
            changes: () => changes,
        };
    }
    const at = (x, y) => ({ position: [x, y, 0], face: 0 });
    const positions = (line) => line.points.map((p) => p.position);

    test('each edit is one undo step; a whole drag is one', () => {
        const { workspace, history, lines, changes } = setUp();
        const id = lines.start('seam', at(0, 0));
        lines.appendPoint(id, at(1, 0));
        const before = workspace.lines;
        lines.previewMove(id, 1, at(1, 1));
        lines.previewMove(id, 1, at(1, 2));
        assert.equal(history.canUndo && history.undoLabel, 'Add point');
        lines.commitMoves(before);
        assert.deepEqual(positions(workspace.lines[0]), [[0, 0, 0], [1, 2, 0]]);
        assert.equal(changes(), 5);

        history.undo(); // the whole drag
        assert.deepEqual(positions(workspace.lines[0]), [[0, 0, 0], [1, 0, 0]]);
        history.undo();
        assert.deepEqual(positions(workspace.lines[0]), [[0, 0, 0]]);
        history.undo();
        assert.deepEqual(workspace.lines, []);
        history.redo();
        history.redo();
        history.redo();
        assert.deepEqual(positions(workspace.lines[0]), [[0, 0, 0], [1, 2, 0]]);
    });

    test('a drag that moved nothing records nothing', () => {
        const { workspace, history, lines } = setUp();
        lines.add('dart', [at(0, 0), at(1, 0)]);
        lines.commitMoves(workspace.lines);
        assert.equal(history.undoLabel, 'Add dart');
    });

    test('deleting the last point removes the line; the stored lines are never shared', () => {
        const { workspace, history, lines } = setUp();
        const point = at(3, 4);
        const id = lines.start('dart', point);
        point.position[0] = 99; // the caller's object changes later
        assert.deepEqual(positions(workspace.lines[0]), [[3, 4, 0]]);
        lines.dropLastPoint(id);
        assert.deepEqual(workspace.lines, []);
        history.undo();
        assert.equal(workspace.lines[0].id, id);
        lines.deleteLine(id);
        assert.deepEqual(workspace.lines, []);
    });
});
