import { EVENTS } from './events.js';

const MODES = ['both', '3d', 'flat'];
const MIN_WIDTH = 160;

/**
 * The 3-D view and the flat view side by side: "cycle-views" (V) steps through both /
 * 3-D only / flat only (<body data-views>), the divider between them drags (or moves with
 * the arrow keys), and the flat view stays a narrow strip until there is a pattern
 * (<body data-pattern-state> "none", "fresh" or "stale").
 */
export function installViewLayout(hub, workspace, { views, divider }) {
    const body = document.body;
    hub.on(EVENTS.command, ({ name }) => {
        if (name !== 'cycle-views') return;
        const next = MODES[(MODES.indexOf(body.dataset.views) + 1) % MODES.length];
        body.dataset.views = next;
    });
    hub.on(EVENTS.patternChanged, () => {
        const pattern = workspace.pattern;
        body.dataset.patternState = !pattern ? 'none' : pattern.stale ? 'stale' : 'fresh';
    });

    const setFlatWidth = (width) => {
        const total = views.clientWidth;
        const clamped = Math.min(Math.max(width, MIN_WIDTH), Math.max(MIN_WIDTH, total - MIN_WIDTH));
        views.style.setProperty('--flat-width', `${clamped}px`);
    };
    const flatWidth = () => views.querySelector('#flat-view').getBoundingClientRect().width;

    divider.addEventListener('pointerdown', (event) => {
        if (event.button !== 0) return;
        divider.setPointerCapture(event.pointerId);
        divider.classList.add('dragging');
        const right = views.getBoundingClientRect().right;
        const move = (e) => setFlatWidth(right - e.clientX);
        const stop = () => {
            divider.classList.remove('dragging');
            divider.removeEventListener('pointermove', move);
        };
        divider.addEventListener('pointermove', move);
        divider.addEventListener('pointerup', stop, { once: true });
        divider.addEventListener('pointercancel', stop, { once: true });
    });
    divider.addEventListener('keydown', (event) => {
        const step = { ArrowLeft: 24, ArrowRight: -24 }[event.key];
        if (step === undefined) return;
        event.preventDefault();
        setFlatWidth(flatWidth() + step);
    });
}
