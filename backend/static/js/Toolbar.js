/**
 * The tools column: Fit view and Wireframe, as an ARIA toolbar (arrow keys move between
 * the buttons, one tab stop). Runs its commands from clicks and from "command" events
 * ({name}) sent by the keyboard shortcuts, and tells the view through "view-fit" and
 * "view-wireframe" {on}. Commands wait until a model is shown.
 */
export class Toolbar {
    #root;
    #hub;
    #buttons;
    #wireframe = false;
    #hasModel = false;

    constructor(root, hub) {
        this.#root = root;
        this.#hub = hub;
        this.#buttons = [...root.querySelectorAll('button[data-command]')];
        this.#buttons.forEach((button, index) => {
            button.tabIndex = index === 0 ? 0 : -1;
            button.addEventListener('click', () => this.run(button.dataset.command));
        });
        root.addEventListener('keydown', (event) => this.#moveFocus(event));
        hub.on('command', ({ name }) => this.run(name));
        hub.on('model', () => {
            this.#hasModel = true;
            this.#updateAvailability();
        });
        this.#updateAvailability();
    }

    run(name) {
        if (!this.#hasModel) return;
        if (name === 'fit') {
            this.#hub.emit('view-fit');
        } else if (name === 'wireframe') {
            this.#wireframe = !this.#wireframe;
            this.#button('wireframe').setAttribute('aria-pressed', String(this.#wireframe));
            this.#hub.emit('view-wireframe', { on: this.#wireframe });
        }
    }

    #button(name) {
        return this.#root.querySelector(`button[data-command="${name}"]`);
    }

    // Disabled tools stay focusable (aria-disabled) so keyboard users can still find them.
    #updateAvailability() {
        for (const button of this.#buttons) {
            button.setAttribute('aria-disabled', String(!this.#hasModel));
        }
    }

    #moveFocus(event) {
        const step = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[event.key];
        const edge = { Home: 0, End: this.#buttons.length - 1 }[event.key];
        if (step === undefined && edge === undefined) return;
        event.preventDefault();
        const current = this.#buttons.indexOf(document.activeElement);
        const next = edge ?? (current + step + this.#buttons.length) % this.#buttons.length;
        this.#buttons.forEach((button, index) => { button.tabIndex = index === next ? 0 : -1; });
        this.#buttons[next].focus();
    }
}
