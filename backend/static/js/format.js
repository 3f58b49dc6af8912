/**
 * Number formatting for the model card and the status bar. Lengths are in model units
 * and get fewer decimals the larger they are; "-0" never shows.
 */
export const format = {
    /** 240 -> "240", 92.76 -> "92.8", 1.254 -> "1.25", 0.12345 -> "0.123", 1234.5 -> "1,235" */
    length(value) {
        if (typeof value !== 'number' || !Number.isFinite(value)) return '–';
        const size = Math.abs(value);
        const decimals = size >= 1000 ? 0 : size >= 10 ? 1 : size >= 1 ? 2 : 3;
        const text = value.toLocaleString('en-US', {
            minimumFractionDigits: 0,
            maximumFractionDigits: decimals,
        });
        return /^-0(\.0*)?$/.test(text) ? '0' : text;
    },

    /** [x, y, z] -> "240 × 110 × 52" */
    extents(values) {
        return triple(values, ' × ');
    },

    /** [x, y, z] -> "(-120, -55, -26)" */
    point(values) {
        return `(${triple(values, ', ')})`;
    },

    /** 11520 -> "11,520" */
    count(value) {
        return Number.isInteger(value) ? value.toLocaleString('en-US') : '–';
    },

    /** 11520 -> "11,520 faces", 1 -> "1 face" */
    faces(value) {
        return `${format.count(value)} ${value === 1 ? 'face' : 'faces'}`;
    },
};

function triple(values, separator) {
    if (!Array.isArray(values) || values.length !== 3) return '–';
    return values.map((v) => format.length(v)).join(separator);
}
