/**
 * The materials a pattern may be cut from, each with the stretch it takes before it puckers
 * or tears, and the choice of one as the unwrap's stretch limit (per cent).
 *
 * The limits are rules of thumb for a piece laid over a curved surface, not lab figures:
 * woven cotton gives a few per cent on the straight grain (more on the bias), felt gives a
 * little and keeps it, fleece and knits stretch by their structure (a single knit easily a
 * quarter), and paper hardly at all before it creases. Sewing guides quote such figures
 * for choosing how much ease a pattern needs; a maker with a measured cloth sets a custom
 * limit instead.
 *
 * A choice is { material: name, percent } (percent from the list, or the maker's own for
 * "custom"), or null: no limit, and no "stretchLimit" in the request.
 */
const MATERIALS = [
    { name: 'woven-cotton', label: 'Woven cotton', percent: 3 },
    { name: 'felt', label: 'Felt', percent: 5 },
    { name: 'fleece', label: 'Fleece', percent: 15 },
    { name: 'knit', label: 'Knit (jersey)', percent: 25 },
    { name: 'paper', label: 'Paper', percent: 1 },
];
const CUSTOM = 'custom';
/** The range the service takes for "stretchLimit". */
const MIN_PERCENT = 0;
const MAX_PERCENT = 1000;

export const materials = {
    list: MATERIALS,
    CUSTOM,

    /**
     * The choice for a material name and, for "custom", the maker's per cent; null for no
     * limit or for a name or per cent that does not fit (out of 0…1000, not a number).
     */
    choice(name, customPercent) {
        if (name === CUSTOM) {
            const percent = Number(customPercent);
            if (typeof customPercent === 'string' && customPercent.trim() === '') return null;
            return materials.validPercent(percent) ? { material: CUSTOM, percent } : null;
        }
        const known = MATERIALS.find((material) => material.name === name);
        return known ? { material: known.name, percent: known.percent } : null;
    },

    validPercent(percent) {
        return typeof percent === 'number' && Number.isFinite(percent) &&
            percent >= MIN_PERCENT && percent <= MAX_PERCENT;
    },

    /** A stored choice read back (a project file): the choice, or null when it does not fit. */
    read(stored) {
        if (!stored || typeof stored !== 'object') return null;
        return materials.choice(stored.material, stored.percent);
    },

    /** "Woven cotton, 3 %" or "Custom, 12 %". */
    label(choice) {
        if (!choice) return 'No limit';
        const known = MATERIALS.find((material) => material.name === choice.material);
        return `${known ? known.label : 'Custom'}, ${choice.percent} %`;
    },

    /** The largest stretch (1 = none) the choice allows: 1.03 for 3 %; Infinity for none. */
    stretchRatio(choice) {
        return choice ? 1 + choice.percent / 100 : Infinity;
    },
};
