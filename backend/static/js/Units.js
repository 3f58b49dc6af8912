import { format } from './format.js';

const MILLIMETRES = { mm: 1, cm: 10, in: 25.4 };
const NAMES = { mm: 'millimetres', cm: 'centimetres', in: 'inches' };

/**
 * Lengths and areas in the model's unit. STL files carry no unit, so the user says what one
 * model unit is ('mm', 'cm' or 'in'); pattern coordinates are in that unit, and figures are
 * shown in it with its symbol.
 */
export const Units = {
    /** The units offered, in menu order. */
    all: Object.freeze(['mm', 'cm', 'in']),

    /** The unit a model has until the user says otherwise. */
    fallback: 'mm',

    /** True for 'mm', 'cm' and 'in'. */
    isUnit(unit) {
        return Object.hasOwn(MILLIMETRES, unit);
    },

    /** 'in' -> "inches" */
    name(unit) {
        return NAMES[unit] ?? unit;
    },

    /** A length converted between units: convert(1, 'in', 'mm') -> 25.4 */
    convert(value, from, to) {
        return (value * unitOrThrow(from)) / unitOrThrow(to);
    },

    /** 12.5, 'cm' -> "12.5 cm"; non-finite values print as a dash */
    length(value, unit) {
        if (!Number.isFinite(value)) return '–';
        return `${format.length(value)} ${unit}`;
    },

    /** 12.5, 'cm' -> "12.5 cm²" (the value is already a squared length) */
    area(value, unit) {
        if (!Number.isFinite(value)) return '–';
        return `${format.length(value)} ${unit}²`;
    },

    /**
     * The largest "round" length (1, 2 or 5 times a power of ten) that is at most `limit`;
     * a scale bar of that length fits into `limit`. Returns 0 for a limit that is not a
     * positive finite number.
     */
    niceLength(limit) {
        if (!(limit > 0) || !Number.isFinite(limit)) return 0;
        // log10 can land a hair off an exact power of ten: correct the power both ways.
        const fits = (length) => length <= limit * (1 + 1e-12);
        let power = 10 ** Math.floor(Math.log10(limit));
        if (fits(10 * power)) power *= 10;
        if (!fits(power)) power /= 10;
        return [5, 2, 1].map((step) => step * power).find(fits);
    },
};

function unitOrThrow(unit) {
    const millimetres = MILLIMETRES[unit];
    if (millimetres === undefined) throw new RangeError(`Unknown length unit "${unit}"`);
    return millimetres;
}
