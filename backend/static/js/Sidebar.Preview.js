import { EVENTS } from './events.js';
import { format } from './format.js';
import { realSizeFactor, scaleFactors } from './RealSize.js';
import { Units } from './Units.js';

/**
 * The Model section's preview part: Reduce (target faces), Scale (x, y, z factors) and
 * "Set real size" (the height the model should have, in any unit), each making a copy that
 * shows beside the source; then "Continue with this one", "Keep the original" or an STL of
 * the copy. Typing mistakes show under the fields; service failures go to the messages.
 */
export class SidebarPreview {
    #root;
    #workspace;
    #previews;
    #exporter;

    constructor(parent, { hub, workspace, previews, exporter }) {
        this.#workspace = workspace;
        this.#previews = previews;
        this.#exporter = exporter;
        const root = document.createElement('div');
        root.className = 'preview-tools';
        root.hidden = true;
        root.innerHTML = `
          <h3>Preview a copy</h3>
          <form class="preview-form" data-form="reduce" novalidate>
            <label>Target faces
              <input type="number" name="target" min="1" step="1"></label>
            <button type="submit" class="button small">Reduce</button>
          </form>
          <form class="preview-form" data-form="scale" novalidate>
            <span>Scale</span>
            <label><span class="visually-hidden">x factor</span>
              <input name="x" value="1" inputmode="decimal" size="4" aria-label="x"></label>
            <label><span class="visually-hidden">y factor</span>
              <input name="y" value="1" inputmode="decimal" size="4" aria-label="y"></label>
            <label><span class="visually-hidden">z factor</span>
              <input name="z" value="1" inputmode="decimal" size="4" aria-label="z"></label>
            <button type="submit" class="button small">Scale</button>
          </form>
          <form class="preview-form" data-form="real-size" novalidate>
            <label>Height
              <input name="height" inputmode="decimal" size="6"></label>
            <select name="unit" aria-label="Unit of the height"></select>
            <button type="submit" class="button small">Set real size</button>
          </form>
          <p class="hint" data-field="current-height"></p>
          <p class="field-error" data-role="preview-error" role="alert" hidden></p>
          <div class="preview-card" data-role="preview-card" hidden>
            <h3>Preview <span class="hint">(amber, right of the original)</span></h3>
            <dl>
              <dt>File</dt><dd data-field="preview-filename"></dd>
              <dt>Faces</dt><dd data-field="preview-faces"></dd>
              <dt>Size</dt><dd data-field="preview-extents"></dd>
            </dl>
            <div class="button-row">
              <button type="button" class="button primary small" data-action="continue"
                      title="Work on the copy; the region, lines and pattern start afresh">
                Continue with this one</button>
              <button type="button" class="button small" data-action="keep">
                Keep the original</button>
              <button type="button" class="button small" data-action="export-preview">
                Export STL</button>
            </div>
          </div>`;
        parent.append(root);
        this.#root = root;
        const unitSelect = root.querySelector('select[name="unit"]');
        for (const unit of Units.all) unitSelect.add(new Option(unit, unit));

        root.querySelector('[data-form="reduce"]').addEventListener('submit', (event) => {
            event.preventDefault();
            this.#reduce();
        });
        root.querySelector('[data-form="scale"]').addEventListener('submit', (event) => {
            event.preventDefault();
            this.#scale();
        });
        root.querySelector('[data-form="real-size"]').addEventListener('submit', (event) => {
            event.preventDefault();
            this.#setRealSize();
        });
        root.addEventListener('click', (event) => {
            const action = event.target.closest('button[data-action]')?.dataset.action;
            if (action === 'continue') this.#continue();
            else if (action === 'keep') previews.keepOriginal();
            else if (action === 'export-preview') exporter.exportPreview();
        });

        hub.on(EVENTS.model, () => this.#showModel());
        hub.on(EVENTS.unitChanged, () => this.#showLengths());
        hub.on(EVENTS.previewChanged, () => this.#showPreview());
    }

    #form(name) {
        return this.#root.querySelector(`[data-form="${name}"]`);
    }

    #showModel() {
        const model = this.#workspace.model;
        this.#root.hidden = !model;
        if (!model) return;
        this.#form('reduce').elements.target.value = String(Math.floor(model.faceCount / 2));
        for (const axis of ['x', 'y', 'z']) this.#form('scale').elements[axis].value = '1';
        this.#form('real-size').elements.unit.value = this.#workspace.unit;
        this.#form('real-size').elements.height.value = '';
        this.#showError('');
        this.#showLengths();
    }

    #showLengths() {
        const unit = this.#workspace.unit;
        const height = this.#currentHeight();
        let text = Number.isFinite(height)
            ? `Now ${Units.length(height, unit)} tall (along z).` : '';
        if (!plausibleSize(this.#workspace.model?.record.bounds?.extents, unit)) {
            text += ` That is an unusual size for something to sew or fold: check the unit in
                the top bar, or set the real size.`.replace(/\s+/g, ' ');
        }
        this.#root.querySelector('[data-field="current-height"]').textContent = text;
        this.#showPreview();
    }

    #showPreview() {
        const preview = this.#previews.preview;
        const card = this.#root.querySelector('[data-role="preview-card"]');
        card.hidden = !preview;
        if (!preview) return;
        const { record } = preview;
        const field = (name) => card.querySelector(`[data-field="${name}"]`);
        field('preview-filename').textContent = record.filename;
        let faces = format.count(record.face_count);
        if (Number.isInteger(record.original_face_count)) {
            faces += ` (from ${format.count(record.original_face_count)})`;
        }
        field('preview-faces').textContent = faces;
        field('preview-extents').textContent =
            `${format.extents(record.bounds?.extents)} ${this.#workspace.unit}`;
        field('preview-extents').dataset.extents = JSON.stringify(record.bounds?.extents ?? null);
    }

