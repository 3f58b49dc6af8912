import { bridge } from '../bridge.js';
import { EVENTS } from '../events.js';
import { isAbort } from '../Tasks.js';
import { Units } from '../Units.js';
import { PrintExport } from './PrintExport.js';
import { saveFile } from './SaveFile.js';

const FAILURE = { pdf: 'PDF export failed', svg: 'SVG export failed' };
const LABEL = { pdf: 'Exporting the PDF', svg: 'Exporting the SVG' };

/**
 * The Export section's print-ready part, made by the service: the paper (A4 or US Letter),
 * the seam allowance in the model's unit, "Print pattern (PDF)" (tiled pages with a test
 * square), "Pattern with allowance (SVG)" (one true-size sheet with cutting and stitching
 * lines) and a "Seam report" disclosure: each pair of sewn edges with both lengths and
 * their mismatch, flagged above 1 %, and their length on the model when the pattern was
 * unwrapped with matched seams (a "Model" column, left out otherwise).
 *
 * The buttons wait for a pattern; an out-of-date pattern exports as shown, with a word that
 * it is out of date. The choices live in workspace.print (saved with the project). Files go
 * through the desktop window's save dialog, or download in a plain browser; a cancelled
 * dialog says nothing. Emits EVENTS.patternFileExported once saved. Its root's
 * data-report-state ("closed", "loading", "shown", "failed") is for tests to wait on.
 */
export class SidebarPrintExport {
    #hub;
    #api;
    #tasks;
    #workspace;
    #root;
    #paper;
    #allowance;
    #unitLabel;
    #error;
    #buttons;
    #reportButton;
    #report;
    #hint;
    #reportOf = null; // { pieces, unit } the shown report was made for
    #reportRequests = 0; // to tell the latest report request from superseded ones

    constructor(parent, { hub, api, tasks, workspace }) {
        this.#hub = hub;
        this.#api = api;
        this.#tasks = tasks;
        this.#workspace = workspace;
        const root = document.createElement('div');
        root.className = 'print-export';
        root.dataset.reportState = 'closed';
        root.innerHTML = `
          <h3>Print-ready pattern</h3>
          <div class="print-export-fields">
            <label>Paper <select name="paper"></select></label>
            <label>Seam allowance <span class="hint">(0 for papercraft)</span>
              <span class="print-export-allowance">
                <input name="seam-allowance" inputmode="decimal" size="6"
                       aria-describedby="print-export-error">
                <span data-field="allowance-unit"></span></span></label>
          </div>
          <p class="field-error" id="print-export-error" role="alert" hidden></p>
          <div class="button-row">
            <button type="button" class="button" data-command="export-pdf"
                    title="Tiled true-size pages with a test square, to print at 100 %">
              Print pattern (PDF)</button>
            <button type="button" class="button" data-command="export-allowance-svg"
                    title="One true-size sheet with cutting and stitching lines">
              Pattern with allowance (SVG)</button>
          </div>
          <p class="hint" data-field="print-hint"></p>
          <button type="button" class="button small" data-command="seam-report"
                  aria-expanded="false" aria-controls="seam-report">Seam report</button>
          <div class="seam-report" id="seam-report" aria-live="polite" hidden></div>`;
        parent.append(root);
        this.#root = root;
        this.#paper = root.querySelector('select[name="paper"]');
        for (const paper of PrintExport.papers) {
            this.#paper.add(new Option(PrintExport.paperName(paper), paper));
        }
        this.#allowance = root.querySelector('input[name="seam-allowance"]');
        this.#unitLabel = root.querySelector('[data-field="allowance-unit"]');
        this.#error = root.querySelector('.field-error');
        this.#buttons = {
            pdf: root.querySelector('[data-command="export-pdf"]'),
            svg: root.querySelector('[data-command="export-allowance-svg"]'),
        };
        this.#reportButton = root.querySelector('[data-command="seam-report"]');
        this.#report = root.querySelector('.seam-report');
        this.#hint = root.querySelector('[data-field="print-hint"]');

