// Entry point: builds the shared state, the panels, the views and the tools and connects
// them through the event hub. The page's own state is mirrored on <body> for styling and
// for tests to wait on: data-model-state ("empty", "loading", "shown"), data-busy,
// data-topology, data-region-faces, data-views, data-pattern-state.
import { api } from './js/api.js';
import { bridge } from './js/bridge.js';
import { Analysis } from './js/Analysis.js';
import { FlawMarks } from './js/FlawMarks.js';
import { LineTools } from './js/LineTools.js';
import { Lines } from './js/Lines.js';
import { LinesView } from './js/Lines.View.js';
import { PieceTint } from './js/PieceTint.js';
import { SidebarAnalysis } from './js/Sidebar.Analysis.js';
import { SidebarCuts } from './js/Sidebar.Cuts.js';
import { Unwrapper } from './js/Unwrapper.js';
import { createEventHub, EVENTS } from './js/events.js';
import { installDropZone } from './js/DropZone.js';
import { History } from './js/History.js';
import { Messages } from './js/Messages.js';
import { PatternView } from './js/PatternView.js';
import { UnitChoice } from './js/PatternView.UnitChoice.js';
import { Session } from './js/Session.js';
import { Shortcuts } from './js/Shortcuts.js';
import { SidebarModel } from './js/Sidebar.Model.js';
import { SidebarPieces } from './js/Sidebar.Pieces.js';
import { StatusBar } from './js/StatusBar.js';
import { Selection } from './js/Selection.js';
import { Brush } from './js/Selection.Brush.js';
import { registerConnectedTool } from './js/Selection.Connected.js';
import { Lasso } from './js/Selection.Lasso.js';
import { SidebarRegion } from './js/Sidebar.Region.js';
import { isAbort, Tasks } from './js/Tasks.js';
import { Toolbar } from './js/Toolbar.js';
import { Tools } from './js/Tools.js';
import { installTopologyLoader } from './js/Topology.Loader.js';
import { Viewport } from './js/Viewport.js';
import { installViewLayout } from './js/Viewport.Layout.js';
import { Workspace } from './js/Workspace.js';
import { Previews } from './js/Previews.js';
import { SidebarPreview } from './js/Sidebar.Preview.js';
import { UpdateNotice } from './js/UpdateNotice.js';
import { ProjectFiles } from './js/ProjectFiles.js';
import { ExportStl } from './js/export/ExportStl.js';
import { SidebarPrintExport } from './js/export/Sidebar.PrintExport.js';
import { SidebarStlExport } from './js/export/Sidebar.StlExport.js';
import { SidebarSvgExport } from './js/export/Sidebar.SvgExport.js';

const hub = createEventHub();
const body = document.body;
const byId = (id) => document.getElementById(id);

bridge.logClientStartup('page loaded');
const messages = new Messages(byId('messages'), hub);
window.addEventListener('error', (event) => {
    messages.show('error', 'Unexpected error', event.message || String(event.error));
});
window.addEventListener('unhandledrejection', (event) => {
    // Task failures are already on screen; cancelled tasks need no word.
    if (event.reason?.reported || isAbort(event.reason)) return;
    messages.show('error', 'Unexpected error', event.reason?.message || String(event.reason));
});

let viewport = null;
try {
    viewport = new Viewport(byId('view'), hub);
    bridge.logClientStartup('3-D view ready');
} catch (error) {
    bridge.logClientStartup(`WebGL failed: ${error.message}`);
    messages.show('error', 'The 3-D view could not start',
        `WebGL is not available here (${error.message}). Models still load; they are not drawn.`);
}

const workspace = new Workspace(hub);
const history = new History(hub);
const tasks = new Tasks(hub);
const tools = new Tools(hub, viewport);
const context = { hub, api, workspace, history, tasks, tools, viewport, messages };

new SidebarModel(byId('panel-model'), hub, workspace);
new Toolbar(byId('tools'), hub, tools);
new StatusBar(document.querySelector('.status-bar'), hub, { tasks, tools, workspace });
const shortcuts = new Shortcuts(hub, tools, workspace);
installDropZone(byId('drop-overlay'), hub);
installTopologyLoader(hub, workspace);
installViewLayout(hub, workspace, { views: byId('views'), divider: byId('view-divider') });

const session = new Session({ api, hub, viewport, tasks, workspace });
hub.on(EVENTS.viewFit, () => viewport?.fit());
hub.on(EVENTS.viewWireframe, ({ on }) => viewport?.setWireframe(on));

hub.on(EVENTS.busy, () => {
    if (!session.record) body.dataset.modelState = 'loading';
});
hub.on(EVENTS.idle, () => {
    body.dataset.modelState = session.record ? 'shown' : 'empty';
});
hub.on(EVENTS.model, ({ record }) => {
    byId('view-empty').hidden = true;
    byId('document-name').textContent = record.filename;
    document.title = `${record.filename} · Gorewright`;
    body.dataset.modelId = record.model_id;
    body.dataset.modelState = 'shown';
});

