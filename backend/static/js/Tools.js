import { EVENTS } from './events.js';

/**
 * The tools that work on the 3-D view (brush, lasso, seam, …) and the one that is active.
 * A tool is { key, label, hint, icon?, group?, keys?: [{ keys, text }] (more keys for the
 * list of keys), activate(), deactivate(), pointerDown(e, hit), pointerMove(e, hit),
 * pointerUp(e, hit), keyDown(e) → handled }; every member is optional.
 * `hit` is the viewport's pick under the pointer (null off the model).
 *
 * With no tool active the view navigates. With one, a press on the model goes to the tool
 * (pointerDown returning true claims the drag, so the camera stays still); a press on the
 * background still orbits unless the tool claims it too (a lasso does). Middle and right
 * buttons, and the left one while Space is held, always move the camera.
 *
 * Emits EVENTS.toolRegistered and EVENTS.toolChanged.
 */
export class Tools {
    #hub;
    #viewport;
    #tools = new Map();
    #active = null;
    #dragging = false;
    #spaceHeld = false;

    constructor(hub, viewport) {
        this.#hub = hub;
        this.#viewport = viewport;
        if (viewport) this.#listen(viewport.canvas.parentElement);
    }

    register(name, tool) {
        this.#tools.set(name, tool);
        this.#hub.emit(EVENTS.toolRegistered, { name });
    }

    /** [{ name, key, label, hint, icon, group, keys }] in registration order. */
    list() {
        return [...this.#tools].map(([name, tool]) => ({
            name, key: tool.key ?? '', label: tool.label ?? name, hint: tool.hint ?? '',
            icon: tool.icon ?? null, group: tool.group ?? 'tools', keys: tool.keys ?? [],
        }));
    }

    get active() {
        return this.#active;
    }

    has(name) {
        return this.#tools.has(name);
    }

    /** Makes `name` the active tool; null (or the active tool's own name again) navigates. */
    activate(name) {
        if (name !== null && !this.#tools.has(name)) return false;
        if (name === this.#active) name = null;
        const previous = this.#active;
        this.#active = name;
        if (previous !== null) this.#tools.get(previous).deactivate?.();
        if (name !== null) this.#tools.get(name).activate?.();
        this.#hub.emit(EVENTS.toolChanged, { name });
        return true;
    }

    /**
     * Offers a key press to the active tool first, then to the tools' own keys. Returns
     * true when something used it.
     */
    handleKey(event) {
        const tool = this.#active !== null ? this.#tools.get(this.#active) : null;
        if (tool?.keyDown?.(event) === true) return true;
        if (event.key === 'Escape' && this.#active !== null) {
            this.activate(null);
            return true;
        }
        if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
        for (const [name, candidate] of this.#tools) {
            if (candidate.key && candidate.key.toLowerCase() === event.key.toLowerCase()) {
                if (name !== this.#active) this.activate(name);
                return true;
            }
        }
        return false;
    }

    #listen(container) {
        window.addEventListener('keydown', (event) => {
            if (event.key === ' ' && !event.target.closest?.('input, textarea, select, button')) {
                this.#spaceHeld = true;
            }
        });
        window.addEventListener('keyup', (event) => {
            if (event.key === ' ') this.#spaceHeld = false;
        });
        window.addEventListener('blur', () => {
            this.#spaceHeld = false;
        });
        // Capture on the container runs before the orbit controls on the canvas, so a claimed
        // press never reaches them.
        container.addEventListener('pointerdown', (event) => {
            const tool = this.#current();
            if (!tool || event.button !== 0 || this.#spaceHeld) return;
            if (event.target !== this.#viewport.canvas) return;
            const hit = this.#viewport.pick(event.clientX, event.clientY);
            if (tool.pointerDown?.(event, hit) !== true) return;
            this.#dragging = true;
            event.stopPropagation();
            event.preventDefault();
            this.#viewport.canvas.setPointerCapture(event.pointerId);
        }, { capture: true });
        container.addEventListener('pointermove', (event) => {
            const tool = this.#current();
            if (!tool?.pointerMove) return;
            if (!this.#dragging && event.buttons !== 0) return; // the camera is moving
            tool.pointerMove(event, this.#viewport.pick(event.clientX, event.clientY));
        });
        const release = (event) => {
            if (!this.#dragging) return;
            this.#dragging = false;
            const tool = this.#current();
            tool?.pointerUp?.(event, this.#viewport.pick(event.clientX, event.clientY));
        };
        container.addEventListener('pointerup', release);
        container.addEventListener('pointercancel', release);
    }

    #current() {
        return this.#active !== null ? this.#tools.get(this.#active) : null;
    }
}
