import { materials } from './Materials.js';
import { Units } from './Units.js';

const CLIENT = 'Gorewright';
const VERSION = 1;
const FLATTENINGS = ['arap', 'lscm'];
const VIEWS = ['both', '3d', 'flat'];
const PATTERN_STATES = ['none', 'fresh', 'stale'];
const LINE_KINDS = ['seam', 'dart'];
const PAPERS = ['a4', 'letter'];

/**
 * The project's "workspace" object: what the page needs to restore the work on a model.
 * Pure: no page, no service.
 *
 * {
 *   client: "Gorewright", version: 1,
 *   model: { modelId, filename, faceCount },
 *   selection: { faceCount, runs: [zeros, ones, zeros, …] } or { faceCount, bits: base64 },
 *   lines: [{ id, kind: "seam" | "dart", points: [{ position: [x, y, z], face }] }],
 *   unit: "mm" | "cm" | "in", flattening: "arap" | "lscm",
 *   matchSeams: bool (Keep lengths with seams at their model lengths; a file without it, saved
 *     before the choice existed, opens with it on),
 *   view: { views: "both" | "3d" | "flat", wireframe, camera: { position, target } | null },
 *   pattern: "none" | "fresh" | "stale",
 *   print: { paper: "a4" | "letter" | null, seamAllowanceMm } (optional),
 *   material: { material: name, percent } (optional: the stretch limit, Materials.js),
 * }
 *
 * Accepted dart suggestions are saved as the dart lines they became. The selection takes
 * whichever of its two forms is shorter: runs for painted patches, bits for scattered faces.
 * Face ids are the STL file's face order, which the project keeps byte for byte.
 */
export const Project = {
    /** The workspace object of the page's state (`view` and `patternState` optional). */
    toWorkspace({ record, selection, lines, unit, flattening, matchSeams = true, view = {},
        patternState = 'none', print = null, material = null }) {
        const workspace = {
            client: CLIENT,
            version: VERSION,
            model: {
                modelId: record?.model_id ?? '',
                filename: record?.filename ?? '',
                faceCount: selection.length,
            },
            selection: encodeSelection(selection),
            lines: lines.map((line) => ({
                id: line.id,
                kind: line.kind,
                points: line.points.map((point) => ({
                    position: [...point.position], face: point.face,
                })),
            })),
            unit,
            flattening,
            matchSeams: Boolean(matchSeams),
            view: {
                views: view.views ?? 'both',
                wireframe: Boolean(view.wireframe),
                camera: view.camera ? {
                    position: [...view.camera.position], target: [...view.camera.target],
                } : null,
            },
            pattern: patternState,
        };
        if (print) {
            workspace.print = {
                paper: print.paper ?? null, seamAllowanceMm: print.seamAllowanceMm,
            };
        }
        if (material) workspace.material = { material: material.material, percent: material.percent };
        return workspace;
    },

    /**
     * Reads a stored workspace object back for a model of `faceCount` faces. Never throws:
     * whatever does not fit is left at its default and named in `problems`.
     *
     * Returns { selection: Uint8Array | null, lines, unit, flattening, matchSeams: bool,
     * view: { views, wireframe, camera }, reunwrap: bool, print: { paper, seamAllowanceMm } |
     * null, material: { material, percent } | null, problems: [text] }. An empty object (a
     * project saved by another client) restores nothing but the default matchSeams (true)
     * and names no problem.
     */
    fromWorkspace(stored, faceCount) {
        const problems = [];
        const workspace = isObject(stored) ? stored : {};
        const result = {
            selection: null, lines: [], unit: null, flattening: null, matchSeams: true,
            view: { views: null, wireframe: null, camera: null }, reunwrap: false, print: null,
            material: null, problems,
        };
        if (workspace.selection !== undefined) {
            try {
                result.selection = decodeSelection(workspace.selection, faceCount);
            } catch (error) {
                problems.push(`the region (${error.message})`);
            }
        }
        if (workspace.lines !== undefined) {
            const lines = Array.isArray(workspace.lines) ? workspace.lines : null;
            result.lines = (lines ?? []).map((line) => readLine(line, faceCount)).filter(Boolean);
            const dropped = lines ? lines.length - result.lines.length : 0;
            if (!lines) problems.push('the lines');
            else if (dropped > 0) {
                problems.push(`${dropped} unreadable line${dropped > 1 ? 's' : ''}`);
            }
        }
        result.unit = pick(workspace.unit, Units.all, 'the unit', problems);
        result.flattening = pick(workspace.flattening, FLATTENINGS, 'the flattening', problems);
        if (typeof workspace.matchSeams === 'boolean') result.matchSeams = workspace.matchSeams;
        else if (workspace.matchSeams != null) problems.push('the seam matching');
        const view = isObject(workspace.view) ? workspace.view : {};
        result.view.views = pick(view.views, VIEWS, 'the view layout', problems);
        if (typeof view.wireframe === 'boolean') result.view.wireframe = view.wireframe;
        if (isObject(view.camera)) {
            const { position, target } = view.camera;
            if (isPoint(position) && isPoint(target)) {
                result.view.camera = { position: [...position], target: [...target] };
            } else {
                problems.push('the camera');
            }
        }
        const patternState = pick(workspace.pattern, PATTERN_STATES, 'the pattern state', problems);
        result.reunwrap = patternState === 'fresh';
        if (workspace.print !== undefined && workspace.print !== null) {
            result.print = readPrint(workspace.print);
            if (!result.print) problems.push('the print settings');
        }
        if (workspace.material !== undefined && workspace.material !== null) {
            result.material = materials.read(workspace.material);
            if (!result.material) problems.push('the material');
        }
        return result;
    },

    encodeSelection,
    decodeSelection,

    /** The file name shown for a path, its last component: "a/b/c.gorewright" → "c.gorewright" */
    displayName(path) {
        const parts = String(path ?? '').split(/[\\/]+/).filter(Boolean);
        return parts.at(-1) ?? '';
    },

    /** The name a project of a model is suggested under: "dome.stl" → "dome.gorewright". */
    suggestedName(filename) {
        const base = Project.displayName(filename).replace(/\.[^.]*$/, '');
        return `${base || 'gorewright'}.gorewright`;
    },

    /** The file name in a Content-Disposition header ("attachment; filename=…"), or "". */
    attachmentName(header) {
        const text = String(header ?? '');
        const extended = /filename\*\s*=\s*UTF-8''([^;]+)/i.exec(text);
        if (extended) {
            try {
                return decodeURIComponent(extended[1].trim());
            } catch {
                // a broken extended form: fall back to the plain one
            }
        }
        const plain = /filename\s*=\s*"([^"]*)"/i.exec(text) ??
            /filename\s*=\s*([^;]+)/i.exec(text);
        return plain ? plain[1].trim() : '';
    },
};

