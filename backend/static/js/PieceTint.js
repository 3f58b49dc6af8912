import { EVENTS } from './events.js';
import { isAbort } from './Tasks.js';
import { unwrapPlan } from './UnwrapPlan.js';

/** Wait after the last seam or selection edit before cutting, so a drag asks once. */
const DEBOUNCE_MS = 300;

/** Light tints of a colour-blind-safe palette (Okabe–Ito), one per piece in turn. */
const PIECE_COLOURS = [
    [240, 197, 102], [140, 203, 239], [102, 197, 171], [245, 238, 133],
    [102, 170, 209], [230, 148, 102], [219, 175, 201], [194, 194, 194],
];
/** Region faces that no piece keeps (a stray bit the service drops). */
const LEFT_OUT = [120, 120, 120];

/**
 * Tints the region's faces by the piece they will fall into, live after each line edit:
 * the seams and darts go through "/api/cut-pattern-mesh" (debounced, one request at a time,
 * a newer one superseding), the answer is split into pieces and mapped back to model faces.
 * With no seam the region is one piece and the tint is cleared. Each answer's traced paths
 * go out as EVENTS.tracedPaths, so seams and darts are drawn where they were cut.
 *
 * Body attributes for tests: data-piece-count (pieces of the last tint, 0 for none),
 * data-piece-tint ("pending" from an edit until its tint shows, then "shown"; "failed").
 */
export class PieceTint {
    #hub;
    #api;
    #tasks;
    #workspace;
    #viewport;
    #timer = null;
    #shownKey = null;
    #edits = 0; // counts the edits, so only the newest one's tint says it is shown

    constructor({ hub, api, tasks, workspace, viewport }) {
        this.#hub = hub;
        this.#api = api;
        this.#tasks = tasks;
        this.#workspace = workspace;
        this.#viewport = viewport;
        hub.on(EVENTS.linesChanged, () => this.#schedule());
        hub.on(EVENTS.selectionChanged, () => this.#schedule());
        hub.on(EVENTS.modelChanged, () => {
            this.#shownKey = null;
            document.body.dataset.pieceCount = '0';
        });
    }

    #schedule() {
        this.#edits += 1;
        document.body.dataset.pieceTint = 'pending';
        clearTimeout(this.#timer);
        this.#timer = setTimeout(() => this.refresh(), DEBOUNCE_MS);
    }

    /** Recomputes the tint now. */
    async refresh() {
        const edit = this.#edits;
        const settle = (state) => {
            if (edit === this.#edits) document.body.dataset.pieceTint = state;
        };
        const workspace = this.#workspace;
        const lines = workspace.lines;
        const hasSeam = lines.some((line) => line.kind === 'seam');
        const region = lines.length > 0 ? workspace.region() : null;
        if (!region || region.faces.length === 0 || !workspace.model) {
            this.#clear();
            settle('shown');
            return;
        }
        const key = unwrapPlan.inputsKey(region, lines, '');
        if (key === this.#shownKey) {
            settle('shown');
            return;
        }
        const body = unwrapPlan.cutRequest(region, lines, unwrapPlan.seamReach(region));
        if (!body) {
            this.#clear();
            settle('shown');
            return;
        }
        try {
            const colours = await this.#tasks.run({
                label: 'Finding the pieces', failureTitle: 'Could not find the pieces',
                key: 'piece-tint', background: true,
            }, async (signal) => {
                const cutAnswer = await this.#api.cutPatternMesh(body, signal).catch((error) => {
                    if (error?.detail) error.detail = namedAsListed(error.detail, lines);
                    throw error;
                });
                const pieces = hasSeam ? unwrapPlan.cutPieces(region, cutAnswer) : null;
                return { ...(pieces ? this.#colours(pieces, region) : { bytes: null,
                    pieceCount: 0 }), traced: cutAnswer.tracedPaths ?? [] };
            });
            if (workspace.region() !== region) return; // the selection moved on meanwhile
            this.#shownKey = key;
            // The paths come in the order of the request's lines: the lines that can cut.
            const cutting = unwrapPlan.cuttingLines(lines);
            this.#hub.emit(EVENTS.tracedPaths, cutting.map((line, i) => ({ id: line.id,
                positions: line.points.map((p) => p.position), path: colours.traced[i] ?? [] })));
            this.#viewport?.setFaceLayer('pieces', colours.bytes);
            document.body.dataset.pieceCount = String(colours.pieceCount);
            settle('shown');
        } catch (error) {
            if (isAbort(error)) return;
            settle('failed');
            if (!error.reported) throw error;
        }
    }

    #colours(pieces, region) {
        const faceCount = this.#workspace.model.faceCount;
        const pieceOf = pieces.modelPieces(faceCount);
        const bytes = new Uint8Array(3 * faceCount);
        for (const f of region.faceIds) {
            const piece = pieceOf[f];
            bytes.set(piece < 0 ? LEFT_OUT : PIECE_COLOURS[piece % PIECE_COLOURS.length], 3 * f);
        }
        return { bytes, pieceCount: pieces.pieceCount };
    }

    #clear() {
        if (this.#shownKey === null && document.body.dataset.pieceCount === '0') return;
        this.#shownKey = null;
        this.#hub.emit(EVENTS.tracedPaths, []);
        this.#viewport?.setFaceLayer('pieces', null);
        document.body.dataset.pieceCount = '0';
    }
}

/**
 * A cut failure's detail with its lines named as the lines list names them: the cut counts
 * the lines it was sent ("Cut line 0" is the first line that can cut).
 */
function namedAsListed(detail, lines) {
    const cutting = unwrapPlan.cuttingLines(lines);
    const names = unwrapPlan.lineNames(lines);
    return String(detail).replace(/\bCut line (\d+)\b/g, (whole, number) =>
        names.get(cutting[Number(number)]?.id) ?? whole);
}
