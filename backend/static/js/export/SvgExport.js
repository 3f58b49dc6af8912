import { Units } from '../Units.js';

const MARGIN_MM = 10;
const GAP_MM = 12; // between the pieces and the test box
const LABEL_MM = 6; // label text height
const TEST_INNER_MM = [100, 50]; // 10 × 5 cm
const TEST_OUTER_MM = [101.6, 50.8]; // 4 × 2 in
const PRINT_NOTE = 'print at 100 %, no fit-to-page';
const DIGITS = 3; // a thousandth of a millimetre

/**
 * The pattern as an SVG file at true size. One user unit is one millimetre; the width and
 * height carry the unit ("210mm", or inches when the model's unit is inches), so a printer
 * or cutter that honours them prints the pieces at their real size.
 *
 * Layers (groups, Inkscape layers too): "cut" one closed path per piece outline (its rims,
 * seams and dart legs chained), "seams" the edges sewn to another edge, "notches" each
 * dart's V (mouth, tip, mouth), "labels" the piece numbers, "test-box" a 10 × 5 cm box
 * inside a 4 × 2 in box with the line "print at 100 %, no fit-to-page". The pieces keep
 * their arrangement (layout offsets); pattern y points up, SVG y down.
 *
 * `figures` is patternFigures(pattern) (lengths in model units), `unit` what one model
 * unit is. A pattern without pieces still gives the test box.
 */
export const SvgExport = {
    svg(figures, { unit = Units.fallback, title = 'Pattern' } = {}) {
        const scale = Units.convert(1, unit, 'mm');
        const bounds = figures?.bounds ?? null;
        const piecesWidth = bounds ? (bounds.maxX - bounds.minX) * scale : 0;
        const piecesHeight = bounds ? (bounds.maxY - bounds.minY) * scale : 0;
        // Model point → millimetres on the sheet.
        const x = (value) => (value - (bounds?.minX ?? 0)) * scale + MARGIN_MM;
        const y = (value) => ((bounds?.maxY ?? 0) - value) * scale + MARGIN_MM;

        const cuts = [];
        const seams = [];
        const notches = [];
        const labels = [];
        for (const piece of figures?.pieces ?? []) {
            const { rim, seam, dart } = piece.edges;
            // Points that print at the same thousandth of a millimetre are one point: clipped
            // dart legs can end a rounding error apart.
            const sheetKey = ([px, py]) => `${number(x(px))},${number(y(py))}`;
            const outline = chainSegments([rim, seam, dart], sheetKey);
            if (outline.length > 0) {
                cuts.push(`<path class="cut" data-piece="${piece.number}" ` +
                    `d="${pathData(outline, x, y)}"/>`);
            }
            const seamChains = chainSegments([seam], sheetKey);
            if (seamChains.length > 0) {
                seams.push(`<path class="seam" data-piece="${piece.number}" ` +
                    `d="${pathData(seamChains, x, y)}"/>`);
            }
            for (const { mouthA, tip, mouthB } of piece.darts) {
                const points = [mouthA, tip, mouthB]
                    .map(([px, py]) => `${number(x(px))},${number(y(py))}`).join(' ');
                notches.push(`<polyline class="notch" data-piece="${piece.number}" ` +
                    `points="${points}"/>`);
            }
            if (piece.bounds) {
                const cx = x((piece.bounds.minX + piece.bounds.maxX) / 2);
                const cy = y((piece.bounds.minY + piece.bounds.maxY) / 2);
                labels.push(`<text class="label" data-piece="${piece.number}" ` +
                    `x="${number(cx)}" y="${number(cy)}">${piece.number}</text>`);
            }
        }

        const boxTop = MARGIN_MM + piecesHeight + (bounds ? GAP_MM : 0);
        const boxLeft = MARGIN_MM;
        const noteY = boxTop + TEST_OUTER_MM[1] + LABEL_MM + 2;
        const width = Math.max(piecesWidth, TEST_OUTER_MM[0]) + 2 * MARGIN_MM;
        const height = noteY + MARGIN_MM;
        const sheetUnit = unit === 'in' ? 'in' : 'mm';
        const size = (mm) => `${number(Units.convert(mm, 'mm', sheetUnit), 4)}${sheetUnit}`;

        const layer = (id, label, attributes, items) => [
            `<g id="${id}" inkscape:groupmode="layer" inkscape:label="${label}" ${attributes}>`,
            ...items.map((item) => `  ${item}`),
            '</g>',
        ];
        const rect = (className, [w, h]) => `<rect class="${className}" x="${boxLeft}" ` +
            `y="${number(boxTop)}" width="${w}" height="${h}"/>`;
        const text = (className, tx, ty, content) =>
            `<text class="${className}" x="${number(tx)}" y="${number(ty)}">${content}</text>`;
        return [
            '<?xml version="1.0" encoding="UTF-8"?>',
            '<svg xmlns="http://www.w3.org/2000/svg" ' +
                'xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" ' +
                `width="${size(width)}" height="${size(height)}" ` +
                `viewBox="0 0 ${number(width)} ${number(height)}">`,
            `<title>${escapeXml(title)}</title>`,
            `<desc>${escapeXml(`True size, one unit = 1 mm, model unit ${unit}; ` +
                `${PRINT_NOTE}.`)}</desc>`,
            ...layer('cut', 'Cut', 'fill="none" stroke="#000000" stroke-width="0.3" ' +
                'stroke-linejoin="round"', cuts),
            ...layer('seams', 'Seams', 'fill="none" stroke="#1f5fbf" stroke-width="0.6" ' +
                'stroke-dasharray="3 1.5"', seams),
            ...layer('notches', 'Notches', 'fill="none" stroke="#d9731a" stroke-width="0.4" ' +
                'stroke-linejoin="miter"', notches),
            ...layer('labels', 'Labels', `font-family="sans-serif" font-size="${LABEL_MM}" ` +
                'text-anchor="middle" dominant-baseline="middle" fill="#333333"', labels),
            ...layer('test-box', 'Test box', `fill="none" stroke="#000000" stroke-width="0.3" ` +
                `font-family="sans-serif" font-size="${LABEL_MM * 0.6}"`, [
                rect('test-outer', TEST_OUTER_MM),
                rect('test-inner', TEST_INNER_MM),
                text('test-label', boxLeft + 3, boxTop + 6, '10 × 5 cm inside, 4 × 2 in outside')
                    .replace('<text', '<text fill="#000000" stroke="none"'),
                text('print-note', boxLeft, noteY, PRINT_NOTE)
                    .replace('<text', `<text fill="#000000" stroke="none" font-size="${LABEL_MM}"`),
            ]),
            '</svg>',
            '',
        ].join('\n');
    },

    /** "dome.stl" → "dome-pattern.svg" */
    fileName(modelName) {
        const base = String(modelName ?? '').split(/[\\/]/).at(-1).replace(/\.[^.]*$/, '');
        return base ? `${base}-pattern.svg` : 'pattern.svg';
    },

    chainSegments,
};

