import { EVENTS } from './events.js';
import { format } from './format.js';

/** The progress bar, elapsed time and Cancel show once a task has run this long. */
const SLOW_AFTER_MS = 1000;
const NAVIGATE_HINT = 'Drag to orbit · right-drag to pan · wheel to zoom · F fits · ? lists keys';

/**
 * The status bar: the active tool's hint, what is running (its label at once; after a
 * second also a progress bar, the elapsed time and Cancel; a share done where the task
 * knows it), and the model's face count with the region's.
 */
export class StatusBar {
    #hint;
    #progress;
    #label;
    #elapsed;
    #bar;
    #counts;
    #tasks;
    #tools;
    #workspace;
    #timer = null;
    #countsFrame = 0;

    constructor(root, hub, { tasks, tools, workspace }) {
        this.#tasks = tasks;
        this.#tools = tools;
        this.#workspace = workspace;
        this.#hint = root.querySelector('#status-hint');
        this.#progress = root.querySelector('#status-progress');
        this.#label = root.querySelector('#status-progress-label');
        this.#elapsed = root.querySelector('#status-progress-elapsed');
        this.#bar = root.querySelector('.status-progress-bar > span');
        this.#counts = root.querySelector('#status-counts');
        root.querySelector('#status-cancel').addEventListener('click', () => {
            const newest = this.#tasks.running.at(-1);
            if (newest) this.#tasks.cancel(newest.id);
        });
        hub.on(EVENTS.tasksChanged, () => this.#showTasks());
        hub.on(EVENTS.modelChanged, () => this.#showCounts());
        hub.on(EVENTS.selectionChanged, () => this.#scheduleCounts());
        hub.on(EVENTS.toolChanged, ({ name }) => this.#showHint(name));
        this.#showHint(null);
    }

    #showHint(name) {
        const tool = name ? this.#tools.list().find((t) => t.name === name) : null;
        this.#hint.textContent = tool?.hint || NAVIGATE_HINT;
    }

    #showTasks() {
        clearInterval(this.#timer);
        this.#timer = null;
        const newest = this.#tasks.running.at(-1);
        this.#progress.classList.toggle('running', Boolean(newest));
        if (!newest) {
            this.#progress.classList.remove('slow');
            this.#label.textContent = '';
            this.#elapsed.textContent = '';
            return;
        }
        const known = newest.progress !== null;
        this.#label.textContent = known
            ? `${newest.label} ${Math.round(newest.progress * 100)} %` : newest.label;
        this.#progress.classList.toggle('determinate', known);
        this.#bar.style.width = known ? `${newest.progress * 100}%` : '';
        const tick = () => {
            const elapsed = performance.now() - newest.started;
            const slow = elapsed >= SLOW_AFTER_MS;
            this.#progress.classList.toggle('slow', slow);
            this.#elapsed.textContent = slow ? `${Math.floor(elapsed / 1000)} s` : '';
        };
        tick();
        this.#timer = setInterval(tick, 250);
    }

    // Once per frame: a brush stroke changes the selection many times in between, and each
    // text change would make the next pointer query re-measure the layout.
    #scheduleCounts() {
        if (this.#countsFrame) return;
        this.#countsFrame = requestAnimationFrame(() => this.#showCounts());
    }

    #showCounts() {
        cancelAnimationFrame(this.#countsFrame);
        this.#countsFrame = 0;
        const faces = this.#workspace.faceCount;
        if (!this.#workspace.model) {
            this.#counts.textContent = '';
            return;
        }
        const selected = this.#workspace.selectedCount;
        this.#counts.textContent = selected > 0
            ? `${format.faces(faces)} · ${format.count(selected)} in region`
            : format.faces(faces);
    }
}
