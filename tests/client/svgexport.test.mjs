import assert from 'node:assert/strict';
import { test } from 'node:test';

import { patternFigures } from '../../backend/static/js/PatternView.Figures.js';
import { SvgExport } from '../../backend/static/js/export/SvgExport.js';

const point = ([x, y]) => ({ x, y });
const edge = (from, to) => ({ from: point(from), to: point(to) });

/** A flat square piece of side `side` model units with its four outline edges. */
function square(side, sourceX = 0) {
    const flat = [[0, 0], [side, 0], [side, side], [0, side]];
    return {
        triangles: [[flat[0], flat[1], flat[2]].map(point), [flat[0], flat[2], flat[3]].map(point)],
        edges: [0, 1, 2, 3].map((i) => edge(flat[i], flat[(i + 1) % 4])),
        cutEdges: [],
        vertexMap: flat.map(([x, y], i) => ({ source: [x + sourceX, y, 0], flat: point(flat[i]) })),
    };
}

const attribute = (svg, name) => new RegExp(`<svg[^>]* ${name}="([^"]+)"`).exec(svg)[1];
const numbers = (d) => d.match(/-?\d+(\.\d+)?/g).map(Number);

function extent(d) {
    const values = numbers(d);
    const xs = values.filter((_, i) => i % 2 === 0);
    const ys = values.filter((_, i) => i % 2 === 1);
    return [Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)];
}

test('a square piece prints at its true size in each unit', () => {
    // 50 model units: 50 mm, 50 cm or 50 in on paper; the sheet's size names its unit.
    const cases = [
        ['mm', 50, /mm$/],
        ['cm', 500, /mm$/],
        ['in', 1270, /in$/],
    ];
    for (const [unit, sideMm, sheetUnit] of cases) {
        const figures = patternFigures({ pieces: [{ answer: square(50), offset: [0, 0] }] });
        const svg = SvgExport.svg(figures, { unit });
        const [, , viewWidth, viewHeight] = attribute(svg, 'viewBox').split(' ').map(Number);
        const width = attribute(svg, 'width');
        assert.match(width, sheetUnit, unit);
        const perUnit = width.endsWith('in') ? 25.4 : 1;
        assert.ok(Math.abs(parseFloat(width) * perUnit - viewWidth) < 0.01, `${unit}: ${width}`);
        assert.ok(Math.abs(parseFloat(attribute(svg, 'height')) * perUnit - viewHeight) < 0.01);
        const paths = [...svg.matchAll(/<path class="cut"[^>]* d="([^"]+)"/g)];
        assert.equal(paths.length, 1, unit);
        assert.match(paths[0][1], /^M[^M]*Z$/, 'one closed outline');
        const [w, h] = extent(paths[0][1]);
        assert.ok(Math.abs(w - sideMm) < 1e-3 && Math.abs(h - sideMm) < 1e-3,
            `${unit}: ${w} × ${h}`);
    }
});

test('pieces keep their arrangement; seams, notches, labels, test box on their layers', () => {
    // Two squares sewn along the 3-D edge x = 10 (a seam), the second laid out 15 units
    // right and with a dart V cut into its bottom, as the unwrap names their edges.
    const kinds = (list) => list.map((kind, edge) => ({ edge, kind }));
    const a = square(10);
    a.piece = { darts: [], edgeKinds: kinds(['rim', 'seam', 'rim', 'rim']), warnings: [] };
    const b = square(10, 10);
    b.edges = b.edges.filter((e) => !(e.from.y === 0 && e.to.y === 0));
    const legs = [edge([0, 0], [4, 0]), edge([4, 0], [5, 3]), edge([5, 3], [6, 0]),
        edge([6, 0], [10, 0])];
    b.cutEdges = [legs[1], legs[2]];
    b.edges.push(...legs);
    b.piece = {
        darts: [{ dart: 0, tip: [5, 3], mouth: [[4, 0], [6, 0]], legs: [[4], [5]],
            legLengths: [Math.hypot(1, 3), Math.hypot(1, 3)], length3d: 3.2 }],
        edgeKinds: kinds(['rim', 'rim', 'seam', 'rim', 'dart', 'dart', 'rim']),
        warnings: [],
    };
    const figures = patternFigures({ pieces: [
        { answer: a, offset: [0, 0] },
        { answer: b, offset: [15, 0] },
    ] });
    const svg = SvgExport.svg(figures, { unit: 'mm', title: 'dome <1> & "co"' });
    const cuts = [...svg.matchAll(/<path class="cut" data-piece="(\d)" d="([^"]+)"/g)];
    assert.deepEqual(cuts.map((m) => m[1]), ['1', '2']);
    const left = Math.min(...numbers(cuts[1][2]).filter((_, i) => i % 2 === 0));
    assert.equal(left, 10 + 15, 'the second piece 15 mm right of the first (10 mm margin)');
    assert.equal(numbers(cuts[1][2]).length, 2 * 7, 'the V is part of the outline');
    assert.match(cuts[1][2], /Z$/);

    const layer = (id) => new RegExp(`<g id="${id}" inkscape:groupmode="layer"[^>]*>([^]*?)</g>`)
        .exec(svg)[1];
    assert.equal([...layer('seams').matchAll(/class="seam"/g)].length, 2, 'one seam per side');
    assert.match(layer('notches'),
        /<polyline class="notch" data-piece="2" points="29,20 30,17 31,20"/);
    assert.equal([...layer('labels').matchAll(/<text class="label"/g)].length, 2);
    assert.match(layer('test-box'), /class="test-outer"[^>]* width="101.6" height="50.8"/);
    assert.match(layer('test-box'), /class="test-inner"[^>]* width="100" height="50"/);
    assert.match(layer('test-box'), /print at 100 %, no fit-to-page/);
    assert.match(svg, /<title>dome &lt;1&gt; &amp; &quot;co&quot;<\/title>/);
});

test('no pattern still gives a sheet with the test box', () => {
    const svg = SvgExport.svg(null, { unit: 'in' });
    assert.doesNotMatch(svg, /class="cut"/);
    assert.match(svg, /class="test-inner"/);
    assert.match(attribute(svg, 'width'), /^\d+(\.\d+)?in$/);
    assert.equal(SvgExport.fileName('models/dome.stl'), 'dome-pattern.svg');
    assert.equal(SvgExport.fileName(''), 'pattern.svg');
});