/**
 * Joins segments (Float64Arrays of x0, y0, x1, y1 each, several arrays) whose end points
 * have the same `key` into chains: [{ points: [[x, y], …], closed }]. A point where more
 * than two segments meet is passed through in the order found.
 */
function chainSegments(arrays, key = ([px, py]) => `${px},${py}`) {
    const segments = [];
    for (const array of arrays) {
        for (let i = 0; i + 3 < array.length; i += 4) {
            segments.push([[array[i], array[i + 1]], [array[i + 2], array[i + 3]]]);
        }
    }
    const byPoint = new Map();
    segments.forEach((segment, index) => {
        for (const point of segment) {
            const k = key(point);
            if (!byPoint.has(k)) byPoint.set(k, []);
            byPoint.get(k).push(index);
        }
    });
    const used = new Uint8Array(segments.length);
    const next = (point) => {
        for (const index of byPoint.get(key(point)) ?? []) {
            if (used[index]) continue;
            used[index] = 1;
            const [a, b] = segments[index];
            return key(a) === key(point) ? b : a;
        }
        return null;
    };
    // Open chains start at a point of odd degree, so they come out whole.
    const order = segments.map((_, index) => index);
    const odd = (index) => segments[index].some((p) => byPoint.get(key(p)).length % 2 === 1);
    order.sort((a, b) => Number(odd(b)) - Number(odd(a)));

    const chains = [];
    for (const start of order) {
        if (used[start]) continue;
        used[start] = 1;
        let [first, second] = segments[start];
        if (byPoint.get(key(second)).length % 2 === 1 && byPoint.get(key(first)).length % 2 === 0) {
            [first, second] = [second, first];
        }
        const points = [first, second];
        for (let point = next(second); point; point = next(points.at(-1))) points.push(point);
        const closed = points.length > 2 && key(points[0]) === key(points.at(-1));
        if (closed) points.pop();
        chains.push({ points, closed });
    }
    return chains;
}

function pathData(chains, x, y) {
    return chains.map(({ points, closed }) => points
        .map(([px, py], i) => `${i === 0 ? 'M' : 'L'}${number(x(px))} ${number(y(py))}`)
        .join(' ') + (closed ? ' Z' : '')).join(' ');
}

function number(value, digits = DIGITS) {
    const text = value.toFixed(digits).replace(/(\.\d*?)0+$/, '$1').replace(/\.$/, '');
    return text === '-0' ? '0' : text;
}

function escapeXml(text) {
    const wellFormed = typeof text.toWellFormed === 'function' ? text.toWellFormed() : text;
    return wellFormed.replace(/[&<>"']/g, (c) =>
        ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' })[c]);
}
