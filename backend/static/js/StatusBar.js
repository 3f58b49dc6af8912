import { format } from './format.js';

/** Shown once an action has run this long, with the time it has taken. */
const ELAPSED_AFTER_MS = 1000;

/**
 * The status bar: what is running (with elapsed time once it takes longer than a second)
 * and the shown model's face count. Also mirrors the state on the page (data-busy on the
 * body, a busy cursor) so both people and tests can wait on it.
 */
export class StatusBar {
    #progress;
    #counts;
    #timer = null;

    constructor(root, hub) {
        this.#progress = root.querySelector('#status-progress');
        this.#counts = root.querySelector('#status-counts');
        hub.on('busy', ({ label }) => this.#start(label));
        hub.on('idle', () => this.#stop());
        hub.on('model', ({ record }) => {
            this.#counts.textContent = format.faces(record.face_count);
        });
    }

    #start(label) {
        this.#stop();
        document.body.dataset.busy = 'true';
        const started = performance.now();
        const show = () => {
            const elapsed = performance.now() - started;
            const seconds = elapsed >= ELAPSED_AFTER_MS ? ` ${Math.floor(elapsed / 1000)} s` : '';
            this.#progress.textContent = `${label}${seconds}`;
        };
        this.#progress.classList.add('running');
        show();
        this.#timer = setInterval(show, 500);
    }

    #stop() {
        clearInterval(this.#timer);
        this.#timer = null;
        this.#progress.classList.remove('running');
        this.#progress.textContent = '';
        document.body.dataset.busy = 'false';
    }
}
