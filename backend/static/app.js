// Entry point: builds the panels, the view and the session and connects them through the
// event hub. The page's own state is mirrored on <body> (data-model-state: "empty",
// "loading" or "shown"; data-busy) for styling and for tests to wait on.
import { api } from './js/api.js';
import { createEventHub } from './js/events.js';
import { installDropZone } from './js/DropZone.js';
import { Messages } from './js/Messages.js';
import { Session } from './js/Session.js';
import { installShortcuts } from './js/Shortcuts.js';
import { SidebarModel } from './js/Sidebar.Model.js';
import { StatusBar } from './js/StatusBar.js';
import { Toolbar } from './js/Toolbar.js';
import { Viewport } from './js/Viewport.js';

const hub = createEventHub();
const body = document.body;
const byId = (id) => document.getElementById(id);

const messages = new Messages(byId('messages'), hub);
window.addEventListener('error', (event) => {
    messages.show('error', 'Unexpected error', event.message || String(event.error));
});
window.addEventListener('unhandledrejection', (event) => {
    messages.show('error', 'Unexpected error', event.reason?.message || String(event.reason));
});

let viewport = null;
try {
    viewport = new Viewport(byId('view'));
} catch (error) {
    messages.show('error', 'The 3-D view could not start',
        `WebGL is not available here (${error.message}). Models still load; they are not drawn.`);
}

new SidebarModel(byId('panel-model'), hub);
new Toolbar(byId('tools'), hub);
new StatusBar(document.querySelector('.status-bar'), hub);
installShortcuts(hub);
installDropZone(byId('drop-overlay'), hub);

const session = new Session({ api, hub, viewport });
hub.on('request-example', ({ filename }) => session.loadExample(filename));
hub.on('request-upload', ({ file }) => session.uploadFile(file));
hub.on('view-fit', () => viewport?.fit());
hub.on('view-wireframe', ({ on }) => viewport?.setWireframe(on));

hub.on('busy', () => {
    if (!session.record) body.dataset.modelState = 'loading';
});
hub.on('idle', () => {
    body.dataset.modelState = session.record ? 'shown' : 'empty';
});
hub.on('model', ({ record }) => {
    byId('view-empty').hidden = true;
    byId('document-name').textContent = record.filename;
    document.title = `${record.filename} · Gorewright`;
    body.dataset.modelId = record.model_id;
    body.dataset.modelState = 'shown';
});

session.listExamples();
