import { EVENTS } from './events.js';
import { format } from './format.js';
import { lineGeometry } from './Lines.Geometry.js';
import { materials } from './Materials.js';
import { patternFigures } from './PatternView.Figures.js';

/**
 * The side panel's Pieces section: a table of the pattern's pieces with their size, area
 * and its change against the 3-D surface, stretch (median, 95th percentile, largest), the
 * number of flipped triangles and the area it covers twice (the service's figures where the
 * answer has them, PatternView.Figures.js), the stretch against the material's limit, one
 * row per dart with its two leg lengths (in the column of the piece it is sewn on), a row
 * of notes where the unwrap warns about a piece and a row with the seam the unwrap proposes
 * for it, to accept (EVENTS.acceptProposedSeam on the hub); the warnings also show in
 * full below the table. Lengths in the chosen unit. Follows "pattern-changed" and
 * "unit-changed".
 *
 * Each figure is a td[data-piece][data-field] whose other data attributes hold the
 * unrounded numbers, for tests.
 */
export class SidebarPieces {
    #root;
    #hub;
    #workspace;
    #body;

    constructor(root, { hub, workspace }) {
        this.#root = root;
        this.#hub = hub;
        this.#workspace = workspace;
        this.#body = document.createElement('div');
        this.#body.className = 'pieces-body';
        root.append(this.#body);
        hub.on(EVENTS.patternChanged, () => this.#render());
        hub.on(EVENTS.unitChanged, () => this.#render());
        this.#render();
    }

    #render() {
        const pattern = this.#workspace.pattern;
        const unit = this.#workspace.unit;
        if (!pattern || !(pattern.pieces?.length > 0)) {
            this.#body.replaceChildren(note('No pattern yet: unwrap a region to list its pieces.'));
            this.#root.dataset.pieces = '0';
            return;
        }
        const figures = patternFigures(pattern);
        const children = [];
        if (pattern.stale) {
            children.push(note('Out of date: the region or its lines changed since the unwrap.',
                'warning'));
        }

        const accept = pattern.stale ? null
            : (piece) => this.#hub.emit(EVENTS.acceptProposedSeam, { piece: piece.number - 1 });
        children.push(figuresTable(figures.pieces, unit, pattern.material ?? null, accept));
        for (const piece of figures.pieces) {
            piece.warnings.forEach((warning, w) => {
                const text = note(`Piece ${piece.number}: ${warning}`, 'warning');
                text.dataset.piece = String(piece.number);
                text.dataset.kind = piece.warningKinds[w] ?? '';
                text.classList.add('piece-warning');
                children.push(text);
            });
        }
        if (figures.pieces.some((piece) => piece.proposedSeam)) {
            children.push(note('The proposed seams show dashed on the model: press A (or ' +
                'Accept in the table) to add them as seams and unwrap again.'));
        }

        const unmeasured = figures.pieces.reduce((n, p) => n + p.stretch.unmappedCount, 0);
        if (unmeasured > 0) {
            children.push(note(`${format.count(unmeasured)} triangles cut or filled by dart ` +
                'notches are not measured.'));
        }
        this.#body.replaceChildren(...children);
        this.#root.dataset.pieces = String(figures.pieces.length);
    }
}

/**
 * One column per piece, one row per figure: a narrow panel holds two or three pieces side
 * by side and scrolls sideways for more.
 */
function figuresTable(pieces, unit, material, accept) {
    const table = document.createElement('table');
    table.className = 'pieces-table';
    const caption = document.createElement('caption');
    caption.className = 'visually-hidden';
    caption.textContent = 'Figures of the pattern pieces';
    const head = document.createElement('thead');
    const headRow = document.createElement('tr');
    const corner = document.createElement('td');
    headRow.append(corner, ...pieces.map((piece) => {
        const th = document.createElement('th');
        th.scope = 'col';
        th.dataset.piece = String(piece.number);
        th.textContent = `Piece ${piece.number}`;
        if (piece.warnings.length > 0) {
            th.classList.add('warning-figure');
            th.title = piece.warnings.join(' ');
        }
        return th;
    }));
    head.append(headRow);

    const rows = [
        ['size', `Size (${unit})`, 'Width × height of the flat piece', (piece) => {
            const { bounds } = piece;
            const width = bounds ? bounds.maxX - bounds.minX : Number.NaN;
            const height = bounds ? bounds.maxY - bounds.minY : Number.NaN;
            // A no-break space before the × and a plain one after it: the line breaks there.
            return [`${format.length(width)}\u00a0× ${format.length(height)}`, { width, height }];
        }],
        ['area', `Area (${unit}²)`, 'Area of the flat piece', ({ stretch }) =>
            [format.length(stretch.flatArea), { area: stretch.flatArea }]],
        ['change', 'Area vs 3-D', 'Change of the area against the 3-D surface', ({ shown }) => {
            const change = (shown.areaRatio - 1) * 100;
            return [signedPercent(change), { change }];
        }],
        ['p50', 'Stretch median', 'Half of the triangles stretch less than this (1 = none)',
            ({ shown }) => [ratio(shown.p50), { p50: shown.p50 }]],
        ['p95', 'Stretch 95 %', '95 % of the triangles stretch less than this',
            ({ shown }) => [ratio(shown.p95), { p95: shown.p95 }]],
        ['max', 'Stretch largest', 'The most stretched triangle',
            ({ shown }) => [ratio(shown.max), { max: shown.max }]],
        ['flipped', 'Flipped', 'Triangles turned over in the flattening', ({ shown }) =>
            [format.count(shown.flippedCount), { flipped: shown.flippedCount }]],
    ];
    // One row per dart of the pattern, in the order of the lines list.
    const darts = pieces.flatMap((piece) => piece.darts.map((dart) => ({ piece, dart })))
        .sort((a, b) => a.dart.dart - b.dart.dart);
    for (const { piece: owner, dart } of darts) {
        rows.push([`dart-legs-${dart.dart + 1}`, `${dart.name} legs (${unit})`,
            'Lengths of the two sides of the dart notch; sewn together, they should match',
            (piece) => {
                if (piece !== owner) return ['', {}];
                const [a, b] = dart.legLengths;
                return [`${format.length(a)} / ${format.length(b)}`,
                    { a, b, dart: dart.dart, name: dart.name }];
            }]);
    }
    if (pieces.some((piece) => piece.shown.measured === 'service')) {
        rows.push(['overlap', 'Overlap', 'Share of the flat area the piece covers twice: ' +
            'it cannot be cut from one sheet as it lies', ({ shown }) =>
            [percent(shown.overlapShare * 100), { overlap: shown.overlapArea }]]);
    }
    if (material) {
        const limit = materials.stretchRatio(material);
        rows.push(['limit', `Limit (${materials.label(material)})`,
            'The 95 % stretch against what the material takes', ({ shown, beyondLimit }) =>
                [beyondLimit ? `beyond (+${percent((shown.p95 - 1) * 100)})` : 'within',
                    { beyond: beyondLimit, limit }]]);
    }
    if (pieces.some((piece) => piece.warnings.length > 0)) {
        rows.push(['notes', 'Notes', 'What the unwrap could not do as drawn (see below)',
            (piece) => {
                const count = piece.warnings.length;
                return [count === 0 ? '' : `${count} warning${count === 1 ? '' : 's'}`,
                    { warnings: count }];
            }]);
    }

    const proposals = pieces.some((piece) => piece.proposedSeam);
    if (proposals) {
        rows.push(['proposed', 'Proposed seam', 'A seam the unwrap proposes against the flaw',
            ({ proposedSeam }) => {
                if (!proposedSeam) return ['', { proposed: false }];
                const length = lineGeometry.length(proposedSeam.points);
                return [`${format.length(length)} ${unit}`, { proposed: true, length }];
            }]);
    }

    const body = document.createElement('tbody');
    for (const [field, label, title, figure] of rows) {
        const row = document.createElement('tr');
        row.dataset.field = field;
        const header = document.createElement('th');
        header.scope = 'row';
        header.textContent = label;
        header.title = title;
        row.append(header, ...pieces.map((piece) => {
            const [text, values] = figure(piece);
            const td = cell(field, text, values);
            td.dataset.piece = String(piece.number);
            if ((field === 'flipped' && piece.shown.flippedCount > 0) ||
                (field === 'overlap' && piece.shown.overlapArea > 0) ||
                (field === 'limit' && piece.beyondLimit) ||
                (field === 'notes' && piece.warnings.length > 0)) {
                td.classList.add('warning-figure');
            }
            if (field === 'proposed' && piece.proposedSeam && accept) {
                const button = document.createElement('button');
                button.type = 'button';
                button.className = 'button small';
                button.dataset.command = 'accept-proposed-seam';
                button.setAttribute('aria-keyshortcuts', 'A');
                button.title = `Add the proposed seam of piece ${piece.number} and unwrap again (A)`;
                button.textContent = 'Accept';
                button.addEventListener('click', () => accept(piece));
                td.append(' ', button);
            }
            return td;
        }));
        body.append(row);
    }
    table.append(caption, head, body);
    return table;
}

function cell(field, text, values) {
    const td = document.createElement('td');
    td.dataset.field = field;
    td.textContent = text;
    for (const [name, value] of Object.entries(values)) td.dataset[name] = String(value);
    return td;
}

function ratio(value) {
    if (value === Infinity) return '∞';
    return Number.isFinite(value) ? value.toFixed(2) : '–';
}

function percent(value) {
    return Number.isFinite(value) ? `${value.toFixed(1)} %` : '–';
}

function signedPercent(value) {
    if (!Number.isFinite(value)) return '–';
    const rounded = Math.abs(value) < 0.05 ? 0 : value;
    const sign = rounded > 0 ? '+' : rounded < 0 ? '−' : '±';
    return `${sign}${Math.abs(rounded).toFixed(1)} %`;
}

function note(text, kind = 'hint') {
    const p = document.createElement('p');
    p.className = kind;
    p.textContent = text;
    return p;
}