    #currentHeight() {
        const extents = this.#workspace.model?.record.bounds?.extents;
        return Array.isArray(extents) ? extents[2] : Number.NaN;
    }

    #showError(text) {
        const error = this.#root.querySelector('[data-role="preview-error"]');
        error.textContent = text;
        error.hidden = text === '';
    }

    #reduce() {
        const text = this.#form('reduce').elements.target.value.trim();
        const target = Number(text);
        if (text === '' || !Number.isInteger(target) || target < 1) {
            this.#showError('Type a whole number of faces.');
            return;
        }
        if (target >= this.#workspace.faceCount) {
            this.#showError('Choose fewer faces than the model has.');
            return;
        }
        this.#showError('');
        this.#previews.reduce(target);
    }

    #scale() {
        const elements = this.#form('scale').elements;
        this.#request(() => scaleFactors(['x', 'y', 'z'].map((axis) => elements[axis].value)));
    }

    #setRealSize() {
        const elements = this.#form('real-size').elements;
        this.#request(() => {
            const factor = realSizeFactor({
                height: elements.height.value, heightUnit: elements.unit.value,
                modelUnit: this.#workspace.unit, currentHeight: this.#currentHeight(),
            });
            if (factor > 1000 || factor < 1e-6) {
                throw new RangeError('That height needs a scale beyond 1000 times either way.');
            }
            return [factor, factor, factor];
        });
    }

    #request(factorsOf) {
        let factors;
        try {
            factors = factorsOf();
        } catch (error) {
            this.#showError(error.message);
            return;
        }
        this.#showError('');
        this.#previews.scale(factors);
    }

    async #continue() {
        const workspace = this.#workspace;
        const hasWork = workspace.selectedCount > 0 || workspace.lines.length > 0 ||
            workspace.pattern !== null;
        if (hasWork && !window.confirm('Continue with the preview? The region, seams, darts ' +
            'and pattern of the current model are cleared, and cannot be undone.')) return;
        await this.#previews.continueWithPreview();
    }
}

/**
 * False when the model's largest extent, read in `unit`, is below 1 mm or above 10 m: then
 * the file was probably drawn in another unit (metres, or a scan in micrometres).
 */
export function plausibleSize(extents, unit) {
    if (!Array.isArray(extents) || !Units.isUnit(unit)) return true;
    const largest = Units.convert(Math.max(...extents), unit, 'mm');
    return !Number.isFinite(largest) || (largest >= 1 && largest <= 10_000);
}
