import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createEventHub, EVENTS } from '../../backend/static/js/events.js';
import { Shortcuts } from '../../backend/static/js/Shortcuts.js';

/** A key press as the window sees it, on an element inside `inside` (a selector or none). */
function press(key, { inside = null, shift = false, ctrl = false, repeat = false,
    defaultPrevented = false } = {}) {
    return {
        key, shiftKey: shift, ctrlKey: ctrl, metaKey: false, altKey: false, repeat,
        defaultPrevented,
        target: { closest: (selector) => (inside && selector.split(', ').includes(inside)
            ? {} : null) },
        preventDefault() { this.defaultPrevented = true; },
    };
}

function setUp({ suggestions = 0, toolTakes = () => false } = {}) {
    const hub = createEventHub();
    const sent = [];
    hub.on(EVENTS.command, ({ name }) => sent.push(name));
    let onKey = null;
    const target = { addEventListener: (type, listener) => { onKey = listener; } };
    const tools = { handleKey: toolTakes, list: () => [] };
    const workspace = { analysis: { suggestions: Array(suggestions).fill({}) } };
    new Shortcuts(hub, tools, workspace, target);
    return (event) => {
        sent.length = 0;
        onKey(event);
        return { sent: [...sent], prevented: event.defaultPrevented };
    };
}

test('keys send their commands under the focus, repeat and modifier rules', () => {
    const cases = [
        // what, the press, suggestions shown, the commands sent
        ['a page key', press('f'), 0, ['fit']],
        ['caps lock', press('F'), 0, ['fit']],
        ['shift chooses the entry', press('G', { shift: true }), 0, ['shrink']],
        ['typing in a field', press('f', { inside: 'input' }), 0, []],
        ['a dialog keeps the page keys', press('f', { inside: 'dialog' }), 0, []],
        ['a held page key', press('f', { repeat: true }), 0, []],
        ['a key a widget used', press('f', { defaultPrevented: true }), 0, []],
        ['U unwraps', press('u'), 0, ['unwrap']],
        ['not Shift+U', press('U', { shift: true }), 0, []],
        ['not while typing', press('u', { inside: '[contenteditable]' }), 0, []],
        ['U also with a dialog open', press('u', { inside: 'dialog' }), 0, ['unwrap']],
        ['H toggles the heat map', press('h'), 0, ['heatmap']],
        ['Shift+D suggests', press('D', { shift: true }), 0, ['suggest-dart']],
        ['Ctrl+Shift+D does not', press('D', { shift: true, ctrl: true }), 0, []],
        ['Esc with nothing to dismiss', press('Escape'), 0, []],
        ['arrows without suggestions', press('ArrowDown'), 0, []],
        ['Esc dismisses suggestions', press('Escape'), 3, ['dismiss-suggestions']],
        ['a held arrow picks on', press('ArrowDown', { repeat: true }), 3,
            ['pick-next-suggestion']],
        ['Shift+↑ picks too', press('ArrowUp', { shift: true }), 3,
            ['pick-previous-suggestion']],
        ['Enter accepts, in a dialog too', press('Enter', { inside: 'dialog' }), 3,
            ['accept-suggestion']],
    ];
    for (const [what, event, suggestions, expected] of cases) {
        const usedAlready = event.defaultPrevented;
        const { sent, prevented } = setUp({ suggestions })(event);
        assert.deepEqual(sent, expected, what);
        // A key that was taken is kept from the browser; one left alone is not.
        assert.equal(prevented, usedAlready || expected.length > 0, `${what}: preventDefault`);
    }
});

test('a tool that takes a key keeps it from the table, but not inside a dialog', () => {
    const run = setUp({ suggestions: 3, toolTakes: (event) => event.key === 'Escape' });
    assert.deepEqual(run(press('Escape')), { sent: [], prevented: true });
    assert.deepEqual(run(press('Escape', { inside: 'dialog' })),
        { sent: ['dismiss-suggestions'], prevented: true });
});
