/**
 * A tiny event hub: panels, the viewport and the session talk through it, never to each
 * other directly.
 *
 * Every listener of an event runs even when an earlier one throws; the first failure is
 * thrown again once all of them have run, so it still reaches the page's error handler.
 */
export function createEventHub() {
    const listeners = new Map();

    function on(type, listener) {
        if (!listeners.has(type)) listeners.set(type, new Set());
        listeners.get(type).add(listener);
        return () => listeners.get(type)?.delete(listener);
    }

    function emit(type, payload) {
        const current = [...(listeners.get(type) ?? [])];
        let failure = null;
        for (const listener of current) {
            try {
                listener(payload);
            } catch (error) {
                failure ??= error;
            }
        }
        if (failure) throw failure;
    }

    return { on, emit };
}
