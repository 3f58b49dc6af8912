import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createEventHub } from '../../backend/static/js/events.js';

test('listeners get the payload until they unsubscribe', () => {
    const hub = createEventHub();
    const seen = [];
    const off = hub.on('model', (payload) => seen.push(payload));
    hub.emit('model', 1);
    hub.emit('other', 2);
    off();
    hub.emit('model', 3);
    assert.deepEqual(seen, [1]);
});

test('a failing listener does not stop the others, and its error still surfaces', () => {
    const hub = createEventHub();
    const seen = [];
    hub.on('busy', () => { throw new Error('first fails'); });
    hub.on('busy', (payload) => seen.push(payload));
    assert.throws(() => hub.emit('busy', 'x'), /first fails/);
    assert.deepEqual(seen, ['x']);
});
