import { Units } from './Units.js';

/**
 * "Set real size": the one scale factor that gives the model the height the user typed.
 * The height is the model's extent along z (the view is z-up, as STL files usually are).
 * `height` is typed in `heightUnit`; the model's coordinates are in `modelUnit`. Returns the
 * factor, or throws a RangeError whose message can be shown beside the field.
 */
export function realSizeFactor({ height, heightUnit, modelUnit, currentHeight }) {
    const typed = typeof height === 'string' ? Number(height.trim().replace(',', '.')) : height;
    if (typeof typed !== 'number' || !Number.isFinite(typed) || typed <= 0 ||
        (typeof height === 'string' && height.trim() === '')) {
        throw new RangeError('Type a height greater than zero.');
    }
    if (!(currentHeight > 0) || !Number.isFinite(currentHeight)) {
        throw new RangeError('The model is flat along z: it has no height to scale.');
    }
    return Units.convert(typed, heightUnit, modelUnit) / currentHeight;
}

/** Scale factors as typed (texts or numbers) → three positive numbers, or a RangeError. */
export function scaleFactors(values) {
    const factors = values.map((value) => Number(String(value).trim().replace(',', '.')));
    if (factors.length !== 3 || values.some((value) => String(value).trim() === '') ||
        factors.some((factor) => !Number.isFinite(factor) || factor <= 0)) {
        throw new RangeError('Scale factors must be positive numbers.');
    }
    if (factors.some((factor) => factor > 1000)) {
        throw new RangeError('Scale factors must be 1000 or smaller.');
    }
    return factors;
}
