import { EVENTS } from './events.js';

/**
 * Runs the page's slow actions (service requests, workers): each gets an AbortSignal, the
 * page shows it as busy (data-busy on <body>, a busy cursor, and after a moment a progress
 * bar with Cancel in the status bar), a newer task of the same `key` cancels an older one,
 * and a failure is always shown as "failureTitle" with the service's detail.
 *
 * Hub events: EVENTS.busy when the first task starts, EVENTS.idle when the last one ends,
 * EVENTS.actionStarted for every task but a background one, EVENTS.tasksChanged whenever
 * the running list changes.
 *
 * The action gets (signal, progress): progress(fraction) shows how far it is, where that is
 * known (an upload), and progress(null) makes it indeterminate again.
 *
 * run() resolves to the action's result. It rejects on failure with the error marked
 * `reported` (the message is already on screen), and on cancel with an AbortError.
 */
export class Tasks {
    #hub;
    #running = [];
    #nextId = 1;

    constructor(hub) {
        this.#hub = hub;
    }

    /** The running tasks, oldest first: [{ id, label, key, started, progress }]. */
    get running() {
        return this.#running.map(({ id, label, key, started, progress }) =>
            ({ id, label, key, started, progress }));
    }

    get busy() {
        return this.#running.length > 0;
    }

    /**
     * `background` marks work the page starts by itself (such as the live piece tint): it
     * shows in the status bar like any task but does not count as the user's next action,
     * so messages on screen stay.
     */
    async run({ label, failureTitle = `${label} failed`, key = null, background = false },
        action) {
        if (key !== null) {
            for (const task of this.#running.filter((t) => t.key === key)) {
                task.controller.abort(abortError('Superseded by a newer request'));
            }
        }
        const task = {
            id: this.#nextId++, label, key, started: performance.now(), progress: null,
            controller: new AbortController(),
        };
        const progress = (fraction) => {
            task.progress = fraction === null ? null : Math.min(1, Math.max(0, fraction));
            if (this.#running.includes(task)) this.#hub.emit(EVENTS.tasksChanged, {});
        };
        this.#add(task);
        if (!background) this.#hub.emit(EVENTS.actionStarted, { label });
        try {
            const result = await Promise.race([
                action(task.controller.signal, progress),
                rejectOnAbort(task.controller.signal),
            ]);
            return result;
        } catch (error) {
            if (task.controller.signal.aborted || error?.name === 'AbortError') {
                throw task.controller.signal.reason ?? abortError('Cancelled');
            }
            const detail = error?.detail || error?.message || String(error);
            this.#hub.emit(EVENTS.error, { title: failureTitle, detail });
            const reported = error instanceof Error ? error : new Error(detail);
            reported.reported = true;
            throw reported;
        } finally {
            this.#remove(task);
        }
    }

    /** Cancels one running task (the status bar's Cancel). */
    cancel(id) {
        this.#running.find((task) => task.id === id)?.controller.abort(abortError('Cancelled'));
    }

    #add(task) {
        this.#running.push(task);
        if (this.#running.length === 1) {
            document.body.dataset.busy = 'true';
            this.#hub.emit(EVENTS.busy, { label: task.label });
        }
        this.#hub.emit(EVENTS.tasksChanged, {});
    }

    #remove(task) {
        this.#running = this.#running.filter((t) => t !== task);
        this.#hub.emit(EVENTS.tasksChanged, {});
        if (this.#running.length === 0) {
            document.body.dataset.busy = 'false';
            this.#hub.emit(EVENTS.idle, {});
        }
    }
}

/** True for the rejection of a cancelled or superseded task (nothing to show). */
export function isAbort(error) {
    return error?.name === 'AbortError';
}

function abortError(message) {
    return new DOMException(message, 'AbortError');
}

function rejectOnAbort(signal) {
    return new Promise((_, reject) => {
        signal.addEventListener('abort', () => reject(signal.reason), { once: true });
    });
}
