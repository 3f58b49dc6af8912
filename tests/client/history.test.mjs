// The undo history: steps undo and redo in order, a new edit drops the redo steps, edits of
// one type in quick succession merge when the command agrees, and the oldest steps go
// beyond the cap.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { History } from '../../backend/static/js/History.js';

/** A counter edited by commands that add to it; `merges` lets same-type ones fold in. */
function fixture({ cap, byteCap } = {}) {
    let time = 0;
    const state = { value: 0, events: 0 };
    const hub = { emit: (type) => { if (type === 'history-changed') state.events += 1; } };
    const history = new History(hub, { cap, byteCap, now: () => time });
    const add = (amount, { type = 'add', merges = false, bytes } = {}) => {
        const command = {
            type, label: `add ${amount}`, amount, bytes,
            do: () => { state.value += command.amount; },
            undo: () => { state.value -= command.amount; },
        };
        if (merges) {
            // next.do() has already applied its part; the merged step undoes both.
            command.mergeWith = (next) => {
                command.amount += next.amount;
                return true;
            };
        }
        history.execute(command);
    };
    return { history, state, add, wait: (ms) => { time += ms; } };
}

describe('history', () => {
    it('undoes and redoes in order, and a new edit drops what was undone', () => {
        const { history, state, add } = fixture();
        add(1);
        add(10);
        assert.equal(state.value, 11);
        assert.ok(history.undo());
        assert.equal(state.value, 1);
        assert.equal(history.redoLabel, 'add 10');
        assert.ok(history.redo());
        assert.equal(state.value, 11);
        history.undo();
        add(100);
        assert.equal(history.canRedo, false);
        assert.equal(history.redo(), false);
        history.undo();
        history.undo();
        assert.equal(state.value, 0);
        assert.equal(history.canUndo, false);
        assert.equal(history.undo(), false);
        assert.ok(state.events >= 7);
    });

    it('merges same-type edits within half a second when the command agrees', () => {
        const cases = [
            ['quick, mergeable', { merges: true }, 100, 1],
            ['too late', { merges: true }, 600, 2],
            ['not mergeable', {}, 100, 2],
        ];
        for (const [name, options, gap, steps] of cases) {
            const { history, state, add, wait } = fixture();
            add(1, options);
            wait(gap);
            add(2, options);
            assert.equal(state.value, 3, name);
            let undone = 0;
            while (history.undo()) undone += 1;
            assert.equal(undone, steps, name);
            assert.equal(state.value, 0, name);
        }
        // Different types never merge, and nothing merges across an undo.
        const { history, add } = fixture();
        add(1, { merges: true });
        add(2, { type: 'other', merges: true });
        history.undo();
        add(3, { type: 'other', merges: true });
        history.undo();
        assert.equal(history.undoLabel, 'add 1');
    });

    it('drops the oldest steps beyond the step cap or the byte cap, never the last', () => {
        const cases = [
            ['steps', { cap: 3 }, {}, 1],
            ['bytes', { byteCap: 250 }, { bytes: 100 }, 3],
            ['one big step', { byteCap: 50 }, { bytes: 100 }, 7],
        ];
        for (const [name, caps, options, left] of cases) {
            const { history, state, add } = fixture(caps);
            for (const amount of [1, 2, 4, 8]) add(amount, options);
            while (history.undo());
            assert.equal(state.value, left, name);
        }
    });
});