// The region is drawn from the workspace's selection, recoloured face by face.
hub.on(EVENTS.modelChanged, () => {
    history.clear();
    viewport?.showSelection(workspace.selection);
});
let regionFacesFrame = 0; // the body attribute follows once per frame, as the status bar
hub.on(EVENTS.selectionChanged, ({ faces }) => {
    viewport?.updateFaces(faces ?? null);
    regionFacesFrame ||= requestAnimationFrame(() => {
        regionFacesFrame = 0;
        body.dataset.regionFaces = String(workspace.selectedCount);
    });
});
hub.on(EVENTS.pickingReady, () => {
    body.dataset.picking = 'ready';
});
hub.on(EVENTS.modelChanged, () => {
    delete body.dataset.picking;
});

// Undo and redo: the top bar's buttons and the keys.
const undoButton = document.querySelector('[data-command="undo"]');
const redoButton = document.querySelector('[data-command="redo"]');
const runHistory = (name) => {
    if (name === 'undo') history.undo();
    else if (name === 'redo') history.redo();
};
undoButton.addEventListener('click', () => runHistory('undo'));
redoButton.addEventListener('click', () => runHistory('redo'));
hub.on(EVENTS.historyChanged, () => {
    undoButton.setAttribute('aria-disabled', String(!history.canUndo));
    redoButton.setAttribute('aria-disabled', String(!history.canRedo));
    undoButton.title = history.canUndo ? `Undo ${history.undoLabel} (Ctrl+Z)` : 'Undo (Ctrl+Z)';
    redoButton.title = history.canRedo
        ? `Redo ${history.redoLabel} (Ctrl+Shift+Z)` : 'Redo (Ctrl+Shift+Z)';
});
const keysDialog = byId('keys-dialog');
document.querySelector('[data-command="keys"]')
    .addEventListener('click', () => shortcuts.showKeys(keysDialog));
hub.on(EVENTS.command, ({ name }) => {
    runHistory(name);
    if (name === 'keys') shortcuts.showKeys(keysDialog);
});

// Region selection: the brush, lasso and patch tools, the ring and whole-model edits.
const selection = new Selection(context);
const brush = new Brush({ ...context, selection });
new Lasso({ ...context, selection });
registerConnectedTool({ ...context, selection });
new SidebarRegion(byId('panel-region'), { ...context, brush });

// --- feature modules ---
const lines = new Lines(context);
const linesView = new LinesView(context);
new LineTools({ ...context, lines, view: linesView });
const unwrapper = new Unwrapper(context);
new SidebarCuts(byId('panel-cuts'), { ...context, lines, view: linesView, unwrapper });
new PieceTint(context);
new FlawMarks({ ...context, lines, unwrapper });
const analysis = new Analysis({ ...context, lines });
new SidebarAnalysis(byId('panel-analysis'), { ...context, analysis });
new UnitChoice(byId('top-bar-units'), context);
new PatternView(byId('flat-view'), context);
new SidebarPieces(byId('panel-pieces'), context);
const previews = new Previews({ ...context, session });
const stlExport = new ExportStl({ ...context, previews });
new SidebarPreview(byId('panel-model'), { ...context, previews, exporter: stlExport });
new SidebarStlExport(byId('panel-export'), { ...context, exporter: stlExport });
hub.on(EVENTS.examples, () => bridge.logClientStartup('examples listed'));
hub.on(EVENTS.examplesFailed,
    ({ detail }) => bridge.logClientStartup(`examples not listed: ${detail}`));
const updateNotice = new UpdateNotice(byId('top-bar-update'), context);
const projectButton = (name) => document.querySelector(`[data-command="${name}"]`);
const projects = new ProjectFiles({ ...context, session }, {
    name: byId('document-name'), dirty: byId('document-dirty'), input: byId('project-input'),
    buttons: { open: projectButton('open-project'), save: projectButton('save-project'),
        saveAs: projectButton('save-project-as') },
});
new SidebarPrintExport(byId('panel-export'), context);
new SidebarSvgExport(byId('panel-export'), context);
// Another model over unsaved work asks first, as opening a project does.
hub.on(EVENTS.requestExample, ({ filename }) => {
    if (projects.confirmDiscard(`Load ${filename}`)) session.loadExample(filename);
});
hub.on(EVENTS.requestUpload, ({ file }) => {
    if (projects.confirmDiscard(`Load ${file.name || 'the file'}`)) session.uploadFile(file);
});

// For tests and the console: the page's state and services (changes nothing by itself).
window.gorewright = { workspace, hub, history, tasks, tools, viewport, api, context, previews };
window.gorewright.projects = projects;

session.listExamples().then(() => updateNotice.check());
