import { EVENTS } from './events.js';

/**
 * Builds the loaded model's topology in a worker (Topology.worker.js) and hands it to the
 * workspace; a newer model drops the older build. <body data-topology> is "building",
 * "ready" or "failed" meanwhile, so tools and tests can wait on it.
 */
export function installTopologyLoader(hub, workspace) {
    let worker = null;
    const body = document.body;
    hub.on(EVENTS.modelChanged, () => {
        worker?.terminate();
        worker = null;
        const model = workspace.model;
        if (!model) {
            delete body.dataset.topology;
            return;
        }
        body.dataset.topology = 'building';
        const current = new Worker(new URL('./Topology.worker.js', import.meta.url),
            { type: 'module' });
        worker = current;
        const start = performance.now();
        current.onmessage = ({ data }) => {
            performance.measure('model: topology', { start });
            if (data.milliseconds !== undefined) {
                performance.measure('model: topology in the worker',
                    { start, duration: data.milliseconds });
            }
            current.terminate();
            if (worker !== current) return;
            worker = null;
            if (data.error) {
                body.dataset.topology = 'failed';
                hub.emit(EVENTS.error, { title: 'The mesh connectivity could not be built',
                    detail: data.error });
                return;
            }
            workspace.setTopology(data.topology);
            body.dataset.topology = 'ready';
        };
        current.onerror = (event) => {
            if (worker !== current) return;
            worker = null;
            body.dataset.topology = 'failed';
            hub.emit(EVENTS.error, { title: 'The mesh connectivity could not be built',
                detail: event.message || 'The worker stopped' });
        };
        current.postMessage({ positions: model.positions.slice() });
    });
}
