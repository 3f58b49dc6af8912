import { EVENTS } from './events.js';
import { geometryFromStl } from './Viewport.Geometry.js';

/**
 * The loaded model and the actions that change it: listing the examples, loading one,
 * uploading a file. Loads run as tasks (key "model": a newer load cancels an older one).
 * Reports through the hub: EVENTS.examples or EVENTS.examplesFailed, and EVENTS.model
 * once the model is on screen. Failures are shown by the task runner.
 */
export class Session {
    #api;
    #hub;
    #viewport;
    #tasks;
    #workspace;

    /** The shown model's record, or null. */
    record = null;

    constructor({ api, hub, viewport, tasks, workspace }) {
        this.#api = api;
        this.#hub = hub;
        this.#viewport = viewport;
        this.#tasks = tasks;
        this.#workspace = workspace;
    }

    async listExamples() {
        try {
            const filenames = await this.#api.listExamples();
            this.#hub.emit(EVENTS.examples, { filenames });
        } catch (error) {
            this.#hub.emit(EVENTS.examplesFailed, { detail: detailOf(error) });
        }
    }

    loadExample(filename) {
        return this.#load(`Loading ${filename}…`, `Loading ${filename} failed`,
            (signal) => this.#api.loadExample(filename, signal));
    }

    uploadFile(file) {
        const name = file.name || 'model.stl';
        return this.#load(`Uploading ${name}…`, `Upload of ${name} failed`,
            (signal, progress) => this.#api.uploadStl(file, signal, (sent) => {
                // Once every byte is sent the service reads the file: no share is known.
                progress(sent < 1 ? sent : null);
            }));
    }

    /** Shows a model the service has already registered (a preview the user kept). */
    showRecord(record) {
        return this.#load(`Opening ${record.filename}…`, `Opening ${record.filename} failed`,
            async () => record);
    }

    /**
     * Shows a model that `register(signal, progress)` registers and resolves to its record
     * (an opened project). Resolves to true once the model is shown, false when the load
     * failed (already on screen) or was superseded.
     */
    loadRegistered(label, failureTitle, register) {
        return this.#load(label, failureTitle, register);
    }

    async #load(label, failureTitle, register) {
        try {
            await this.#tasks.run({ label, failureTitle, key: 'model' }, async (signal, progress) => {
                const record = await register(signal, progress);
                const bytes = await this.#api.modelFile(record.model_id, signal);
                signal.throwIfAborted();
                const parsing = performance.now();
                const geometry = geometryFromStl(bytes);
                const positions = geometry.getAttribute('position').array;
                const drawing = performance.now();
                performance.measure('model: parse', { start: parsing, end: drawing });
                if (this.#viewport) this.#viewport.showModel(geometry);
                performance.measure('model: first frame', { start: drawing });
                this.record = record;
                this.#workspace.setModel({ record, positions, faceCount: positions.length / 9 });
                this.#hub.emit(EVENTS.model, { record });
            });
            return true;
        } catch {
            // shown by the task runner, or superseded by a newer load
            return false;
        }
    }
}

function detailOf(error) {
    return error?.detail || error?.message || String(error);
}
