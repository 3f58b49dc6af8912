import { EVENTS } from './events.js';
import { format } from './format.js';
import { Units } from './Units.js';

/**
 * The side panel's Model section: open or drop an STL file, the example list, and the
 * card of the loaded model. Asks for loads through the hub ("request-example",
 * "request-upload") and disables its buttons while the session is busy.
 */
export class SidebarModel {
    #root;
    #hub;
    #busy = false;
    #workspace;
    #record = null;

    constructor(root, hub, workspace = null) {
        this.#root = root;
        this.#hub = hub;
        this.#workspace = workspace;
        const input = root.querySelector('#file-input');
        root.querySelector('[data-command="open"]').addEventListener('click', () => {
            input.value = '';
            input.click();
        });
        input.addEventListener('change', () => {
            if (input.files.length > 0) hub.emit(EVENTS.requestUpload, { file: input.files[0] });
        });
        root.querySelector('#example-list').addEventListener('click', (event) => {
            const button = event.target.closest('button[data-example]');
            if (button && !this.#busy) {
                hub.emit(EVENTS.requestExample, { filename: button.dataset.example });
            }
        });

        hub.on(EVENTS.examples, ({ filenames }) => this.#showExamples(filenames));
        hub.on(EVENTS.examplesFailed, ({ detail }) =>
            this.#showExampleNote(`Could not list the examples: ${detail}`, 'error'));
        hub.on(EVENTS.busy, () => this.#setBusy(true));
        hub.on(EVENTS.idle, () => this.#setBusy(false));
        hub.on(EVENTS.model, ({ record }) => this.#showRecord(record));
        hub.on(EVENTS.unitChanged, () => {
            if (this.#record) this.#showRecord(this.#record);
        });
    }

    #showExamples(filenames) {
        const list = this.#root.querySelector('#example-list');
        list.setAttribute('aria-busy', 'false');
        if (filenames.length === 0) {
            this.#showExampleNote('No example models are installed.');
            return;
        }
        list.replaceChildren(...filenames.map((filename) => {
            const item = document.createElement('li');
            const button = document.createElement('button');
            button.type = 'button';
            button.className = 'button example';
            button.dataset.example = filename;
            button.textContent = filename;
            button.disabled = this.#busy;
            item.append(button);
            return item;
        }));
    }

    #showExampleNote(text, kind = 'hint') {
        const list = this.#root.querySelector('#example-list');
        list.setAttribute('aria-busy', 'false');
        const item = document.createElement('li');
        item.className = kind;
        item.textContent = text;
        list.replaceChildren(item);
    }

    #setBusy(busy) {
        this.#busy = busy;
        for (const button of this.#root.querySelectorAll('button')) button.disabled = busy;
    }

    #showRecord(record) {
        const card = this.#root.querySelector('#model-card');
        const field = (name) => card.querySelector(`[data-field="${name}"]`);
        field('filename').textContent = record.filename;
        field('face_count').textContent = format.count(record.face_count);
        field('is_watertight').textContent = record.is_watertight
            ? 'Yes (closed)'
            : 'No (open edges)';
        field('is_watertight').dataset.value = String(Boolean(record.is_watertight));
        const unit = this.#workspace?.unit ?? Units.fallback;
        field('extents').textContent = `${format.extents(record.bounds?.extents)} ${unit}`;
        field('min').textContent = `${format.point(record.bounds?.min)} ${unit}`;
        field('max').textContent = `${format.point(record.bounds?.max)} ${unit}`;
        this.#record = record;
        card.dataset.modelId = record.model_id;
        card.hidden = false;
    }
}
