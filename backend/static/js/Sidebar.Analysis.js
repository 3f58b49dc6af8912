import { Analysis } from './Analysis.js';
import { EVENTS } from './events.js';

const STEP_NAMES = ['lowest', 'low', 'middle', 'high', 'highest'];

/**
 * The "Analysis" panel section: the heat map toggle with its numbered legend, and the
 * dart suggestions, one row per strategy, the picked one marked, each with Accept.
 */
export class SidebarAnalysis {
    #analysis;
    #heatmapButton;
    #legend;
    #list;
    #hint;

    constructor(root, { hub, analysis }) {
        this.#analysis = analysis;
        const title = root.querySelector('h2');
        root.replaceChildren(...(title ? [title] : []));
        root.classList.add('panel-analysis');

        this.#heatmapButton = button('Heat map', 'H',
            'Colour the region by how likely flattening distorts it (H)');
        this.#heatmapButton.setAttribute('aria-pressed', 'false');
        this.#heatmapButton.addEventListener('click', () => analysis.toggleHeatmap());
        const suggestButton = button('Suggest dart', 'Shift+D',
            'Propose a dart for each strategy (Shift+D)');
        suggestButton.dataset.command = 'suggest-dart';
        suggestButton.addEventListener('click', () => analysis.suggest());
        const row = document.createElement('div');
        row.className = 'analysis-actions';
        row.append(this.#heatmapButton, suggestButton);

        this.#legend = document.createElement('figure');
        this.#legend.className = 'risk-legend';
        this.#legend.hidden = true;
        const caption = document.createElement('figcaption');
        caption.textContent = 'Risk of distortion when flattened';
        const steps = document.createElement('ol');
        Analysis.RISK_STEPS.forEach(([r, g, b], i) => {
            const item = document.createElement('li');
            const swatch = document.createElement('span');
            swatch.className = 'risk-swatch';
            swatch.style.background = `rgb(${r}, ${g}, ${b})`;
            swatch.setAttribute('aria-hidden', 'true');
            item.append(swatch, `${i + 1} ${STEP_NAMES[i]}`);
            steps.append(item);
        });
        this.#legend.append(caption, steps);

        this.#list = document.createElement('ul');
        this.#list.className = 'suggestion-list';
        this.#list.setAttribute('aria-label', 'Suggested darts');
        const hint = document.createElement('p');
        hint.className = 'hint';
        hint.textContent =
            'Suggestions show as dashed lines: ↑ ↓ pick, Enter accepts, Esc dismisses.';
        this.#hint = hint;

        root.append(row, this.#legend, this.#list, hint);
        hub.on(EVENTS.analysisChanged, () => this.#render());
        this.#render();
    }

    #render() {
        const analysis = this.#analysis;
        this.#heatmapButton.setAttribute('aria-pressed', String(analysis.heatmapOn));
        this.#legend.hidden = !analysis.heatmapOn;
        const suggestions = analysis.suggestions;
        this.#hint.hidden = suggestions.length === 0;
        this.#list.replaceChildren(...suggestions.map((suggestion, index) => {
            const item = document.createElement('li');
            item.className = 'suggestion';
            item.dataset.strategy = suggestion.strategy;
            item.setAttribute('aria-current', String(index === analysis.picked));
            const swatch = document.createElement('span');
            swatch.className = 'suggestion-swatch';
            swatch.style.borderColor = `#${suggestion.colour.toString(16).padStart(6, '0')}`;
            swatch.setAttribute('aria-hidden', 'true');
            const text = document.createElement('span');
            if (suggestion.answer) {
                const points = suggestion.answer.points.length;
                text.textContent = `${suggestion.label} · ${points} points`;
                const pick = document.createElement('button');
                pick.type = 'button';
                pick.className = 'button small';
                pick.textContent = 'Accept';
                pick.setAttribute('aria-label',
                    `Accept the ${suggestion.label.toLowerCase()} dart`);
                pick.addEventListener('click', () => analysis.accept(index));
                text.addEventListener('click', () => analysis.pick(index));
                item.append(swatch, text, pick);
            } else {
                text.textContent = `${suggestion.label}: ${suggestion.error}`;
                item.append(swatch, text);
            }
            return item;
        }));
    }
}

function button(text, keys, title) {
    const element = document.createElement('button');
    element.type = 'button';
    element.className = 'button small';
    element.textContent = text;
    element.title = title;
    element.setAttribute('aria-keyshortcuts', keys);
    return element;
}
