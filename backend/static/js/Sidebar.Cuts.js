import { EVENTS } from './events.js';
import { format } from './format.js';
import { lineGeometry } from './Lines.Geometry.js';
import { materials } from './Materials.js';

/**
 * The "Cuts & darts" panel section: the seam, dart and edit tools, the list of drawn lines
 * (each with its length and a Delete button), the flattening choice (Keep lengths / Keep
 * angles, and with Keep lengths "Seams match the model"), the material whose stretch limit
 * the unwrap checks (a list, or a custom per cent) and the main Unwrap button, which reads
 * "Re-unwrap" once the pattern is out of date.
 */
export class SidebarCuts {
    #root;
    #workspace;
    #tools;
    #lines;
    #view;
    #list;
    #unwrapButton;
    #state;

    constructor(root, { hub, workspace, tools, lines, view, unwrapper }) {
        this.#root = root;
        this.#workspace = workspace;
        this.#tools = tools;
        this.#lines = lines;
        this.#view = view;
        root.classList.add('panel-cuts');
        const title = root.querySelector('h2') ?? element('h2', { id: 'panel-cuts-title' },
            'Cuts & darts');
        root.replaceChildren();
        root.setAttribute('aria-labelledby', title.id || 'panel-cuts-title');

        const toolRow = element('div', { className: 'cuts-tools', role: 'group',
            'aria-label': 'Line tools' });
        for (const [name, text, key] of [['seam', 'Seam', 'S'], ['dart', 'Dart', 'D'],
            ['edit-lines', 'Edit lines', '']]) {
            const button = element('button', { type: 'button', className: 'button small',
                'aria-pressed': 'false', title: key ? `${text} (${key})` : text }, text);
            button.dataset.tool = name;
            if (key) button.setAttribute('aria-keyshortcuts', key);
            button.addEventListener('click', () => tools.activate(name));
            toolRow.append(button);
        }
        const explain = element('p', { className: 'hint' },
            'A seam splits the region into pieces; darts (as many as a piece needs) shape it.');
        this.#list = element('ul', { className: 'line-list', 'aria-label': 'Drawn lines' });

        const flattening = element('fieldset', { className: 'flattening' });
        flattening.append(element('legend', {}, 'Flattening'));
        for (const [value, text, hint] of [
            ['arap', 'Keep lengths', 'Edge lengths stay as close as they can'],
            ['lscm', 'Keep angles', 'Angles stay; areas may grow or shrink'],
        ]) {
            const label = element('label', { title: hint });
            const input = element('input', { type: 'radio', name: 'flattening', value });
            input.checked = workspace.flattening === value;
            input.addEventListener('change', () => {
                if (input.checked) workspace.setFlattening(value);
            });
            label.append(input, ` ${text}`);
            flattening.append(label);
        }
        const matching = matchSeamsChoice(workspace);
        flattening.append(matching.root);
        const material = materialChoice(workspace);
        this.#state = element('p', { className: 'pattern-state', role: 'status' });
        this.#unwrapButton = element('button', { type: 'button', className: 'button primary',
            'aria-keyshortcuts': 'U', title: 'Unwrap the region into pattern pieces (U)' },
        'Unwrap');
        this.#unwrapButton.dataset.command = 'unwrap';
        this.#unwrapButton.addEventListener('click', () => unwrapper.unwrap());

        root.append(title, toolRow, explain, this.#list, flattening, material.root, this.#state,
            this.#unwrapButton);

        hub.on(EVENTS.toolChanged, ({ name }) => {
            for (const button of toolRow.querySelectorAll('button[data-tool]')) {
                button.setAttribute('aria-pressed', String(button.dataset.tool === name));
            }
        });
        hub.on(EVENTS.linesChanged, () => this.#showLines());
        let timer = null;
        hub.on(EVENTS.selectionChanged, () => {
            clearTimeout(timer);
            timer = setTimeout(() => this.#showLines(), 200);
        });
        hub.on(EVENTS.unitChanged, () => this.#showLines());
        hub.on(EVENTS.patternChanged, () => this.#showPattern());
        hub.on(EVENTS.flatteningChanged, () => {
            for (const input of flattening.querySelectorAll('input[name="flattening"]')) {
                input.checked = input.value === workspace.flattening;
            }
            matching.show();
        });
        hub.on(EVENTS.materialChanged, () => material.show());
        this.#showLines();
        this.#showPattern();
    }

    #showLines() {
        const lines = this.#workspace.lines;
        const counts = { seam: 0, dart: 0 };
        const items = lines.map((line) => {
            counts[line.kind] += 1;
            const name = `${line.kind === 'seam' ? 'Seam' : 'Dart'} ${counts[line.kind]}`;
            const length = lineGeometry.length(line.points.map((p) => p.position));
            const count = line.points.length;
            let text = `${name} · ${count} point${count === 1 ? '' : 's'}` +
                ` · ${format.length(length)} ${this.#workspace.unit}`;
            if (line.kind === 'seam' && !this.#view.seamReaches(line)) {
                text += ' · reach the edge to make a piece';
            }
            const item = element('li', { className: `line-item ${line.kind}` });
            item.dataset.lineId = line.id;
            const remove = element('button', { type: 'button', className: 'button small',
                'aria-label': `Delete ${name.toLowerCase()}` }, 'Delete');
            remove.addEventListener('click', () => this.#lines.deleteLine(line.id));
            item.append(element('span', { className: 'line-swatch', 'aria-hidden': 'true' }),
                element('span', {}, text), remove);
            return item;
        });
        if (items.length === 0) {
            items.push(element('li', { className: 'hint' },
                'No lines yet. Without seams the region is one piece.'));
        }
        this.#list.replaceChildren(...items);
    }

    #showPattern() {
        const pattern = this.#workspace.pattern;
        const stale = pattern?.stale === true;
        const pieceCount = pattern?.pieces.length ?? 0;
        this.#unwrapButton.textContent = stale ? 'Re-unwrap' : 'Unwrap';
        this.#state.textContent = !pattern ? ''
            : stale ? 'The pattern is out of date: the region or the lines changed.'
                : `${pieceCount} piece${pieceCount === 1 ? '' : 's'} unwrapped.`;
        this.#state.dataset.state = !pattern ? 'none' : stale ? 'stale' : 'fresh';
    }
}

/**
 * "Seams match the model": { root, show() } (show() sets it from the workspace). Only Keep
 * lengths can hold lengths, so under Keep angles the box is disabled, its choice kept.
 */
function matchSeamsChoice(workspace) {
    const root = element('div', { className: 'match-seams' });
    const label = element('label');
    const input = element('input', { type: 'checkbox', name: 'match-seams',
        'aria-describedby': 'match-seams-hint' });
    input.addEventListener('change', () => workspace.setMatchSeams(input.checked));
    label.append(input, ' Seams match the model');
    const hint = element('p', { className: 'hint', id: 'match-seams-hint' },
        'Both sides of each seam come out as long as on the model.');
    const show = () => {
        input.checked = workspace.matchSeams;
        input.disabled = workspace.flattening !== 'arap';
        if (input.disabled) label.title = 'Only with Keep lengths';
        else label.removeAttribute('title');
    };
    root.append(label, hint);
    show();
    return { root, show };
}

/**
 * The material list and the custom per cent beside it: { root, show() } (show() sets both
 * from the workspace). A custom per cent out of 0…1000 is refused in place, the last good
 * choice kept.
 */
function materialChoice(workspace) {
    const root = element('fieldset', { className: 'flattening material' });
    root.append(element('legend', {}, 'Material'));
    const select = element('select', { name: 'material', 'aria-label': 'Material',
        title: 'Pieces that stretch beyond what the material takes are marked' });
    select.append(element('option', { value: '' }, 'Any (no stretch limit)'),
        ...materials.list.map(({ name, label, percent }) =>
            element('option', { value: name }, `${label}: ${percent} %`)),
        element('option', { value: materials.CUSTOM }, 'Custom limit'));
    const custom = element('input', { type: 'number', name: 'stretch-limit', min: '0',
        max: '1000', step: '0.5', 'aria-label': 'Custom stretch limit in per cent' });
    const customLabel = element('label', { className: 'material-custom' });
    customLabel.append(custom, ' %');
    const apply = () => {
        if (select.value === '') {
            workspace.setMaterial(null);
            return;
        }
        const choice = materials.choice(select.value, custom.value);
        custom.setCustomValidity(choice || select.value !== materials.CUSTOM ? ''
            : 'A stretch limit from 0 to 1000 %');
        if (choice) workspace.setMaterial(choice);
    };
    select.addEventListener('change', () => {
        if (select.value === materials.CUSTOM && custom.value === '') {
            custom.value = String(workspace.material?.percent ?? 10);
        }
        customLabel.hidden = select.value !== materials.CUSTOM;
        apply();
    });
    custom.addEventListener('change', apply);
    const show = () => {
        const choice = workspace.material;
        select.value = choice?.material ?? '';
        if (choice?.material === materials.CUSTOM) custom.value = String(choice.percent);
        customLabel.hidden = select.value !== materials.CUSTOM;
    };
    root.append(select, customLabel);
    show();
    return { root, show };
}

function element(tag, attributes = {}, text = null) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
        if (name === 'className') node.className = value;
        else node.setAttribute(name, value);
    }
    if (text !== null) node.textContent = text;
    return node;
}
