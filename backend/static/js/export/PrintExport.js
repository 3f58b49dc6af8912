import { format } from '../format.js';
import { Project } from '../Project.js';
import { Units } from '../Units.js';

const PAPERS = Object.freeze(['a4', 'letter']);
const PAPER_NAMES = { a4: 'A4', letter: 'US Letter' };
const FORMATS = Object.freeze(['pdf', 'svg', 'report']);
const DEFAULT_ALLOWANCE_MM = 10;
/** Decimals the allowance field shows: 10 mm reads "10", "1" or "0.394". */
const ALLOWANCE_DECIMALS = { mm: 2, cm: 3, in: 3 };
/** Sewn edges whose lengths differ by more than this share pucker or gape. */
const MISMATCH_WARNING_PERCENT = 1;
const FILE_TYPES = { pdf: 'application/pdf', svg: 'image/svg+xml' };

/**
 * The print-ready export's requests and figures, without a page or a service: the body of
 * POST /api/export-pattern, the seam allowance between the field (in the model's unit) and
 * its stored form (millimetres, so a change of unit keeps the same width on the fabric),
 * the saved file's name and the seam report's rows.
 */
export const PrintExport = {
    papers: PAPERS,

    /** 'letter' -> "US Letter" */
    paperName(paper) {
        return PAPER_NAMES[paper] ?? String(paper);
    },

    /** The paper until the user picks one: US Letter for a model in inches, else A4. */
    defaultPaper(unit) {
        return unit === 'in' ? 'letter' : 'a4';
    },

    defaultAllowanceMm: DEFAULT_ALLOWANCE_MM,

    /** The allowance (millimetres) as the field shows it in `unit`: 10, 'in' -> "0.394". */
    allowanceText(millimetres, unit) {
        const value = Units.convert(millimetres, 'mm', unit);
        const text = value.toFixed(ALLOWANCE_DECIMALS[unit] ?? 3)
            .replace(/(\.\d*?)0+$/, '$1').replace(/\.$/, '');
        return text === '-0' ? '0' : text;
    },

    /**
     * The field's text, a length in `unit`, as millimetres. Throws a RangeError whose
     * message can be shown at the field for anything but a finite length of 0 or more.
     * A comma is taken as the decimal mark.
     */
    readAllowance(text, unit) {
        const trimmed = String(text ?? '').trim().replace(',', '.');
        const value = trimmed === '' ? Number.NaN : Number(trimmed);
        if (!Number.isFinite(value) || value < 0) {
            throw new RangeError(`Type the seam allowance in ${Units.name(unit)}: ` +
                'a number of 0 or more (0 for papercraft).');
        }
        return Units.convert(value, unit, 'mm');
    },

    /** "models/dome.stl" -> "dome"; "" when there is no name. */
    title(filename) {
        return Project.displayName(filename).replace(/\.[^.]*$/, '');
    },

    /**
     * The body of POST /api/export-pattern: the pattern's unwrap answer as held (the whole
     * pattern in one answer, its "pieces" included; a pattern held as separate answers sends
     * each piece's, in piece order) and the options. `seamAllowanceMm` is sent in the
     * model's `unit`.
     */
    request(pattern, { format, paper, unit, seamAllowanceMm, title }) {
        if (!FORMATS.includes(format)) throw new RangeError(`Unknown export format "${format}"`);
        if (!PAPERS.includes(paper)) throw new RangeError(`Unknown paper "${paper}"`);
        return {
            patterns: pattern?.answer ? [pattern.answer]
                : (pattern?.pieces ?? []).map((piece) => piece.answer),
            format,
            paper,
            unit,
            seamAllowance: Units.convert(seamAllowanceMm, 'mm', unit),
            title: title || 'pattern',
        };
    },

    /** The MIME type of an exported file. */
    fileType(format) {
        return FILE_TYPES[format] ?? 'application/octet-stream';
    },

    /**
     * The name to save an export under: the service's download name when it has the
     * format's ending, else "{title}-pattern.pdf" or "{title}-pattern-allowance.svg"
     * ("pattern.pdf", "pattern-allowance.svg" without a title).
     */
    fileName(disposition, format, title) {
        const ending = `.${format}`;
        const offered = Project.attachmentName(disposition);
        if (offered.toLowerCase().endsWith(ending) && offered.length > ending.length) {
            return offered;
        }
        const base = title ? `${title}-pattern` : 'pattern';
        return format === 'svg' ? `${base}-allowance.svg` : `${base}${ending}`;
    },

    mismatchWarningPercent: MISMATCH_WARNING_PERCENT,

    /**
     * The seam report as table rows, lengths in `unit` (the report's own unit is converted):
     * [{ seam: "1", kind: "seam" | "dart", kindText: "Seam" | "Dart", pieces: "1–2" (or "1"
     * for a dart or a seam of one piece), lengths: ["12.5", "12.6"] (numbers without the
     * unit, for a table whose header names it), mismatch: "0.25 %",
     * warning: mismatch above 1 %, model: the length on the 3-D model ("length3d", which
     * only a pattern unwrapped with matched seams has; "–" without),
     * values: { a, b, mismatch, model } unrounded, in `unit` (NaN where unknown) }].
     * Unreadable rows or figures show as dashes rather than failing.
     */
    reportRows(report, unit) {
        const from = Units.isUnit(report?.unit) ? report.unit : unit;
        const seams = Array.isArray(report?.seams) ? report.seams : [];
        return seams.map((row) => {
            const [a, b] = (Array.isArray(row?.lengths) ? row.lengths : [])
                .slice(0, 2).map((length) => finite(length)
                    ? Units.convert(length, from, unit) : Number.NaN);
            const mismatch = finite(row?.mismatchPercent) ? row.mismatchPercent : Number.NaN;
            const model = finite(row?.length3d) ? Units.convert(row.length3d, from, unit)
                : Number.NaN;
            const kind = row?.kind === 'dart' ? 'dart' : 'seam';
            const pieces = Array.isArray(row?.pieces) ? row.pieces : [];
            const distinct = [...new Set(pieces)];
            return {
                seam: finite(row?.seam) ? String(row.seam) : '–',
                kind,
                kindText: kind === 'dart' ? 'Dart' : 'Seam',
                pieces: distinct.length > 0 ? distinct.join('–') : '–',
                lengths: [format.length(a), format.length(b)],
                mismatch: percent(mismatch),
                warning: mismatch > MISMATCH_WARNING_PERCENT,
                model: format.length(model),
                values: { a: a ?? Number.NaN, b: b ?? Number.NaN, mismatch, model },
            };
        });
    },
};

function finite(value) {
    return typeof value === 'number' && Number.isFinite(value);
}

/** 0.1234 -> "0.12 %", 12.34 -> "12.3 %" */
function percent(value) {
    if (!Number.isFinite(value)) return '–';
    return `${value.toFixed(Math.abs(value) < 10 ? 2 : 1)} %`;
}
