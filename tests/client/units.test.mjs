import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Units } from '../../backend/static/js/Units.js';

test('lengths convert between millimetres, centimetres and inches', () => {
    const cases = [
        [1, 'in', 'mm', 25.4],
        [25.4, 'mm', 'in', 1],
        [12, 'cm', 'mm', 120],
        [5, 'mm', 'cm', 0.5],
        [2.54, 'cm', 'in', 1],
        [7, 'mm', 'mm', 7],
    ];
    for (const [value, from, to, expected] of cases) {
        assert.ok(Math.abs(Units.convert(value, from, to) - expected) < 1e-12,
            `${value} ${from} -> ${to}`);
    }
    assert.throws(() => Units.convert(1, 'ft', 'mm'), /Unknown length unit "ft"/);
    assert.ok(Units.all.every((unit) => Units.isUnit(unit)));
    assert.equal(Units.isUnit('toString'), false);
});

test('lengths and areas print with the unit symbol', () => {
    assert.equal(Units.length(12.5, 'cm'), '12.5 cm');
    assert.equal(Units.length(1234.5, 'mm'), '1,235 mm');
    assert.equal(Units.area(0.254, 'in'), '0.254 in²');
    assert.equal(Units.length(Number.NaN, 'mm'), '–');
    assert.equal(Units.area(Infinity, 'mm'), '–');
});

test('scale bar lengths are 1, 2 or 5 times a power of ten and fit the limit', () => {
    const cases = [
        [1, 1], [1.9, 1], [2, 2], [4.99, 2], [5, 5], [9.99, 5], [10, 10], [1000, 1000],
        [0.37, 0.2], [0.07, 0.05], [73, 50], [260, 200], [1e-3, 1e-3],
        [0, 0], [-4, 0], [Number.NaN, 0], [Infinity, 0],
    ];
    for (const [limit, expected] of cases) {
        const nice = Units.niceLength(limit);
        assert.ok(Math.abs(nice - expected) <= 1e-12 * Math.max(1, expected),
            `niceLength(${limit}) = ${nice}, expected ${expected}`);
    }
});
