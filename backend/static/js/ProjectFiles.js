import { bridge } from './bridge.js';
import { downloadBlob } from './Download.js';
import { EVENTS } from './events.js';
import { Project } from './Project.js';

const PROJECT_TYPE = 'application/vnd.gorewright.project+zip';

/**
 * Saving and opening projects, and the document's name and unsaved-changes dot in the top
 * bar. Inside the desktop window the bridge shows the native dialogs and writes or reads
 * the file (Save writes to the current file without asking); in a plain browser Save and
 * Save as download the archive and Open uploads a chosen file.
 *
 * Opening shows the project's model like any load, then restores the unit, flattening (with
 * its seam matching), material and view at once and the region and lines once the model's
 * topology is ready; a pattern that was up to date when saved is unwrapped again. The
 * document is dirty when the undo history, the flattening (or its seam matching), the
 * material or the print choices changed since the last save or open (or since the model
 * loaded); opening over unsaved work and leaving the page ask first (and
 * loading another model, through confirmDiscard).
 *
 * Commands: "save-project" (Ctrl+S), "save-project-as" (Ctrl+Shift+S), "open-project"
 * (Ctrl+O); EVENTS.requestOpenProject opens a dropped project file. Emits
 * EVENTS.projectSaved, and EVENTS.projectOpened once everything is restored.
 * <body data-project-state>: "clean", "dirty", "saving", "opening" or "restoring", for
 * tests to wait on.
 */
export class ProjectFiles {
    #hub;
    #api;
    #workspace;
    #history;
    #tasks;
    #viewport;
    #session;
    #elements;
    #path = ''; // the file on disk (desktop window only)
    #name = '';
    #dirty = false;
    #changes = 0; // edits so far, to tell whether a save caught the latest one
    #busy = false;
    #pending = null; // { modelId, state, name, path } of a project being opened
    #restoring = false;
    #wireframe = false;