/** The selection (1 = in the region) in its shorter stored form. */
function encodeSelection(bits) {
    const runs = [];
    let current = 0;
    let length = 0;
    for (let i = 0; i < bits.length; i++) {
        const bit = bits[i] ? 1 : 0;
        if (bit === current) {
            length += 1;
        } else {
            runs.push(length);
            current = bit;
            length = 1;
        }
    }
    runs.push(length);
    // Runs cost their digits and a comma each; packed bits cost 4 characters per 3 bytes.
    const runsSize = runs.reduce((sum, run) => sum + String(run).length + 1, 0);
    const bitsSize = Math.ceil(Math.ceil(bits.length / 8) / 3) * 4;
    if (runsSize <= bitsSize) return { faceCount: bits.length, runs };
    const packed = new Uint8Array(Math.ceil(bits.length / 8));
    for (let i = 0; i < bits.length; i++) {
        if (bits[i]) packed[i >> 3] |= 1 << (i & 7);
    }
    let text = '';
    for (let i = 0; i < packed.length; i += 0x8000) {
        text += String.fromCharCode(...packed.subarray(i, i + 0x8000));
    }
    return { faceCount: bits.length, bits: btoa(text) };
}

/**
 * The selection of a model of `faceCount` faces from its stored form. Throws a RangeError
 * naming the fault when the form does not fit the model.
 */
function decodeSelection(stored, faceCount) {
    if (!isObject(stored)) throw new RangeError('not an object');
    if (stored.faceCount !== faceCount) {
        throw new RangeError(`saved for ${stored.faceCount} faces, the model has ${faceCount}`);
    }
    const selection = new Uint8Array(faceCount);
    if (Array.isArray(stored.runs)) {
        let at = 0;
        stored.runs.forEach((run, index) => {
            if (!Number.isSafeInteger(run) || run < 0) throw new RangeError('a run is not a count');
            if (at + run > faceCount) throw new RangeError('the runs pass the last face');
            if (index % 2 === 1) selection.fill(1, at, at + run);
            at += run;
        });
        if (at !== faceCount) throw new RangeError('the runs end before the last face');
        return selection;
    }
    if (typeof stored.bits === 'string') {
        let text;
        try {
            text = atob(stored.bits);
        } catch {
            throw new RangeError('the bits are not base64');
        }
        if (text.length !== Math.ceil(faceCount / 8)) {
            throw new RangeError('the bits do not match the face count');
        }
        for (let i = 0; i < faceCount; i++) {
            selection[i] = (text.charCodeAt(i >> 3) >> (i & 7)) & 1;
        }
        return selection;
    }
    throw new RangeError('neither runs nor bits');
}

function readLine(line, faceCount) {
    if (!isObject(line) || !LINE_KINDS.includes(line.kind) || !Array.isArray(line.points) ||
        line.points.length === 0 || typeof line.id !== 'string' || line.id === '') return null;
    const points = [];
    for (const point of line.points) {
        if (!isObject(point) || !isPoint(point.position)) return null;
        // A point off the model (an accepted suggestion without a face) keeps face -1.
        const face = Number.isSafeInteger(point.face) && point.face >= -1 &&
            point.face < faceCount ? point.face : null;
        if (face === null) return null;
        points.push({ position: [...point.position], face });
    }
    return { id: line.id, kind: line.kind, points };
}

function readPrint(print) {
    if (!isObject(print)) return null;
    const paper = print.paper ?? null;
    const allowance = print.seamAllowanceMm;
    if (!(paper === null || PAPERS.includes(paper)) || !Number.isFinite(allowance) ||
        allowance < 0) return null;
    return { paper, seamAllowanceMm: allowance };
}

function pick(value, allowed, what, problems) {
    if (value === undefined) return null;
    if (allowed.includes(value)) return value;
    problems.push(what);
    return null;
}

function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isPoint(value) {
    return Array.isArray(value) && value.length === 3 && value.every(Number.isFinite);
}
