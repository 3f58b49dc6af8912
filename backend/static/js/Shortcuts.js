const KEYS = { f: 'fit', w: 'wireframe' };

/**
 * Single-key shortcuts of the view, sent as "command" {name} through the hub. Ignored while
 * a text field has focus or a modifier key is held, so typing and browser keys still work.
 */
export function installShortcuts(hub, target = window) {
    target.addEventListener('keydown', (event) => {
        if (event.ctrlKey || event.metaKey || event.altKey || event.repeat) return;
        const field = event.target.closest?.('input, textarea, select, [contenteditable]');
        if (field) return;
        const name = KEYS[event.key.toLowerCase()];
        if (!name) return;
        event.preventDefault();
        hub.emit('command', { name });
    });
}