    /**
     * `elements`: { name: the document name, dirty: the unsaved-changes dot, input: a file
     * input for Open in a plain browser, buttons: { open, save, saveAs } }.
     */
    constructor({ hub, api, workspace, history, tasks, viewport, session }, elements) {
        this.#hub = hub;
        this.#api = api;
        this.#workspace = workspace;
        this.#history = history;
        this.#tasks = tasks;
        this.#viewport = viewport;
        this.#session = session;
        this.#elements = elements;

        hub.on(EVENTS.command, ({ name }) => {
            if (name === 'save-project') this.save(false);
            else if (name === 'save-project-as') this.save(true);
            else if (name === 'open-project') this.open();
        });
        const { buttons, input } = elements;
        buttons.open.addEventListener('click', () => this.open());
        buttons.save.addEventListener('click', () => this.save(false));
        buttons.saveAs.addEventListener('click', () => this.save(true));
        input.addEventListener('change', () => {
            const file = input.files[0];
            input.value = ''; // the same file chosen again is a new choice
            if (file) this.openFile(file);
        });

        hub.on(EVENTS.requestOpenProject, ({ file }) => this.openFile(file));
        hub.on(EVENTS.historyChanged, () => {
            if (this.#history.canUndo || this.#history.canRedo) this.#edited();
        });
        hub.on(EVENTS.flatteningChanged, () => this.#edited());
        hub.on(EVENTS.printChanged, () => this.#edited());
        hub.on(EVENTS.materialChanged, () => this.#edited());
        hub.on(EVENTS.viewWireframe, ({ on }) => {
            this.#wireframe = Boolean(on);
        });
        hub.on(EVENTS.model, ({ record }) => this.#modelShown(record));
        hub.on(EVENTS.topologyReady, () => this.#restoreEdits());
        window.addEventListener('beforeunload', (event) => {
            if (!this.#dirty) return;
            event.preventDefault();
            event.returnValue = ''; // older engines ask only when this is set
        });
        this.#render();
    }

    get dirty() {
        return this.#dirty;
    }

    /** The project's state as the "workspace" object of a save request. */
    workspaceObject() {
        const workspace = this.#workspace;
        const viewport = this.#viewport;
        const pattern = workspace.pattern;
        return Project.toWorkspace({
            record: workspace.model?.record,
            selection: workspace.selection,
            lines: workspace.lines,
            unit: workspace.unit,
            flattening: workspace.flattening,
            matchSeams: workspace.matchSeams,
            view: {
                views: document.body.dataset.views,
                wireframe: this.#wireframe,
                camera: viewport ? {
                    position: viewport.camera.position.toArray(),
                    target: viewport.controls.target.toArray(),
                } : null,
            },
            patternState: !pattern ? 'none' : pattern.stale ? 'stale' : 'fresh',
            print: workspace.print,
            material: workspace.material,
        });
    }

    /** Saves the project (a dialog first when there is no file yet or `saveAs`). */
    async save(saveAs) {
        const record = this.#workspace.model?.record;
        if (!record) {
            this.#hub.emit(EVENTS.error, { title: 'Nothing to save',
                detail: 'Load a model first.' });
            return false;
        }
        // While a project opens, the page does not hold its whole state yet.
        if (this.#busy || this.#pending) return false;
        const request = { model_id: record.model_id, workspace: this.workspaceObject() };
        const changes = this.#changes;
        const isProject = /\.gorewright$/i.test(this.#name);
        const name = isProject ? this.#name : Project.suggestedName(record.filename);
        this.#setBusy('saving');
        try {
            let saved;
            if (bridge.available) {
                const answer = await bridge.saveProjectFile(name, request, this.#path, saveAs);
                if (!answer.ok) {
                    if (!answer.cancelled) {
                        this.#hub.emit(EVENTS.error, { title: 'Saving the project failed',
                            detail: answer.error });
                    }
                    return false;
                }
                saved = { name: Project.displayName(answer.path), path: answer.path };
            } else {
                const { bytes, disposition } = await this.#tasks.run(
                    { label: 'Saving the project…', failureTitle: 'Saving the project failed',
                        key: 'project' },
                    (signal) => this.#api.saveProject(request, signal));
                const fileName = isProject ? name : Project.attachmentName(disposition) || name;
                downloadBlob(new Blob([bytes], { type: PROJECT_TYPE }), fileName);
                saved = { name: fileName, path: '' };
            }
            this.#path = saved.path;
            this.#name = saved.name;
            // Edits made while the dialog was open are not in the file.
            this.#dirty = this.#changes !== changes;
            this.#hub.emit(EVENTS.projectSaved, saved);
            return true;
        } catch {
            return false; // shown by the task runner
        } finally {
            this.#setBusy(null);
        }
    }

    /** Opens a project: the desktop window's dialog, or the browser's file chooser. */
    async open() {
        if (this.#busy) return;
        if (!bridge.available) {
            // The question comes once a file is chosen: the chooser needs the click's
            // permission, which a question before it would use up.
            this.#elements.input.value = '';
            this.#elements.input.click();
            return;
        }
        if (!this.confirmDiscard()) return;
        this.#setBusy('opening');
        let answer;
        try {
            answer = await bridge.openProjectFile();
        } finally {
            this.#setBusy(null);
        }
        if (!answer.ok) {
            if (!answer.cancelled) {
                this.#hub.emit(EVENTS.error, { title: 'Opening the project failed',
                    detail: answer.error });
            }
            return;
        }
        const name = Project.displayName(answer.path);
        this.#expect(answer.model, answer.workspace, name, answer.path);
        const shown = await this.#session.loadRegistered(`Opening ${name}…`,
            `Opening ${name} failed`, async () => answer.model);
        if (!shown) this.#forget(answer.model);
    }

    /** Opens a project file chosen in the page (a File or Blob). */
    async openFile(file) {
        if (this.#busy || !this.confirmDiscard()) return false;
        const name = file.name || 'project.gorewright';
        let record = null;
        const shown = await this.#session.loadRegistered(`Opening ${name}…`,
            `Opening ${name} failed`, async (signal) => {
                const opened = await this.#api.openProject(file, signal);
                record = opened.model;
                this.#expect(opened.model, opened.workspace, name, '');
                return opened.model;
            });
        if (!shown) this.#forget(record);
        return shown;
    }

    /** Drops the restore of a project whose model never showed (failed or superseded). */
    #forget(record) {
        if (record && this.#pending?.modelId === record.model_id) this.#pending = null;
    }

    /**
     * True when the work on screen may be replaced by `action` ("Load dome.stl"): nothing is
     * unsaved, or the user agrees to lose it.
     */
    confirmDiscard(action = 'Open another project') {
        if (!this.#dirty) return true;
        return window.confirm(`${this.#name || 'This model'} has unsaved changes. ` +
            `${action} and lose them?`);
    }

    #expect(record, state, name, path) {
        this.#pending = { modelId: record?.model_id, state, name, path };
    }

    #edited() {
        if (this.#restoring) return;
        this.#changes += 1;
        if (!this.#dirty) {
            this.#dirty = true;
            this.#render();
        }
    }

    /** A model is on screen: a new document, or the model of the project being opened. */
    #modelShown(record) {
        const pending = this.#pending?.modelId === record.model_id ? this.#pending : null;
        if (!pending) this.#pending = null;
        this.#path = pending?.path ?? '';
        this.#name = pending?.name ?? record.filename;
        this.#dirty = false;
        if (!pending) {
            this.#render();
            return;
        }
        const faceCount = this.#workspace.faceCount;
        pending.restored = Project.fromWorkspace(pending.state, faceCount);
        const { unit, flattening, matchSeams, view, print, material } = pending.restored;
        this.#restoring = true;
        try {
            if (unit) this.#workspace.setUnit(unit);
            if (flattening) this.#workspace.setFlattening(flattening);
            this.#workspace.setMatchSeams(matchSeams); // on for files saved before it existed
            if (print) this.#workspace.setPrint(print);
            if (material) this.#workspace.setMaterial(material);
            if (view.views) document.body.dataset.views = view.views;
            if (view.wireframe !== null && view.wireframe !== this.#wireframe) {
                this.#hub.emit(EVENTS.command, { name: 'wireframe' });
            }
            if (view.camera && this.#viewport) {
                this.#viewport.camera.position.fromArray(view.camera.position);
                this.#viewport.controls.target.fromArray(view.camera.target);
                this.#viewport.controls.update();
                this.#viewport.requestRender();
            }
        } finally {
            this.#restoring = false;
        }
        this.#render('restoring');
        if (this.#workspace.topology) this.#restoreEdits();
    }

    /** The region and lines of the project being opened, once the topology is ready. */
    #restoreEdits() {
        const pending = this.#pending;
        const record = this.#workspace.model?.record;
        if (!pending?.restored || pending.modelId !== record?.model_id) return;
        this.#pending = null;
        const { selection, lines, reunwrap, problems } = pending.restored;
        this.#restoring = true;
        try {
            if (selection) this.#workspace.replaceSelection(selection);
            this.#workspace.setLines(lines);
        } finally {
            this.#restoring = false;
        }
        this.#dirty = false;
        this.#render();
        this.#hub.emit(EVENTS.projectOpened, { name: pending.name, path: pending.path });
        // The unwrap first: a task starting clears the messages on screen.
        if (reunwrap && selection) this.#hub.emit(EVENTS.command, { name: 'unwrap' });
        if (problems.length > 0) {
            this.#hub.emit(EVENTS.error, { title: `Parts of ${pending.name} could not be restored`,
                detail: `Left out: ${problems.join(', ')}.` });
        }
    }

    #setBusy(state) {
        this.#busy = state !== null;
        this.#render(state);
    }

    #render(state = null) {
        const { name, dirty } = this.#elements;
        if (this.#name) {
            name.textContent = this.#name;
            document.title = `${this.#dirty ? '• ' : ''}${this.#name} · Gorewright`;
        }
        dirty.hidden = !this.#dirty;
        document.body.dataset.projectState = state ?? (this.#dirty ? 'dirty' : 'clean');
    }
}