        this.#paper.addEventListener('change', () => {
            this.#setPrint({ paper: this.#paper.value });
        });
        this.#allowance.addEventListener('change', () => this.#readAllowance());
        this.#buttons.pdf.addEventListener('click', () => this.export('pdf'));
        this.#buttons.svg.addEventListener('click', () => this.export('svg'));
        this.#reportButton.addEventListener('click', () => this.toggleReport());

        hub.on(EVENTS.patternChanged, () => this.#patternChanged());
        hub.on(EVENTS.unitChanged, () => {
            this.#showChoices();
            this.#patternChanged();
        });
        hub.on(EVENTS.printChanged, () => this.#showChoices());
        hub.on(EVENTS.modelChanged, () => this.#showChoices());
        hub.on(EVENTS.model, () => this.#render());
        this.#showChoices();
        this.#render();
    }

    /**
     * Asks the service for the pattern as a "pdf" or "svg" file and saves it; resolves to
     * { name, bytes } once saved, or null when nothing was saved.
     */
    async export(fileFormat) {
        const body = this.#requestBody(fileFormat);
        if (!body) return null;
        let answer;
        try {
            answer = await this.#tasks.run(
                { label: LABEL[fileFormat], failureTitle: FAILURE[fileFormat],
                    key: 'print-export' },
                (signal) => this.#api.exportPattern(body, signal));
        } catch (error) {
            if (isAbort(error) || error?.reported) return null;
            throw error;
        }
        const bytes = new Uint8Array(answer.bytes);
        const name = PrintExport.fileName(answer.disposition, fileFormat, body.title);
        const saved = await saveFile(name, bytes,
            { type: PrintExport.fileType(fileFormat), saveOnDesktop: bridge.savePatternFile });
        if (!saved.ok) {
            if (!saved.cancelled) {
                this.#hub.emit(EVENTS.error, { title: FAILURE[fileFormat], detail: saved.error });
            }
            return null;
        }
        this.#hub.emit(EVENTS.patternFileExported,
            { name, format: fileFormat, path: saved.path ?? null });
        return { name, bytes };
    }

    /** Opens the seam report (fetching it when the shown one is not for this pattern). */
    async toggleReport() {
        if (this.#reportButton.getAttribute('aria-expanded') === 'true') {
            this.#closeReport();
            return;
        }
        this.#reportButton.setAttribute('aria-expanded', 'true');
        this.#report.hidden = false;
        if (this.#reportIsCurrent()) {
            this.#root.dataset.reportState = 'shown';
            return;
        }
        await this.#fetchReport();
    }

    async #fetchReport() {
        const workspace = this.#workspace;
        const body = this.#requestBody('report');
        if (!body) {
            this.#showReport(null);
            return;
        }
        const made = { pieces: workspace.pattern.pieces, unit: workspace.unit };
        const request = ++this.#reportRequests;
        this.#root.dataset.reportState = 'loading';
        this.#report.replaceChildren(note('Measuring the seams…'));
        try {
            const report = await this.#tasks.run(
                { label: 'Seam report', failureTitle: 'Seam report failed', key: 'seam-report' },
                (signal) => this.#api.seamReport(body, signal));
            this.#reportOf = made;
            this.#showReport(report);
        } catch (error) {
            if (request !== this.#reportRequests) return; // a newer request took over
            if (isAbort(error)) { // cancelled from the status bar
                this.#report.replaceChildren();
                this.#closeReport();
                return;
            }
            this.#root.dataset.reportState = 'failed';
            this.#report.replaceChildren(note('The seam report could not be made.', 'error'));
            if (!error?.reported) throw error;
        }
    }

    #closeReport() {
        this.#reportButton.setAttribute('aria-expanded', 'false');
        this.#report.hidden = true;
        this.#root.dataset.reportState = 'closed';
    }

    #showReport(report) {
        if (!report) {
            this.#reportOf = null;
            this.#report.replaceChildren(note('Unwrap a region to measure its seams.'));
        } else {
            this.#report.replaceChildren(reportTable(report, this.#workspace.unit));
        }
        if (!this.#report.hidden) this.#root.dataset.reportState = 'shown';
    }

    #reportIsCurrent() {
        const pieces = this.#workspace.pattern?.pieces;
        return Boolean(pieces) && this.#reportOf?.pieces === pieces &&
            this.#reportOf.unit === this.#workspace.unit;
    }

    #patternChanged() {
        this.#render();
        if (this.#reportIsCurrent()) return;
        this.#reportOf = null;
        if (this.#report.hidden) this.#report.replaceChildren();
        else this.#fetchReport();
    }

    /** The service request for `fileFormat`, or null (with the reason shown) when none. */
    #requestBody(fileFormat) {
        const workspace = this.#workspace;
        const pattern = workspace.pattern;
        if (!(pattern?.pieces?.length > 0)) {
            if (fileFormat !== 'report') {
                this.#hub.emit(EVENTS.error, { title: FAILURE[fileFormat],
                    detail: 'There is no pattern yet: unwrap a region first.' });
            }
            return null;
        }
        // The report does not depend on the allowance: a typing mistake there waits.
        if (fileFormat !== 'report' && !this.#readAllowance()) {
            this.#allowance.focus();
            return null;
        }
        const { paper, seamAllowanceMm } = this.#choices();
        return PrintExport.request(pattern, {
            format: fileFormat, paper, unit: workspace.unit, seamAllowanceMm,
            title: PrintExport.title(workspace.model?.record.filename),
        });
    }

    /** The paper and allowance in force: the workspace's, with defaults for the model's unit. */
    #choices() {
        const print = this.#workspace.print ?? {};
        return {
            paper: PrintExport.papers.includes(print.paper)
                ? print.paper : PrintExport.defaultPaper(this.#workspace.unit),
            seamAllowanceMm: Number.isFinite(print.seamAllowanceMm) && print.seamAllowanceMm >= 0
                ? print.seamAllowanceMm : PrintExport.defaultAllowanceMm,
        };
    }

    /** Takes the allowance field's text; false (with the reason at the field) if unreadable. */
    #readAllowance() {
        let millimetres;
        try {
            millimetres = PrintExport.readAllowance(this.#allowance.value, this.#workspace.unit);
        } catch (error) {
            this.#showError(error.message);
            return false;
        }
        this.#showError('');
        // The field shows a rounded value: the same text keeps the exact stored width.
        const shown = PrintExport.allowanceText(this.#choices().seamAllowanceMm,
            this.#workspace.unit);
        if (this.#allowance.value.trim() !== shown) {
            this.#setPrint({ seamAllowanceMm: millimetres });
        }
        return true;
    }

    #setPrint(change) {
        const workspace = this.#workspace;
        // A paper never chosen stays null, so it follows the unit.
        const print = workspace.print ?? {};
        workspace.setPrint({
            paper: print.paper ?? null,
            seamAllowanceMm: this.#choices().seamAllowanceMm,
            ...change,
        });
    }

    #showChoices() {
        const unit = this.#workspace.unit;
        const { paper, seamAllowanceMm } = this.#choices();
        this.#paper.value = paper;
        this.#allowance.value = PrintExport.allowanceText(seamAllowanceMm, unit);
        this.#unitLabel.textContent = unit;
        this.#allowance.setAttribute('aria-label',
            `Seam allowance in ${Units.name(unit)} (0 for papercraft)`);
        this.#showError('');
    }

    #showError(text) {
        this.#error.textContent = text;
        this.#error.hidden = text === '';
        this.#allowance.setAttribute('aria-invalid', String(text !== ''));
    }

    #render() {
        const pattern = this.#workspace.pattern;
        const has = pattern?.pieces?.length > 0;
        this.#buttons.pdf.disabled = !has;
        this.#buttons.svg.disabled = !has;
        this.#reportButton.disabled = !has;
        if (!has && !this.#report.hidden) this.#closeReport();
        this.#hint.textContent = !has
            ? 'Unwrap a region to print its pattern.'
            : `${pattern.stale ? 'Out of date: exports the pattern as shown. ' : ''}` +
              'Print at 100 %, no fit-to-page; check the test square.';
    }
}

