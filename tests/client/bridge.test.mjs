import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import { bridge } from '../../backend/static/js/bridge.js';

afterEach(() => {
    delete globalThis.window;
});

test('without the desktop window every call answers the error shape', async () => {
    assert.equal(bridge.available, false);
    const answer = await bridge.openProjectFile();
    assert.equal(answer.ok, false);
    assert.match(answer.error, /open_project_file/);
});

test('answers are parsed; rejected calls and unreadable answers become errors', async () => {
    const calls = [];
    const answering = (name, text) => async (...args) => {
        calls.push([name, ...args]);
        return text;
    };
    globalThis.window = { gorewrightDesktop: {
        save_project_file: answering('save_project_file',
            '{"ok": true, "path": "/tmp/a.gorewright"}'),
        open_project_file: answering('open_project_file', '{"ok": false, "cancelled": true}'),
        save_binary_file: answering('save_binary_file', 'not json'),
        save_pattern_file: answering('save_pattern_file', '{"ok": true, "path": "/tmp/d.pdf"}'),
        log_client_startup: async () => {
            throw new Error('channel closed');
        },
    } };
    assert.equal(bridge.available, true);
    assert.deepEqual(await bridge.saveProjectFile('a', { model_id: 'm', workspace: {} }, '', true),
        { ok: true, path: '/tmp/a.gorewright' });
    // The save request travels as JSON text, the other arguments as given.
    assert.deepEqual(calls[0],
        ['save_project_file', 'a', '{"model_id":"m","workspace":{}}', '', true]);
    assert.deepEqual(await bridge.openProjectFile(), { ok: false, cancelled: true });
    assert.deepEqual(await bridge.saveBinaryFile('x.stl', 'AAAA'), { ok: false,
        error: 'Unreadable answer from the desktop window (save_binary_file).' });
    assert.deepEqual(await bridge.savePatternFile('d.pdf', 'JVBE'),
        { ok: true, path: '/tmp/d.pdf' });
    assert.deepEqual(calls.at(-1), ['save_pattern_file', 'd.pdf', 'JVBE']);
    assert.deepEqual(await bridge.logClientStartup('page loaded'),
        { ok: false, error: 'channel closed' });
});
