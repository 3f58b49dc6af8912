import { geometryFromStl } from './Viewport.Geometry.js';

/**
 * The loaded model and the actions that change it: listing the examples, loading one,
 * uploading a file. Reports through the hub:
 *
 * - "examples" {filenames} or "examples-failed" {detail}
 * - "busy" {label} when an action starts, "idle" when it ends
 * - "model" {record} once the model is on screen
 * - "error" {title, detail} when an action fails
 *
 * A newer action supersedes an older one: the older one's result is dropped.
 */
export class Session {
    #api;
    #hub;
    #viewport;
    #generation = 0;

    /** The shown model's record, or null. */
    record = null;

    constructor({ api, hub, viewport }) {
        this.#api = api;
        this.#hub = hub;
        this.#viewport = viewport;
    }

    async listExamples() {
        try {
            const filenames = await this.#api.listExamples();
            this.#hub.emit('examples', { filenames });
        } catch (error) {
            this.#hub.emit('examples-failed', { detail: detailOf(error) });
        }
    }

    loadExample(filename) {
        return this.#load(`Loading ${filename}…`, `Loading ${filename} failed`,
            () => this.#api.loadExample(filename));
    }

    uploadFile(file) {
        const name = file.name || 'model.stl';
        return this.#load(`Uploading ${name}…`, `Upload of ${name} failed`,
            () => this.#api.uploadStl(file));
    }

    async #load(label, failureTitle, register) {
        const generation = ++this.#generation;
        const current = () => generation === this.#generation;
        this.#hub.emit('busy', { label });
        try {
            const record = await register();
            if (!current()) return;
            const bytes = await this.#api.modelFile(record.model_id);
            if (!current()) return;
            if (this.#viewport) this.#viewport.showModel(geometryFromStl(bytes));
            this.record = record;
            this.#hub.emit('model', { record });
        } catch (error) {
            if (!current()) return;
            this.#hub.emit('error', { title: failureTitle, detail: detailOf(error) });
        } finally {
            if (current()) this.#hub.emit('idle');
        }
    }
}

function detailOf(error) {
    return error?.detail || error?.message || String(error);
}
