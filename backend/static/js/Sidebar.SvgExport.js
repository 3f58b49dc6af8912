import { bridge } from './bridge.js';
import { downloadBlob } from './Download.js';
import { patternFigures } from './PatternView.Figures.js';
import { SvgExport } from './SvgExport.js';
import { Units } from './Units.js';

/**
 * The Export section's pattern export: the pieces as they are arranged, at true size, as
 * an SVG download named after the model ("dome-pattern.svg"). The sheet is sized in inches
 * when the model's unit is inches and in millimetres otherwise. Enabled once there is a
 * pattern; an out-of-date pattern exports as shown, with a word that it is out of date.
 *
 * The desktop window saves it as a download too, which goes to the user's downloads folder
 * without a dialog (its save dialog is made for STL files and would add ".stl" to the
 * name), so there a note says where the file went. Emits "svg-exported" {name, svg}.
 */
export class SidebarSvgExport {
    #hub;
    #workspace;
    #messages;
    #button;
    #hint;

    constructor(root, { hub, workspace, messages }) {
        this.#hub = hub;
        this.#workspace = workspace;
        this.#messages = messages;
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
        hub.on('pattern-changed', () => this.#render());
        hub.on('unit-changed', () => this.#render());
        hub.on('model', () => this.#render());
        this.#render();
    }

    /** Builds the SVG of the shown pattern and offers it as a download; returns its text. */
    export() {
        const workspace = this.#workspace;
        const pattern = workspace.pattern;
        if (!(pattern?.pieces?.length > 0)) {
            this.#hub.emit('error', { title: 'SVG export failed',
                detail: 'There is no pattern yet: unwrap a region first.' });
            return null;
        }
        const filename = workspace.model?.record.filename ?? '';
        const svg = SvgExport.svg(patternFigures(pattern),
            { unit: workspace.unit, title: `${filename || 'Pattern'} · pattern` });
        const name = SvgExport.fileName(filename);
        downloadBlob(new Blob([svg], { type: 'image/svg+xml' }), name);
        if (bridge.available) {
            this.#messages?.show('info', 'Pattern exported',
                `${name} is saved in your downloads folder.`);
        }
        this.#hub.emit('svg-exported', { name, svg });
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
