import { EVENTS } from './events.js';
import { region } from './Region.js';

/**
 * The connected tool: a click on the model adds the patch round that face up to the
 * creases (Ctrl+click takes it out). A click alternative to brushing a whole panel.
 */
export function registerConnectedTool({ hub, workspace, tools, selection }) {
    tools.register('connected', {
        key: 'c', label: 'Connected patch', group: 'region',
        hint: 'Click the model to add the patch up to its creases · Ctrl+click takes it out · Esc leaves',
        icon: '<path d="M4 18 9 6l6 3 5 9z"/><path d="M9 6v12M15 9l-6 9"/>',
        pointerDown: (event, hit) => {
            if (!hit) return false;
            if (!workspace.topology) {
                hub.emit(EVENTS.error, { title: 'The patch cannot be found yet',
                    detail: 'The mesh connectivity is still being built; try again in a moment.' });
                return true;
            }
            const value = event.ctrlKey || event.metaKey ? 0 : 1;
            const patch = region.connectedPatch(hit.face, workspace.model.positions, workspace.topology);
            selection.setFaces(value ? 'add patch' : 'remove patch', patch, value);
            return true;
        },
    });
}
