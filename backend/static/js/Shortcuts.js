import { EVENTS } from './events.js';

const KEYS = [
    { key: 'f', command: 'fit', keys: 'F', text: 'Fit the model in view' },
    { key: 'w', command: 'wireframe', keys: 'W', text: 'Show triangle edges' },
    { key: 'v', command: 'cycle-views', keys: 'V', text: 'Views: both, 3-D, pattern' },
    { key: 'g', command: 'grow', keys: 'G', text: 'Grow the region by one ring' },
    { key: 'g', shift: true, command: 'shrink', keys: 'Shift+G', text: 'Shrink the region by one ring' },
    { key: 'i', ctrl: true, command: 'invert', keys: 'Ctrl+I', text: 'Invert the region' },
    { key: 'a', ctrl: true, command: 'select-all', keys: 'Ctrl+A', text: 'Select every face' },
    { key: 'a', ctrl: true, shift: true, command: 'select-none', keys: 'Ctrl+Shift+A', text: 'Clear the region' },
    { key: 'z', ctrl: true, command: 'undo', keys: 'Ctrl+Z', text: 'Undo' },
    { key: 'z', ctrl: true, shift: true, command: 'redo', keys: 'Ctrl+Shift+Z', text: 'Redo' },
    { key: 'y', ctrl: true, command: 'redo', keys: 'Ctrl+Y', text: 'Redo' },
    { key: 'o', ctrl: true, command: 'open-project', keys: 'Ctrl+O', text: 'Open a project' },
    { key: 's', ctrl: true, command: 'save-project', keys: 'Ctrl+S', text: 'Save the project' },
    { key: 's', ctrl: true, shift: true, command: 'save-project-as', keys: 'Ctrl+Shift+S',
        text: 'Save the project as a new file' },
    { key: 'a', command: 'accept-proposed-seams', keys: 'A',
        text: 'Accept the proposed seams (dashed) and unwrap again' },
    { key: '?', shift: null, command: 'keys', keys: '?', text: 'List the keys' },
    { key: 'escape', command: null, keys: 'Esc', text: 'Leave the tool or mode' },
    { key: ' ', command: null, keys: 'Space+drag', text: 'Orbit while a tool is active' },
];

/**
 * The page's keys. Each sends EVENTS.command through the hub; tools get a key first
 * (the active tool, then the tools' own letters, see Tools.handleKey). Keys are ignored
 * while a text field has focus, so typing still works. Ctrl is ⌘ on macOS. showKeys()
 * lists them all in a dialog.
 */
export class Shortcuts {
    #tools;

    constructor(hub, tools, target = window) {
        this.#tools = tools;
        target.addEventListener('keydown', (event) => onKey(event, hub, tools));
    }

    /** Fills the keys dialog (the page's keys and the tools' letters) and opens it. */
    showKeys(dialog) {
        showKeys(dialog, this.#tools);
    }
}

function onKey(event, hub, tools) {
    if (event.altKey) return;
    // Fields keep their keys, and an open dialog its own (Esc closes it).
    const field = event.target.closest?.('input, textarea, select, [contenteditable], dialog');
    if (field) return;
    if (tools?.handleKey(event)) {
        event.preventDefault();
        return;
    }
    if (event.repeat) return;
    const ctrl = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    const entry = KEYS.find((candidate) => candidate.key === key &&
        Boolean(candidate.ctrl) === ctrl &&
        (candidate.shift === null || Boolean(candidate.shift) === event.shiftKey));
    if (!entry?.command) return;
    event.preventDefault();
    hub.emit(EVENTS.command, { name: entry.command });
}

function showKeys(dialog, tools) {
    const rows = [
        ...tools.list().filter((tool) => tool.key)
            .map((tool) => ({ keys: tool.key.toUpperCase(), text: tool.label })),
        ...tools.list().flatMap((tool) => tool.keys),
        ...KEYS,
    ];
    dialog.querySelector('#keys-table').replaceChildren(...rows.map(({ keys, text }) => {
        const row = document.createElement('tr');
        const key = document.createElement('th');
        key.scope = 'row';
        for (const [index, part] of keys.split(' / ').entries()) {
            if (index > 0) key.append(' / ');
            const kbd = document.createElement('kbd');
            kbd.textContent = part;
            key.append(kbd);
        }
        const what = document.createElement('td');
        what.textContent = text;
        row.append(key, what);
        return row;
    }));
    if (!dialog.open) dialog.showModal();
}
