import { EVENTS } from './events.js';

/**
 * Dropping a file anywhere on the page loads it (EVENTS.requestUpload, or
 * EVENTS.requestOpenProject for a ".gorewright" project file); the overlay
 * shows while a file is dragged over the page. Other drags (text, links) are left alone,
 * and a dropped file never makes the page navigate away.
 */
export function installDropZone(overlay, hub) {
    let depth = 0; // dragenter/dragleave pairs, which also fire for child elements
    const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
    const hide = () => {
        depth = 0;
        overlay.hidden = true;
    };

    window.addEventListener('dragenter', (event) => {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        depth += 1;
        overlay.hidden = false;
    });
    window.addEventListener('dragover', (event) => {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
    });
    window.addEventListener('dragleave', (event) => {
        if (!carriesFiles(event)) return;
        depth = Math.max(0, depth - 1);
        if (depth === 0) overlay.hidden = true;
    });
    window.addEventListener('drop', (event) => {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        hide();
        const file = event.dataTransfer.files[0];
        if (!file) return;
        const project = /\.gorewright$/i.test(file.name);
        hub.emit(project ? EVENTS.requestOpenProject : EVENTS.requestUpload, { file });
    });
}
