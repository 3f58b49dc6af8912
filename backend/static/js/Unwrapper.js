import { EVENTS } from './events.js';
import { isAbort } from './Tasks.js';
import { unwrapAnswer } from './UnwrapAnswer.js';
import { answerPieces } from './UnwrapAnswer.Pieces.js';
import { unwrapPlan } from './UnwrapPlan.js';

/** Unwraps kept by their inputs, so that undoing back to them needs no new request. */
const KEPT_PATTERNS = 4;
const RESTORE_AFTER_MS = 250; // selection strokes rest this long before a kept pattern is sought

/**
 * Sends the whole pattern in one unwrap request (UnwrapPlan.js) and keeps the result as
 * workspace.pattern: { answer (the whole answer, full form, with its "pieces"), pieces:
 * [{ index, answer, offset: [dx, dy], sourceArea, hasDart }] (UnwrapAnswer.Pieces.js),
 * dartIds, seamIds (the lines sent, in request order), messages, stale, inputsKey,
 * flattening, matchSeams (whether seams were matched), material (the stretch limit sent, or
 * null) }. A newer unwrap supersedes a running one; Cancel in the status bar aborts it.
 * Edits of the region, the lines, the flattening, its seam matching or the material mark
 * the whole pattern stale, and an unwrap flattens every piece anew: with matched seams a
 * line on one piece changes the pieces sewn to it too. Inputs met recently again (after an
 * undo) bring their pattern back without asking the service.
 */
export class Unwrapper {
    #hub;
    #api;
    #tasks;
    #workspace;
    #kept = new Map(); // inputsKey → pattern
    #restoreTimer = null;

    constructor({ hub, api, tasks, workspace }) {
        this.#hub = hub;
        this.#api = api;
        this.#tasks = tasks;
        this.#workspace = workspace;
        for (const name of [EVENTS.flatteningChanged, EVENTS.materialChanged]) {
            hub.on(name, () => {
                workspace.markPatternStale();
                this.#restoreKept();
            });
        }
        hub.on(EVENTS.modelChanged, () => this.#kept.clear());
        // After the workspace has marked the pattern stale: an undo may lead back to inputs
        // whose pattern is kept.
        hub.on(EVENTS.linesChanged, () => queueMicrotask(() => this.#restoreKept()));
        // A stroke changes the selection many times a second; looking up a kept pattern means
        // extracting the region, so it waits until the selection rests.
        hub.on(EVENTS.selectionChanged, () => {
            clearTimeout(this.#restoreTimer);
            this.#restoreTimer = setTimeout(() => this.#restoreKept(), RESTORE_AFTER_MS);
        });
        hub.on(EVENTS.command, ({ name }) => {
            if (name === 'unwrap') this.unwrap();
        });
    }

    /** Unwraps the region with its lines; resolves when the pattern is stored (or failed). */
    async unwrap() {
        const workspace = this.#workspace;
        const region = workspace.region();
        if (!region || region.faces.length === 0) {
            this.#hub.emit(EVENTS.error, { title: 'Nothing to unwrap',
                detail: 'Select a region of the model first.' });
            return null;
        }
        const lines = workspace.lines;
        const flattening = workspace.flattening;
        const matchSeams = matchesSeams(workspace);
        const material = workspace.material;
        const inputsKey = inputsKeyOf(workspace, region);
        const kept = this.#kept.get(inputsKey);
        if (kept) {
            workspace.setPattern({ ...kept, stale: false });
            return workspace.pattern;
        }
        try {
            const pattern = await this.#tasks.run(
                { label: 'Unwrapping', failureTitle: 'Unwrap failed', key: 'unwrap' },
                (signal) => this.#run(region, lines, { flattening, matchSeams, material },
                    inputsKey, signal));
            this.#keep(pattern);
            // Edits made while the service worked leave the new pattern already out of date.
            const now = workspace.region();
            pattern.stale = !now || inputsKeyOf(workspace, now) !== inputsKey;
            workspace.setPattern(pattern);
            this.#tellWarnings(pattern);
            return pattern;
        } catch (error) {
            if (!isAbort(error) && !error.reported) throw error;
            return null;
        }
    }

    async #run(region, lines, { flattening, matchSeams, material }, inputsKey, signal) {
        const { request, seamIds, dartIds, messages } = unwrapPlan.patternRequest(region, lines,
            { flattening, matchSeams, reach: unwrapPlan.seamReach(region),
                stretchLimit: material?.percent ?? null });
        if (messages.length > 0) {
            this.#hub.emit(EVENTS.error, { title: 'Some lines were left out',
                detail: messages.join(' ') });
        }
        const names = unwrapPlan.lineNames(lines);
        const dartNames = dartIds.map((id) => names.get(id));
        const seamNames = seamIds.map((id) => names.get(id));
        let compact;
        try {
            compact = await this.#api.unwrapPattern(request, signal);
        } catch (error) {
            // The service names lines by their place in the request's lists.
            if (error?.detail) {
                error.detail = answerPieces.renameLines(error.detail, { dartNames, seamNames });
            }
            throw error;
        }
        // The compact answer is a fraction of the full one to send and to parse; it is expanded
        // here, so everything downstream reads the full form.
        const answer = unwrapAnswer.expand(compact, request.vertices);
        const pieces = answerPieces.split(answer, { dartNames, seamNames,
            regionArea: region.area });
        return {
            answer,
            pieces: pieces.map((piece) => ({ ...piece,
                hasDart: piece.answer.piece.darts.length > 0 })),
            dartIds,
            seamIds,
            stale: false,
            inputsKey,
            flattening,
            matchSeams,
            material,
            messages,
        };
    }

    /** What the unwrap could not do as drawn, piece by piece, in one notice. */
    #tellWarnings(pattern) {
        const lines = pattern.pieces.flatMap((piece) => (piece.answer.piece?.warnings ?? [])
            .map((warning) => `Piece ${piece.index + 1}: ${warning.message}`));
        if (lines.length === 0) return;
        if (pattern.pieces.some((piece) => piece.answer.piece?.proposedSeam)) {
            lines.push('A proposed seam shows dashed on the model: press A to accept it.');
        }
        this.#hub.emit(EVENTS.notice, { title: 'Unwrapped, with warnings',
            detail: lines.join(' ') });
    }

    /** Shows the kept pattern of the current inputs, if any, in place of a stale one. */
    #restoreKept() {
        const workspace = this.#workspace;
        if (this.#kept.size === 0 || !workspace.pattern?.stale) return;
        const region = workspace.region();
        if (!region) return;
        const kept = this.#kept.get(inputsKeyOf(workspace, region));
        if (kept) workspace.setPattern({ ...kept, stale: false });
    }

    #keep(pattern) {
        this.#kept.delete(pattern.inputsKey);
        this.#kept.set(pattern.inputsKey, pattern);
        while (this.#kept.size > KEPT_PATTERNS) this.#kept.delete(this.#kept.keys().next().value);
    }
}

/** The inputs key of the workspace's unwrap of `region`. */
function inputsKeyOf(workspace, region) {
    return unwrapPlan.inputsKey(region, workspace.lines, workspace.flattening,
        workspace.material?.percent ?? null, matchesSeams(workspace));
}

/** Seams are matched when asked for and the flattening keeps lengths; "Keep angles" cannot. */
function matchesSeams(workspace) {
    return workspace.flattening === 'arap' && workspace.matchSeams;
}
