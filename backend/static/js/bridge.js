/**
 * The desktop window's bridge (`window.gorewrightDesktop`): the only module that touches it.
 * A plain browser has none; then `available` is false and callers take the browser's way
 * (downloads, file inputs).
 *
 * Every call resolves, never rejects, to the parsed answer:
 * { ok: true, … }, { ok: false, cancelled: true } (the user closed a dialog) or
 * { ok: false, error: text }. A call without the bridge, a rejected call and an unreadable
 * answer all give the error shape.
 */
export const bridge = {
    get available() {
        return Boolean(desktop());
    },

    /**
     * Writes "CLIENT {message}" to the launcher's startup log, so a window that stays blank
     * can be diagnosed. Callers need not wait: like every call here it never rejects.
     */
    logClientStartup(message) {
        return call('log_client_startup', String(message));
    },

    /** Save dialog for an STL file, then writes the bytes (`base64`): { ok, path }. */
    saveBinaryFile(name, base64) {
        return call('save_binary_file', name, base64);
    },

    /**
     * Save dialog for a pattern export, then writes the bytes (`base64`): { ok, path }. The
     * suggested `name` keeps a ".svg" or ".pdf" ending (anything else gets ".svg").
     */
    savePatternFile(name, base64) {
        return call('save_pattern_file', name, base64);
    },

    /**
     * Saves a project: to `currentPath` without a dialog unless it is empty or `saveAs` is
     * set. `request` is the save request { model_id, workspace }: { ok, path }.
     */
    saveProjectFile(name, request, currentPath = '', saveAs = false) {
        return call('save_project_file', name, JSON.stringify(request), currentPath, saveAs);
    },

    /** Open dialog for a project, registered anew: { ok, path, model, workspace }. */
    openProjectFile() {
        return call('open_project_file');
    },
};

function desktop() {
    return globalThis.window?.gorewrightDesktop ?? null;
}

async function call(method, ...args) {
    const target = desktop();
    if (!target || typeof target[method] !== 'function') {
        return { ok: false, error: `The desktop window offers no ${method}.` };
    }
    let text;
    try {
        text = await target[method](...args);
    } catch (error) {
        return { ok: false, error: error?.message || String(error) };
    }
    try {
        const answer = typeof text === 'string' ? JSON.parse(text) : text;
        if (answer && typeof answer === 'object') return answer;
    } catch {
        // falls through to the error below
    }
    return { ok: false, error: `Unreadable answer from the desktop window (${method}).` };
}
