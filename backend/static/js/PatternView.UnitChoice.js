import { EVENTS } from './events.js';
import { Units } from './Units.js';

/**
 * The choice of the model's unit (mm, cm, in): a labelled select. A change goes through
 * the undo history and sets workspace.unit (which announces "unit-changed"); the select
 * follows every change of the unit, also by undo.
 */
export class UnitChoice {
    #select;

    constructor(parent, { hub, workspace, history }) {
        const label = document.createElement('label');
        label.className = 'unit-choice';
        label.title = 'What one model unit is (STL files carry no unit)';
        const text = document.createElement('span');
        text.textContent = 'Units';
        const select = document.createElement('select');
        select.name = 'unit';
        for (const unit of Units.all) {
            const option = document.createElement('option');
            option.value = unit;
            option.textContent = unit;
            option.title = Units.name(unit);
            select.append(option);
        }
        label.append(text, select);
        parent.append(label);
        this.#select = select;
        select.value = workspace.unit;

        select.addEventListener('change', () => {
            const next = select.value;
            const previous = workspace.unit;
            if (!Units.isUnit(next) || next === previous) return;
            const command = {
                type: 'unit',
                label: `Units: ${next}`,
                do: () => workspace.setUnit(next),
                undo: () => workspace.setUnit(previous),
            };
            if (history) history.execute(command);
            else command.do();
        });
        hub.on(EVENTS.unitChanged, () => {
            select.value = workspace.unit;
        });
    }
}
