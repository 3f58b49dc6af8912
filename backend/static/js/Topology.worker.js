// Builds the topology of a triangle soup off the main thread: gets { positions } (a
// Float32Array it may keep), answers { topology, milliseconds } with its arrays transferred, or { error }.
import { buildTopology } from './Topology.js';

self.onmessage = ({ data }) => {
    try {
        const start = performance.now();
        const topology = buildTopology(data.positions);
        self.postMessage({ topology, milliseconds: performance.now() - start }, [
            topology.vertexOfCorner.buffer,
            topology.vertexPositions.buffer,
            topology.faceNeighbours.buffer,
        ]);
    } catch (error) {
        self.postMessage({ error: error?.message ?? String(error) });
    }
};
