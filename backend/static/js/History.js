import { EVENTS } from './events.js';

/** Commands of the same type this close together merge into one undo step (a drag). */
const MERGE_WINDOW_MS = 500;
const DEFAULT_CAP = 200;
/** Steps are also dropped, oldest first, while what they keep exceeds this. */
const DEFAULT_BYTE_CAP = 256 * 1024 * 1024;

/**
 * The one undo history of the page. Every edit is a command { type, label, do(), undo(),
 * mergeWith?(next) → bool, bytes? }: execute() runs do() and records it; undo() and redo()
 * walk the record. `bytes` is roughly what the command keeps (a stroke's face ids); the
 * oldest steps go when there are more than `cap` of them or they keep more than `byteCap`. A command of the same type as the last one, within half a second, may fold
 * itself into it (mergeWith returns true), so a drag is one step. Emits
 * EVENTS.historyChanged after every change.
 */
export class History {
    #hub;
    #done = [];
    #undone = [];
    #lastTime = -Infinity;
    #cap;
    #byteCap;
    #now;

    constructor(hub, {
        cap = DEFAULT_CAP, byteCap = DEFAULT_BYTE_CAP, now = () => performance.now(),
    } = {}) {
        this.#hub = hub;
        this.#cap = cap;
        this.#byteCap = byteCap;
        this.#now = now;
    }

    get canUndo() {
        return this.#done.length > 0;
    }

    get canRedo() {
        return this.#undone.length > 0;
    }

    /** Label of the step undo() would take back, or "". */
    get undoLabel() {
        return this.#done.at(-1)?.label ?? '';
    }

    get redoLabel() {
        return this.#undone.at(-1)?.label ?? '';
    }

    execute(command) {
        command.do();
        const time = this.#now();
        const last = this.#done.at(-1);
        const merged = last !== undefined && last.type === command.type &&
            time - this.#lastTime <= MERGE_WINDOW_MS &&
            typeof last.mergeWith === 'function' && last.mergeWith(command) === true;
        if (!merged) this.#done.push(command);
        this.#lastTime = time;
        this.#undone = [];
        this.#trim();
        this.#changed();
    }

    undo() {
        const command = this.#done.pop();
        if (!command) return false;
        command.undo();
        this.#undone.push(command);
        this.#lastTime = -Infinity; // a new edit after an undo never merges into older steps
        this.#changed();
        return true;
    }

    redo() {
        const command = this.#undone.pop();
        if (!command) return false;
        command.do();
        this.#done.push(command);
        this.#lastTime = -Infinity;
        this.#changed();
        return true;
    }

    /** Forgets every step (a new model was loaded). */
    clear() {
        this.#done = [];
        this.#undone = [];
        this.#lastTime = -Infinity;
        this.#changed();
    }

    #trim() {
        const size = (command) => command.bytes ?? 0;
        let bytes = this.#done.reduce((sum, command) => sum + size(command), 0);
        while (this.#done.length > 1 &&
            (this.#done.length > this.#cap || bytes > this.#byteCap)) {
            bytes -= size(this.#done.shift());
        }
    }

    #changed() {
        this.#hub?.emit(EVENTS.historyChanged, {});
    }
}
