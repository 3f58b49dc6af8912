import { EVENTS } from './events.js';
import { format } from './format.js';
import { region } from './Region.js';
import { Units } from './Units.js';

/** Figures wait this long after the last change, so a stroke is not slowed by them. */
const FIGURES_DELAY_MS = 120;
const TUBE_NOTICE = 'This tube flattens into a slit: draw a seam rim to rim';

/**
 * The side panel's Region section: the region's faces, area and rims, the selection tools
 * and actions, the brush radius, and for a region with more rims than pieces (a tube, a
 * ring) the advice to cut it open, with a button that starts the seam tool.
 */
export class SidebarRegion {
    #root;
    #hub;
    #workspace;
    #tools;
    #brush;
    #timer = null;
    #diagonal = 100;

    constructor(root, { hub, workspace, tools, brush }) {
        this.#root = root;
        this.#hub = hub;
        this.#workspace = workspace;
        this.#tools = tools;
        this.#brush = brush;
        root.insertAdjacentHTML('beforeend', `
          <dl class="figures" aria-live="polite">
            <dt>Faces</dt><dd data-field="faces">–</dd>
            <dt>Area</dt><dd data-field="area">–</dd>
            <dt>Rims</dt><dd data-field="rims">–</dd>
            <dt data-role="parts-label" hidden>Parts</dt><dd data-field="parts" hidden>–</dd>
          </dl>
          <div class="notice" data-role="tube" hidden>
            <p>${TUBE_NOTICE}</p>
            <button type="button" class="button small" data-action="draw-seam">Draw a seam (S)</button>
          </div>
          <p class="hint" data-role="empty">Paint on the model with the brush, draw a lasso round
            faces, or click a patch.</p>
          <div class="button-row" role="group" aria-label="Selection tools" data-role="tools"></div>
          <label class="region-radius">Radius
            <input type="range" min="0" max="1000" value="400" data-role="radius">
            <output data-role="radius-value"></output>
          </label>
          <div class="button-row" role="group" aria-label="Change the region">
            <button type="button" class="button small" data-command="grow" title="G">Grow</button>
            <button type="button" class="button small" data-command="shrink" title="Shift+G">Shrink</button>
            <button type="button" class="button small" data-command="invert" title="Ctrl+I">Invert</button>
            <button type="button" class="button small" data-command="select-all" title="Ctrl+A">All</button>
            <button type="button" class="button small" data-command="select-none" title="Ctrl+Shift+A">None</button>
          </div>`);
        root.addEventListener('click', (event) => {
            const button = event.target.closest('button');
            if (!button || button.disabled) return;
            if (button.dataset.command) hub.emit(EVENTS.command, { name: button.dataset.command });
            if (button.dataset.tool) tools.activate(button.dataset.tool);
            if (button.dataset.action === 'draw-seam' && tools.has('seam')) {
                if (tools.active !== 'seam') tools.activate('seam');
            }
        });
        const slider = this.#field('radius');
        slider.addEventListener('input', () => brush.setRadius(this.#radiusOf(slider.value)));

        hub.on(EVENTS.toolRegistered, () => this.#showTools());
        hub.on(EVENTS.toolChanged, ({ name }) => {
            for (const button of root.querySelectorAll('button[data-tool]')) {
                button.setAttribute('aria-pressed', String(button.dataset.tool === name));
            }
        });
        hub.on(EVENTS.modelChanged, () => {
            const extents = workspace.model?.record?.bounds?.extents;
            this.#diagonal = extents ? Math.hypot(...extents) || 100 : 100;
            this.#showRadius(brush.radius);
            this.#showFigures();
            this.#enable();
        });
        hub.on(EVENTS.brushChanged, ({ radius }) => this.#showRadius(radius));
        hub.on(EVENTS.selectionChanged, () => this.#scheduleFigures());
        hub.on(EVENTS.topologyReady, () => {
            this.#showFigures();
            this.#enable();
        });
        hub.on(EVENTS.unitChanged, () => this.#showFigures());
        this.#showTools();
        this.#enable();
    }

    #field(role) {
        return this.#root.querySelector(`[data-role="${role}"]`);
    }

    #showTools() {
        const group = this.#field('tools');
        group.replaceChildren(...this.#tools.list().filter((tool) => tool.group === 'region')
            .map((tool) => {
                const button = document.createElement('button');
                button.type = 'button';
                button.className = 'button small';
                button.dataset.tool = tool.name;
                button.textContent = tool.label;
                button.title = tool.key ? `${tool.label} (${tool.key.toUpperCase()})` : tool.label;
                button.setAttribute('aria-pressed', String(this.#tools.active === tool.name));
                return button;
            }));
        this.#enable();
    }

    // Without a model nothing here applies; ring edits wait for the connectivity.
    #enable() {
        const model = Boolean(this.#workspace.model);
        const topology = Boolean(this.#workspace.topology);
        for (const button of this.#root.querySelectorAll('button')) {
            const ring = ['grow', 'shrink'].includes(button.dataset.command);
            button.disabled = !model || (ring && !topology);
        }
        this.#field('radius').disabled = !model;
        this.#root.querySelector('[data-action="draw-seam"]').disabled = !this.#tools.has('seam');
    }

    #scheduleFigures() {
        clearTimeout(this.#timer);
        this.#timer = setTimeout(() => this.#showFigures(), FIGURES_DELAY_MS);
    }

    #showFigures() {
        clearTimeout(this.#timer);
        this.#timer = null;
        const { model, selection, topology, unit } = this.#workspace;
        const set = (name, text) => {
            this.#root.querySelector(`[data-field="${name}"]`).textContent = text;
        };
        const figures = model ? region.figures(model.positions, selection, topology)
            : { faces: 0, area: 0, rims: 0, parts: 0 };
        set('faces', format.count(figures.faces));
        set('area', figures.faces > 0 ? Units.area(figures.area, unit) : '–');
        set('rims', figures.rims === null ? '…' : format.count(figures.rims));
        set('parts', figures.parts === null ? '…' : format.count(figures.parts));
        const severalParts = figures.parts > 1;
        this.#root.querySelector('[data-field="parts"]').hidden = !severalParts;
        this.#field('parts-label').hidden = !severalParts;
        this.#field('empty').hidden = figures.faces > 0;
        // A piece with a rim more than it has pieces is a tube (or a ring): it needs a cut.
        this.#field('tube').hidden = !(figures.rims > figures.parts);
        this.#root.dataset.rims = String(figures.rims ?? '');
        this.#enable();
    }

    /** The slider runs logarithmically from 1/200 to 1/3 of the model's diagonal. */
    #radiusOf(value) {
        const low = Math.log(this.#diagonal / 200);
        const high = Math.log(this.#diagonal / 3);
        return Math.exp(low + (high - low) * (value / 1000));
    }

    #showRadius(radius) {
        const low = Math.log(this.#diagonal / 200);
        const high = Math.log(this.#diagonal / 3);
        const slider = this.#field('radius');
        slider.value = String(Math.round((1000 * (Math.log(radius) - low)) / (high - low)));
        this.#field('radius-value').textContent = Units.length(radius, this.#workspace.unit);
    }
}
