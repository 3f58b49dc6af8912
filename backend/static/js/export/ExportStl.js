import { bridge } from '../bridge.js';
import { EVENTS } from '../events.js';
import { saveFile } from './SaveFile.js';
import { binaryStl, stlFileName } from './StlWriter.js';

/**
 * STL export of the region or of a preview. Inside the desktop window the bytes go to the
 * bridge's save dialog; in a plain browser they are offered as a download. Failures are
 * shown as "STL export failed" with the reason; a cancelled dialog says nothing.
 */
export class ExportStl {
    #hub;
    #workspace;
    #previews;

    constructor({ hub, workspace, previews }) {
        this.#hub = hub;
        this.#workspace = workspace;
        this.#previews = previews;
    }

    /** The faces of the region, in model coordinates. Resolves to the saveFile answer. */
    exportRegion() {
        const model = this.#workspace.model;
        if (!model || this.#workspace.selectedCount === 0) {
            this.#hub.emit(EVENTS.error, {
                title: 'STL export failed', detail: 'Select a region on the model first.' });
            return Promise.resolve({ ok: false });
        }
        const faces = [];
        const selection = this.#workspace.selection;
        for (let f = 0; f < selection.length; f++) if (selection[f]) faces.push(f);
        const name = stlFileName(model.record.filename, '-region');
        return this.#save(name, binaryStl(model.positions, faces));
    }

    /** The shown preview, as the service made it. */
    exportPreview() {
        const preview = this.#previews.preview;
        if (!preview) return Promise.resolve({ ok: false });
        return this.#save(stlFileName(preview.record.filename), binaryStl(preview.positions));
    }

    async #save(name, bytes) {
        let answer;
        try {
            answer = await saveFile(name, bytes,
                { type: 'model/stl', saveOnDesktop: bridge.saveBinaryFile });
        } catch (error) {
            answer = { ok: false, error: error?.message || String(error) };
        }
        if (!answer.ok && !answer.cancelled) {
            this.#hub.emit(EVENTS.error, { title: 'STL export failed', detail: answer.error });
        } else if (answer.ok) {
            this.#hub.emit(EVENTS.stlExported, { name, path: answer.path ?? null });
        }
        return answer;
    }
}
