import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createEventHub, EVENTS } from '../../backend/static/js/events.js';

test('listeners get the payload until they unsubscribe', () => {
    const hub = createEventHub();
    const seen = [];
    const off = hub.on(EVENTS.model, (payload) => seen.push(payload));
    hub.emit(EVENTS.model, 1);
    hub.emit(EVENTS.modelChanged, 2);
    off();
    hub.emit(EVENTS.model, 3);
    assert.deepEqual(seen, [1]);
});

test('a failing listener does not stop the others, and its error still surfaces', () => {
    const hub = createEventHub();
    const seen = [];
    hub.on(EVENTS.busy, () => { throw new Error('first fails'); });
    hub.on(EVENTS.busy, (payload) => seen.push(payload));
    assert.throws(() => hub.emit(EVENTS.busy, 'x'), /first fails/);
    assert.deepEqual(seen, ['x']);
});

test('the catalogue names each event once, and the hub takes no other name', () => {
    const names = Object.values(EVENTS);
    assert.equal(new Set(names).size, names.length);
    const hub = createEventHub();
    // A mistyped key reads as undefined; a made-up name is refused the same way.
    for (const name of [EVENTS.modelChange, 'model-change']) {
        assert.throws(() => hub.on(name, () => {}), /No hub event/);
        assert.throws(() => hub.emit(name, {}), /No hub event/);
    }
});