/** The seam report as a compact table: one row per pair of sewn edges. */
function reportTable(report, unit) {
    const rows = PrintExport.reportRows(report, unit);
    if (rows.length === 0) return note('No seams or darts: every outline edge is a rim.');
    // Only a pattern unwrapped with matched seams knows its seams' model lengths.
    const withModel = rows.some((row) => Number.isFinite(row.values.model));
    const table = document.createElement('table');
    table.className = withModel ? 'seam-report-table with-model' : 'seam-report-table';
    const caption = document.createElement('caption');
    caption.className = 'visually-hidden';
    caption.textContent = 'Seam report: the lengths of the edges sewn together';
    const head = document.createElement('thead');
    const headRow = document.createElement('tr');
    for (const [text, title] of [
        ['Seam', 'Seam or dart number, as on the printed pattern: a seam joins two edges, ' +
            'a dart closes its two legs'],
        ['Pieces', 'The pieces on either side'],
        [`Lengths (${unit})`, 'The two edges sewn together'],
        ...(withModel ? [['Model', 'The seam\'s length on the 3-D model, which both edges ' +
            'were flattened to keep']] : []),
        // A soft hyphen lets five columns fit the panel's width.
        [withModel ? 'Mis\u00admatch' : 'Mismatch', 'Their difference; above ' +
            `${PrintExport.mismatchWarningPercent} % is flagged`],
    ]) {
        const th = document.createElement('th');
        th.scope = 'col';
        th.textContent = text;
        th.title = title;
        headRow.append(th);
    }
    head.append(headRow);
    const body = document.createElement('tbody');
    for (const row of rows) {
        const tr = document.createElement('tr');
        tr.dataset.seam = row.seam;
        tr.dataset.kind = row.kind;
        const number = document.createElement('th');
        number.scope = 'row';
        number.dataset.field = 'seam';
        const kind = document.createElement('span');
        kind.className = 'seam-kind';
        kind.textContent = row.kindText.toLowerCase();
        number.append(`${row.seam} `, kind);
        // A no-break space before the slash: a narrow panel breaks the pair after it.
        const lengths = cell('lengths', `${row.lengths[0]}\u00a0/ ${row.lengths[1]}`);
        lengths.dataset.a = String(row.values.a);
        lengths.dataset.b = String(row.values.b);
        const mismatch = cell('mismatch', row.mismatch);
        mismatch.dataset.mismatch = String(row.values.mismatch);
        if (row.warning) {
            mismatch.classList.add('warning-figure');
            mismatch.title = 'These edges differ by more than ' +
                `${PrintExport.mismatchWarningPercent} %: true them before cutting`;
            tr.classList.add('warning');
        }
        tr.append(number, cell('pieces', row.pieces), lengths);
        if (withModel) {
            const model = cell('model', row.model);
            model.dataset.model = String(row.values.model);
            tr.append(model);
        }
        tr.append(mismatch);
        body.append(tr);
    }
    table.append(caption, head, body);
    return table;
}

function cell(field, text) {
    const td = document.createElement('td');
    td.dataset.field = field;
    td.textContent = text;
    return td;
}

function note(text, kind = 'hint') {
    const p = document.createElement('p');
    p.className = kind;
    p.textContent = text;
    return p;
}
