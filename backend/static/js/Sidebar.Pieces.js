import { format } from './format.js';
import { patternFigures } from './PatternView.Figures.js';

/**
 * The side panel's Pieces section: a table of the pattern's pieces with their size, area
 * and its change against the 3-D surface, stretch (median, 95th percentile, largest), the
 * number of flipped triangles, one row per dart with its two leg lengths (in the column of
 * the piece it is sewn on) and a row of notes where the unwrap warns about a piece; the
 * warnings also show in full below the table. Lengths in the chosen unit. Follows
 * "pattern-changed" and "unit-changed".
 *
 * Each figure is a td[data-piece][data-field] whose other data attributes hold the
 * unrounded numbers, for tests.
 */
export class SidebarPieces {
    #root;
    #workspace;
    #body;

    constructor(root, { hub, workspace }) {
        this.#root = root;
        this.#workspace = workspace;
        this.#body = document.createElement('div');
        this.#body.className = 'pieces-body';
        root.append(this.#body);
        hub.on('pattern-changed', () => this.#render());
        hub.on('unit-changed', () => this.#render());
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

        children.push(figuresTable(figures.pieces, unit));
        for (const piece of figures.pieces) {
            for (const warning of piece.warnings) {
                const text = note(`Piece ${piece.number}: ${warning}`, 'warning');
                text.dataset.piece = String(piece.number);
                text.classList.add('piece-warning');
                children.push(text);
            }
        }

        const unmeasured = figures.pieces.reduce((n, p) => n + p.stretch.unmappedCount, 0);
        if (unmeasured > 0) {
            children.push(note(`${format.count(unmeasured)} triangles cut by dart notches are ` +
                'not measured.'));
        }
        this.#body.replaceChildren(...children);
        this.#root.dataset.pieces = String(figures.pieces.length);
    }
}

/**
 * One column per piece, one row per figure: a narrow panel holds two or three pieces side
 * by side and scrolls sideways for more.
 */
function figuresTable(pieces, unit) {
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
        ['change', 'Area vs 3-D', 'Change of the area against the 3-D surface', ({ stretch }) => {
            const change = (stretch.areaRatio - 1) * 100;
            return [signedPercent(change), { change }];
        }],
        ['p50', 'Stretch median', 'Half of the triangles stretch less than this (1 = none)',
            ({ stretch }) => [ratio(stretch.p50), { p50: stretch.p50 }]],
        ['p95', 'Stretch 95 %', '95 % of the triangles stretch less than this',
            ({ stretch }) => [ratio(stretch.p95), { p95: stretch.p95 }]],
        ['max', 'Stretch largest', 'The most stretched triangle',
            ({ stretch }) => [ratio(stretch.max), { max: stretch.max }]],
        ['flipped', 'Flipped', 'Triangles turned over in the flattening', ({ stretch }) =>
            [format.count(stretch.flippedCount), { flipped: stretch.flippedCount }]],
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
    if (pieces.some((piece) => piece.warnings.length > 0)) {
        rows.push(['notes', 'Notes', 'What the unwrap could not do as drawn (see below)',
            (piece) => {
                const count = piece.warnings.length;
                return [count === 0 ? '' : `${count} warning${count === 1 ? '' : 's'}`,
                    { warnings: count }];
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
            if ((field === 'flipped' && piece.stretch.flippedCount > 0) ||
                (field === 'notes' && piece.warnings.length > 0)) {
                td.classList.add('warning-figure');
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
