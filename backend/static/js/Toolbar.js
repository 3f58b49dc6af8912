import { EVENTS } from './events.js';

/**
 * The tools column, an ARIA toolbar (arrow keys move between the buttons, one tab stop):
 * a button for each registered tool (pressed while it is active), then Fit view and
 * Wireframe. Runs fit and wireframe from clicks and from EVENTS.command sent by the keys,
 * and tells the view through EVENTS.viewFit and EVENTS.viewWireframe. Buttons
 * wait until a model is shown.
 */
export class Toolbar {
    #root;
    #hub;
    #tools;
    #toolSlot;
    #wireframe = false;
    #hasModel = false;

    constructor(root, hub, tools) {
        this.#root = root;
        this.#hub = hub;
        this.#tools = tools;
        this.#toolSlot = document.createElement('div');
        this.#toolSlot.className = 'tools-group';
        this.#toolSlot.setAttribute('role', 'group');
        this.#toolSlot.setAttribute('aria-label', 'Surface tools');
        const separator = document.createElement('hr');
        separator.className = 'tools-separator';
        root.prepend(this.#toolSlot, separator);
        root.addEventListener('click', (event) => {
            const button = event.target.closest('button');
            if (!button || button.getAttribute('aria-disabled') === 'true') return;
            if (button.dataset.tool) this.#tools.activate(button.dataset.tool);
            else if (button.dataset.command) this.run(button.dataset.command);
        });
        root.addEventListener('keydown', (event) => this.#moveFocus(event));
        hub.on(EVENTS.command, ({ name }) => this.run(name));
        hub.on(EVENTS.model, () => {
            this.#hasModel = true;
            this.#updateAvailability();
        });
        hub.on(EVENTS.toolRegistered, () => this.#showTools());
        hub.on(EVENTS.toolChanged, ({ name }) => {
            for (const button of this.#toolSlot.querySelectorAll('button')) {
                button.setAttribute('aria-pressed', String(button.dataset.tool === name));
            }
        });
        this.#showTools();
    }

    run(name) {
        if (!this.#hasModel) return;
        if (name === 'fit') {
            this.#hub.emit(EVENTS.viewFit);
        } else if (name === 'wireframe') {
            this.#wireframe = !this.#wireframe;
            this.#button('wireframe').setAttribute('aria-pressed', String(this.#wireframe));
            this.#hub.emit(EVENTS.viewWireframe, { on: this.#wireframe });
        }
    }

    get #buttons() {
        return [...this.#root.querySelectorAll('button')];
    }

    #showTools() {
        this.#toolSlot.replaceChildren(...this.#tools.list().map((tool) => {
            const button = document.createElement('button');
            button.type = 'button';
            button.className = 'tool';
            button.dataset.tool = tool.name;
            button.setAttribute('aria-pressed', String(this.#tools.active === tool.name));
            const key = tool.key ? tool.key.toUpperCase() : '';
            if (key) button.setAttribute('aria-keyshortcuts', key);
            button.title = key ? `${tool.label} (${key})` : tool.label;
            if (tool.icon) {
                button.innerHTML = `<svg viewBox="0 0 24 24" aria-hidden="true">${tool.icon}</svg>`;
            } else {
                const letter = document.createElement('span');
                letter.className = 'tool-letter';
                letter.setAttribute('aria-hidden', 'true');
                letter.textContent = key || tool.label.slice(0, 1);
                button.append(letter);
            }
            const name = document.createElement('span');
            name.className = 'visually-hidden';
            name.textContent = tool.label;
            button.append(name);
            return button;
        }));
        this.#updateAvailability();
    }

    #button(name) {
        return this.#root.querySelector(`button[data-command="${name}"]`);
    }

    // Disabled tools stay focusable (aria-disabled) so keyboard users can still find them.
    #updateAvailability() {
        const buttons = this.#buttons;
        const focusable = buttons.findIndex((button) => button.tabIndex === 0);
        buttons.forEach((button, index) => {
            button.setAttribute('aria-disabled', String(!this.#hasModel));
            button.tabIndex = index === Math.max(0, focusable) ? 0 : -1;
        });
    }

    #moveFocus(event) {
        const step = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[event.key];
        const buttons = this.#buttons;
        const edge = { Home: 0, End: buttons.length - 1 }[event.key];
        if (step === undefined && edge === undefined) return;
        event.preventDefault();
        const current = buttons.indexOf(document.activeElement);
        const next = edge ?? (current + step + buttons.length) % buttons.length;
        buttons.forEach((button, index) => { button.tabIndex = index === next ? 0 : -1; });
        buttons[next].focus();
    }
}
