import { EVENTS } from '../events.js';

/** The Export section's "STL of the region" button. */
export class SidebarStlExport {
    constructor(root, { hub, workspace, exporter }) {
        const row = document.createElement('div');
        row.className = 'button-row stl-export';
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'button small';
        button.dataset.action = 'export-region-stl';
        button.textContent = 'STL of the region';
        button.title = 'The selected faces as a binary STL file, in model units';
        row.append(button);
        root.append(row);
        const update = () => {
            button.disabled = workspace.selectedCount === 0;
        };
        button.addEventListener('click', () => exporter.exportRegion());
        hub.on(EVENTS.selectionChanged, update);
        hub.on(EVENTS.modelChanged, update);
        update();
    }
}
