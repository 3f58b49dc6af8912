/**
 * Every event on the hub, named once with its payload. Modules emit and listen by these
 * names (EVENTS.modelChanged, not 'model-changed'); the hub refuses any other name, so a
 * mistyped one fails at once instead of never arriving.
 */
export const EVENTS = Object.freeze({
    // The model (Session.js) and the workspace's state (Workspace.js)
    /** {filenames}: the installed examples, listed. */
    examples: 'examples',
    /** {detail}: the examples could not be listed. */
    examplesFailed: 'examples-failed',
    /** {record}: a model is on screen; the workspace holds it from then on. */
    model: 'model',
    /** {}: a new model in the workspace; everything else there is reset. */
    modelChanged: 'model-changed',
    /** {}: welded vertices and face neighbours are known. */
    topologyReady: 'topology-ready',
    /** {faces}: the face ids whose selection changed (Uint32Array), or null for any. */
    selectionChanged: 'selection-changed',
    /** {}: the drawn seams and darts. */
    linesChanged: 'lines-changed',
    /** {}: the model unit. */
    unitChanged: 'unit-changed',
    /** {}: the flattening or its seam matching. */
    flatteningChanged: 'flattening-changed',
    /** {}: the material, whose stretch limit the unwrap is told. */
    materialChanged: 'material-changed',
    /** {}: workspace.pattern (a new unwrap, or marked stale). */
    patternChanged: 'pattern-changed',
    /** {}: workspace.analysis (heat map, dart suggestions). */
    analysisChanged: 'analysis-changed',
    /** {}: the print export choices. */
    printChanged: 'print-changed',
    /** {}: the undo history. */
    historyChanged: 'history-changed',
    /** {}: the reduced or scaled preview appeared, went or was replaced. */
    previewChanged: 'preview-changed',

    // Asks to load something, answered after a confirmation of unsaved work
    /** {filename}: an example picked on the start page. */
    requestExample: 'request-example',
    /** {file}: an STL file chosen or dropped. */
    requestUpload: 'request-upload',
    /** {file}: a project file dropped. */
    requestOpenProject: 'request-open-project',

    // Commands, tools and the views
    /** {name}: a command from a key (Shortcuts.js), a button's data-command or a module. */
    command: 'command',
    /** {name}: a tool was added to the tools. */
    toolRegistered: 'tool-registered',
    /** {name}: the active tool; null navigates. */
    toolChanged: 'tool-changed',
    /** {radius}: the brush radius, in model units. */
    brushChanged: 'brush-changed',
    /** {piece}: accept the proposed seam of the pattern piece of that index. */
    acceptProposedSeam: 'accept-proposed-seam',
    /** No payload: fit the model in the 3-D view. */
    viewFit: 'view-fit',
    /** {on}: show the triangle edges. */
    viewWireframe: 'view-wireframe',
    /** {}: the model can be picked in the 3-D view. */
    pickingReady: 'picking-ready',
    /**
     * [{ id, positions, path }]: where each line that can cut was cut on the surface, for
     * the line's points as they were sent (positions); [] when nothing is cut.
     */
    tracedPaths: 'traced-paths',

    // Tasks (Tasks.js) and messages (Messages.js)
    /** {label}: the first running task started. */
    busy: 'busy',
    /** {}: the last running task ended. */
    idle: 'idle',
    /** {label}: a task that is not a background one started (older messages go). */
    actionStarted: 'action-started',
    /** {}: the running tasks changed. */
    tasksChanged: 'tasks-changed',
    /** {title, detail}: a failure, shown as a message. */
    error: 'error',
    /** {title, detail}: work done with something the user must know, shown as a message. */
    notice: 'notice',

    // Files written or read
    /** {name, path}: an STL file saved (path null for a download). */
    stlExported: 'stl-exported',
    /** {name, svg, path}: the pattern's SVG saved (path null for a download). */
    svgExported: 'svg-exported',
    /** {name, format, path}: the pattern's "pdf" or "svg" file saved (path null for a download). */
    patternFileExported: 'pattern-file-exported',
    /** {name, path}: the project saved (path '' for a download). */
    projectSaved: 'project-saved',
    /** {name, path}: a project opened, with everything restored. */
    projectOpened: 'project-opened',
});

const KNOWN = new Set(Object.values(EVENTS));

/**
 * A tiny event hub: panels, the viewport and the session talk through it, never to each
 * other directly. It takes only the names of EVENTS.
 *
 * Every listener of an event runs even when an earlier one throws; the first failure is
 * thrown again once all of them have run, so it still reaches the page's error handler.
 */
export function createEventHub() {
    const listeners = new Map();

    function on(type, listener) {
        known(type);
        if (!listeners.has(type)) listeners.set(type, new Set());
        listeners.get(type).add(listener);
        return () => listeners.get(type)?.delete(listener);
    }

    function emit(type, payload) {
        known(type);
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

function known(type) {
    if (!KNOWN.has(type)) throw new Error(`No hub event is named ${String(type)} (see events.js).`);
}
