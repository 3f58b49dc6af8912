import { bridge } from '../bridge.js';
import { EVENTS } from '../events.js';
import { patternFigures } from '../PatternView.Figures.js';
import { Units } from '../Units.js';
import { saveFile } from './SaveFile.js';
import { SvgExport } from './SvgExport.js';

/**
 * The Export section's pattern export: the pieces as they are arranged, at true size, as
 * an SVG download named after the model ("dome-pattern.svg"). The sheet is sized in inches
 * when the model's unit is inches and in millimetres otherwise. Enabled once there is a
 * pattern; an out-of-date pattern exports as shown, with a word that it is out of date.
 *
 * The desktop window saves it through its save dialog; a failure there is shown as "SVG
 * export failed" and a cancelled dialog says nothing. Emits EVENTS.svgExported once saved.
 */
export class SidebarSvgExport {
    #hub;
    #workspace;
    #button;
    #hint;

    constructor(root, { hub, workspace }) {
        this.#hub = hub;
        this.#workspace = workspace;
        const part = document.createElement('div');
        part.className = 'svg-export';
        this.#button = document.createElement('button');
        this.#button.type = 'button';
        this.#button.className = 'button';
        this.#button.dataset.command = 'export-svg';
        this.#button.textContent = 'Export pattern (SVG)';
        this.#button.addEventListener('click', () => this.export());
        this.#hint = document.createElement('p');
        this.#hint.className = 'hint';
        part.append(this.#button, this.#hint);
        root.append(part);
        hub.on(EVENTS.patternChanged, () => this.#render());
        hub.on(EVENTS.unitChanged, () => this.#render());
        hub.on(EVENTS.model, () => this.#render());
        this.#render();
    }

    /**
     * Builds the SVG of the shown pattern and saves it (the desktop window's save dialog, or
     * a download); resolves to its text, or null when nothing was saved.
     */
    async export() {
        const workspace = this.#workspace;
        const pattern = workspace.pattern;
        if (!(pattern?.pieces?.length > 0)) {
            this.#hub.emit(EVENTS.error, { title: 'SVG export failed',
                detail: 'There is no pattern yet: unwrap a region first.' });
            return null;
        }
        const filename = workspace.model?.record.filename ?? '';
        const svg = SvgExport.svg(patternFigures(pattern),
            { unit: workspace.unit, title: `${filename || 'Pattern'} · pattern` });
        const name = SvgExport.fileName(filename);
        const saved = await saveFile(name, new TextEncoder().encode(svg),
            { type: 'image/svg+xml', saveOnDesktop: bridge.savePatternFile });
        if (!saved.ok) {
            if (!saved.cancelled) {
                this.#hub.emit(EVENTS.error, { title: 'SVG export failed', detail: saved.error });
            }
            return null;
        }
        this.#hub.emit(EVENTS.svgExported, { name, svg, path: saved.path ?? null });
        return svg;
    }

    #render() {
        const pattern = this.#workspace.pattern;
        const has = pattern?.pieces?.length > 0;
        this.#button.disabled = !has;
        const sheet = this.#workspace.unit === 'in' ? 'inches' : Units.name('mm');
        this.#hint.textContent = !has
            ? 'Unwrap a region to export its pattern.'
            : `${pattern.stale ? 'Out of date: exports the pattern as shown. ' : ''}` +
              `True size in ${sheet}, with a test box; print at 100 %, no fit-to-page.`;
    }
}
