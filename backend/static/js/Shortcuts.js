import { EVENTS } from './events.js';

/** Dart suggestions are on the model: their keys are taken only then. */
const suggestionsShown = (workspace) => workspace?.analysis?.suggestions?.length > 0;

/**
 * Every key of the page. An entry is taken when `key` (event.key, lower case), `ctrl` (Ctrl
 * or ⌘) and `shift` (null: either) match the press, and sends "command" {name: command}.
 * Entries with `keys` and `text` are listed in the keys dialog; the others are named on
 * their buttons (U, H, Shift+D) and in the analysis panel (the suggestion keys).
 * - `repeats`: a held key is taken again on each repeat.
 * - `when(workspace)`: the key is taken only while it says so; otherwise it is left alone.
 * - `inDialog`: taken while a dialog has focus too.
 * Command-less entries are only listed: the tools handle Esc and Space.
 */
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
    { key: 'u', command: 'unwrap', inDialog: true },
    { key: 'h', command: 'heatmap', inDialog: true },
    { key: 'd', shift: true, command: 'suggest-dart', inDialog: true },
    { key: 'arrowup', shift: null, command: 'pick-previous-suggestion', repeats: true,
        when: suggestionsShown, inDialog: true },
    { key: 'arrowdown', shift: null, command: 'pick-next-suggestion', repeats: true,
        when: suggestionsShown, inDialog: true },
    { key: 'enter', shift: null, command: 'accept-suggestion', repeats: true,
        when: suggestionsShown, inDialog: true },
    { key: 'escape', shift: null, command: 'dismiss-suggestions', repeats: true,
        when: suggestionsShown, inDialog: true },
];

/**
 * The page's keys, on `target` (the window). Tools get a key first (the active tool, then
 * the tools' own letters, see Tools.handleKey), then KEYS. Keys are ignored while a text
 * field has focus, so typing still works, and while a dialog has focus but for the
 * `inDialog` ones. showKeys() lists them in a dialog.
 */
export class Shortcuts {
    #tools;

    constructor(hub, tools, workspace, target = window) {
        this.#tools = tools;
        target.addEventListener('keydown', (event) => onKey(event, { hub, tools, workspace }));
    }

    /** Fills the keys dialog (the page's keys and the tools' letters) and opens it. */
    showKeys(dialog) {
        showKeys(dialog, this.#tools);
    }
}

function onKey(event, { hub, tools, workspace }) {
    // A widget that used the key (the toolbar's and the divider's arrows) keeps it.
    if (event.altKey || event.defaultPrevented) return;
    if (event.target.closest?.('input, textarea, select, [contenteditable]')) return;
    // An open dialog keeps its own keys (Esc closes it).
    const inDialog = Boolean(event.target.closest?.('dialog'));
    if (!inDialog && tools?.handleKey(event)) {
        event.preventDefault();
        return;
    }
    const ctrl = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    const entry = KEYS.find((candidate) => candidate.command && candidate.key === key &&
        Boolean(candidate.ctrl) === ctrl &&
        (candidate.shift === null || Boolean(candidate.shift) === event.shiftKey) &&
        (candidate.repeats || !event.repeat) && (candidate.inDialog || !inDialog) &&
        (!candidate.when || candidate.when(workspace)));
    if (!entry) return;
    event.preventDefault();
    hub.emit(EVENTS.command, { name: entry.command });
}

function showKeys(dialog, tools) {
    const rows = [
        ...tools.list().filter((tool) => tool.key)
            .map((tool) => ({ keys: tool.key.toUpperCase(), text: tool.label })),
        ...tools.list().flatMap((tool) => tool.keys),
        ...KEYS.filter((entry) => entry.text),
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
