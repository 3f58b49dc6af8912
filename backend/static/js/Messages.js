import { EVENTS } from './events.js';

/**
 * The message area over the view: each failure ("error") as a card with what failed, the
 * service's detail, Copy and Close; a "notice" (work done, with something the user must
 * know) as the same card without the failure's mark. Messages stay until closed or until
 * the next action starts.
 */
export class Messages {
    #root;

    constructor(root, hub) {
        this.#root = root;
        hub.on(EVENTS.error, ({ title, detail }) => this.show('error', title, detail));
        hub.on(EVENTS.notice, ({ title, detail }) => this.show('notice', title, detail));
        hub.on(EVENTS.actionStarted, () => this.clear());
    }

    show(kind, title, detail) {
        const card = document.createElement('div');
        card.className = `message ${kind}`;
        card.dataset.kind = kind;
        const heading = document.createElement('p');
        heading.className = 'message-title';
        heading.textContent = title;
        const body = document.createElement('p');
        body.className = 'message-detail';
        body.textContent = detail;
        const actions = document.createElement('div');
        actions.className = 'message-actions';
        actions.append(
            button('Copy details', () => navigator.clipboard?.writeText(`${title}: ${detail}`)),
            button('Close', () => card.remove()),
        );
        card.append(heading, body, actions);
        this.#root.append(card);
        while (this.#root.children.length > 3) this.#root.firstElementChild.remove();
    }

    clear() {
        this.#root.replaceChildren();
    }
}

function button(text, onClick) {
    const element = document.createElement('button');
    element.type = 'button';
    element.className = 'button small';
    element.textContent = text;
    element.addEventListener('click', onClick);
    return element;
}
