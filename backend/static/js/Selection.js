import { EVENTS } from './events.js';
import { region } from './Region.js';

/**
 * Edits of the region as undoable commands. A command stores only what it changed: the
 * face ids and their old bits (a stroke, a lasso, a patch, a ring), the old selection
 * (all, none), or nothing (invert is its own inverse).
 *
 * Runs the "command" events grow, shrink, invert, select-all and select-none.
 */
export class Selection {
    #workspace;
    #history;
    #hub;

    constructor({ hub, workspace, history }) {
        this.#hub = hub;
        this.#workspace = workspace;
        this.#history = history;
        hub.on(EVENTS.command, ({ name }) => {
            const action = {
                grow: () => this.grow(),
                shrink: () => this.shrink(),
                invert: () => this.invert(),
                'select-all': () => this.selectAll(),
                'select-none': () => this.selectNone(),
            }[name];
            if (action && this.#workspace.model) action();
        });
    }

    /**
     * Sets `faces` (Uint32Array) to `value` (1 adds, 0 removes) as one undo step. Faces
     * already at that value are left out; nothing changes, no step is recorded.
     */
    setFaces(label, faces, value) {
        const selection = this.#workspace.selection;
        let count = 0;
        for (let i = 0; i < faces.length; i++) count += selection[faces[i]] !== value ? 1 : 0;
        if (count === 0) return false;
        const changed = new Uint32Array(count);
        for (let i = 0, n = 0; i < faces.length; i++) {
            if (selection[faces[i]] !== value) changed[n++] = faces[i];
        }
        this.#history.execute(this.changeCommand(label, changed, 1 - value, value));
        return true;
    }

    /** Records a change already made on screen (a brush stroke) as one undo step. */
    recordDone(label, faces, oldBits, newValue) {
        this.#history.execute(this.changeCommand(label, faces, oldBits, newValue));
    }

    /**
     * The command for faces that already hold `newValue` or are about to: do() writes it,
     * undo() writes `oldBits` (one value or a Uint8Array beside `faces`).
     */
    changeCommand(label, faces, oldBits, newValue) {
        const workspace = this.#workspace;
        return {
            type: 'selection', label,
            bytes: faces.byteLength + (typeof oldBits === 'number' ? 0 : oldBits.byteLength),
            do: () => workspace.writeSelection(faces, newValue),
            undo: () => workspace.writeSelection(faces, oldBits),
        };
    }

    grow() {
        const topology = this.#needTopology();
        if (topology) this.setFaces('grow region', region.growRing(this.#workspace.selection, topology), 1);
    }

    shrink() {
        const topology = this.#needTopology();
        if (topology) {
            this.setFaces('shrink region', region.shrinkRing(this.#workspace.selection, topology), 0);
        }
    }

    invert() {
        const workspace = this.#workspace;
        const flip = () => {
            const flipped = workspace.selection.slice();
            for (let f = 0; f < flipped.length; f++) flipped[f] ^= 1;
            workspace.replaceSelection(flipped);
        };
        this.#history.execute({ type: 'selection', label: 'invert region', do: flip, undo: flip });
    }

    selectAll() {
        this.#fill('select all', 1);
    }

    selectNone() {
        this.#fill('clear region', 0);
    }

    #fill(label, value) {
        const workspace = this.#workspace;
        const target = value === 1 ? workspace.faceCount : 0;
        if (workspace.selectedCount === target) return;
        const before = workspace.selection.slice();
        this.#history.execute({
            type: 'selection', label, bytes: before.byteLength,
            do: () => workspace.replaceSelection(new Uint8Array(before.length).fill(value)),
            undo: () => workspace.replaceSelection(before),
        });
    }

    #needTopology() {
        const topology = this.#workspace.topology;
        if (!topology) {
            this.#hub.emit(EVENTS.error, { title: 'The region cannot grow or shrink yet',
                detail: 'The mesh connectivity is still being built; try again in a moment.' });
        }
        return topology;
    }
}
