import assert from 'node:assert/strict';
import { test } from 'node:test';

import { format } from '../../backend/static/js/format.js';

test('lengths get fewer decimals as they grow and never show -0', () => {
    const cases = [
        [240, '240'],
        [92.76, '92.8'],
        [12.5, '12.5'],
        [1.254, '1.25'],
        [0.12345, '0.123'],
        [1234.5, '1,235'],
        [-120, '-120'],
        [3.7e-15, '0'],
        [-0.0001, '0'],
        [-0, '0'],
        [Number.NaN, '–'],
        [Infinity, '–'],
        [undefined, '–'],
    ];
    for (const [value, expected] of cases) {
        assert.equal(format.length(value), expected, `format.length(${value})`);
    }
});

test('bounds print as extents and points; malformed ones as a dash', () => {
    assert.equal(format.extents([164, 164, 44.0]), '164 × 164 × 44');
    assert.equal(format.point([-82, -0.00001, 22.04]), '(-82, 0, 22)');
    assert.equal(format.extents([1, 2]), '–');
    assert.equal(format.extents(null), '–');
});

test('face counts are grouped and singular for one', () => {
    assert.equal(format.faces(11520), '11,520 faces');
    assert.equal(format.faces(1), '1 face');
    assert.equal(format.count(2.5), '–');
});
