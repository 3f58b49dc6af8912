import { buildTopology } from './Topology.js';

/** Dihedral angle at which the connected patch stops: a crease, a sewn rim. */
const CREASE_ANGLE = (35 * Math.PI) / 180;

/**
 * The selected faces of a model as a mesh of their own: { vertices: [[x, y, z], …],
 * faces: [[a, b, c], …], faceIds: Int32Array (the model face of each region face),
 * rims (boundary loops), area }. Corners at the same position share a vertex, as the
 * service welds them. `topology` (Topology.js) is built here when not given.
 */
function extractRegion(positions, selection, topology = null) {
    topology ??= buildTopology(positions);
    const { vertexOfCorner, vertexPositions, vertexCount } = topology;
    const regionVertex = new Int32Array(vertexCount ?? vertexPositions.length / 3).fill(-1);
    const vertices = [];
    const faces = [];
    const faceIds = new Int32Array(countSelected(selection));
    let area = 0;
    for (let f = 0, n = 0; f < selection.length; f++) {
        if (!selection[f]) continue;
        const face = [0, 0, 0];
        for (let k = 0; k < 3; k++) {
            const v = vertexOfCorner[3 * f + k];
            if (regionVertex[v] === -1) {
                regionVertex[v] = vertices.length;
                vertices.push([vertexPositions[3 * v], vertexPositions[3 * v + 1],
                    vertexPositions[3 * v + 2]]);
            }
            face[k] = regionVertex[v];
        }
        faces.push(face);
        faceIds[n++] = f;
        area += faceArea(positions, f);
    }
    return { vertices, faces, faceIds, rims: countRims(selection, topology), area };
}

function countSelected(selection) {
    let count = 0;
    for (let f = 0; f < selection.length; f++) count += selection[f];
    return count;
}

/**
 * Number of boundary loops of the region: its edges with no selected face across them,
 * joined where they share a vertex. A disc has one, a tube two, a disc with a hole two.
 */
function countRims(selection, topology) {
    const { vertexOfCorner, faceNeighbours } = topology;
    const parent = new Int32Array(topology.vertexCount ?? topology.vertexPositions.length / 3)
        .fill(-1); // -1: not on the boundary
    const find = (v) => {
        while (parent[v] !== v) {
            parent[v] = parent[parent[v]];
            v = parent[v];
        }
        return v;
    };
    let loops = 0;
    for (let f = 0; f < selection.length; f++) {
        if (!selection[f]) continue;
        for (let k = 0; k < 3; k++) {
            const across = faceNeighbours[3 * f + k];
            if (across >= 0 && selection[across]) continue;
            const ends = [vertexOfCorner[3 * f + k], vertexOfCorner[3 * f + (k + 1) % 3]];
            for (const v of ends) {
                if (parent[v] === -1) {
                    parent[v] = v;
                    loops += 1;
                }
            }
            const a = find(ends[0]);
            const b = find(ends[1]);
            if (a !== b) {
                parent[a] = b;
                loops -= 1;
            }
        }
    }
    return loops;
}

/** Faces outside the region that share a vertex with it: one ring outwards. */
function growRing(selection, topology) {
    const touched = touchedVertices(selection, topology, 1);
    return facesWhere(selection, topology, touched, 0);
}

/** Faces of the region that share a vertex with a face outside it: one ring inwards. */
function shrinkRing(selection, topology) {
    const touched = touchedVertices(selection, topology, 0);
    return facesWhere(selection, topology, touched, 1);
}

/**
 * The faces reachable from `start` across edges whose dihedral angle stays below
 * `creaseAngle`, as a Uint32Array in the order they were reached.
 */
function connectedPatch(start, positions, topology, creaseAngle = CREASE_ANGLE) {
    const { faceNeighbours } = topology;
    const faceCount = faceNeighbours.length / 3;
    const seen = new Uint8Array(faceCount);
    const queue = new Uint32Array(faceCount);
    const normal = new Float64Array(6);
    const minCos = Math.cos(creaseAngle);
    let head = 0;
    let tail = 0;
    queue[tail++] = start;
    seen[start] = 1;
    while (head < tail) {
        const f = queue[head++];
        unitNormal(positions, f, normal, 0);
        for (let k = 0; k < 3; k++) {
            const g = faceNeighbours[3 * f + k];
            if (g < 0 || seen[g]) continue;
            unitNormal(positions, g, normal, 3);
            const cos = normal[0] * normal[3] + normal[1] * normal[4] + normal[2] * normal[5];
            if (cos < minCos) continue;
            seen[g] = 1;
            queue[tail++] = g;
        }
    }
    return queue.slice(0, tail);
}

/** The cross product of face f's two edges from its first corner, into out[at..at+2]. */
function faceCross(positions, f, out, at) {
    const p = 9 * f;
    const ux = positions[p + 3] - positions[p];
    const uy = positions[p + 4] - positions[p + 1];
    const uz = positions[p + 5] - positions[p + 2];
    const vx = positions[p + 6] - positions[p];
    const vy = positions[p + 7] - positions[p + 1];
    const vz = positions[p + 8] - positions[p + 2];
    out[at] = uy * vz - uz * vy;
    out[at + 1] = uz * vx - ux * vz;
    out[at + 2] = ux * vy - uy * vx;
}

const crossScratch = new Float64Array(3);

function faceArea(positions, f) {
    faceCross(positions, f, crossScratch, 0);
    const [x, y, z] = crossScratch;
    return 0.5 * Math.sqrt(x * x + y * y + z * z);
}

function unitNormal(positions, f, out, at) {
    faceCross(positions, f, out, at);
    const length = Math.hypot(out[at], out[at + 1], out[at + 2]) || 1;
    out[at] /= length;
    out[at + 1] /= length;
    out[at + 2] /= length;
}

/** Marks the vertices used by faces whose bit is `bit`. */
function touchedVertices(selection, topology, bit) {
    const { vertexOfCorner } = topology;
    const touched = new Uint8Array(topology.vertexCount ?? topology.vertexPositions.length / 3);
    for (let f = 0; f < selection.length; f++) {
        if (selection[f] !== bit) continue;
        touched[vertexOfCorner[3 * f]] = 1;
        touched[vertexOfCorner[3 * f + 1]] = 1;
        touched[vertexOfCorner[3 * f + 2]] = 1;
    }
    return touched;
}

/** Faces whose bit is `bit` and that use a touched vertex. */
function facesWhere(selection, topology, touched, bit) {
    const { vertexOfCorner } = topology;
    const found = [];
    for (let f = 0; f < selection.length; f++) {
        if (selection[f] !== bit) continue;
        if (touched[vertexOfCorner[3 * f]] || touched[vertexOfCorner[3 * f + 1]] ||
            touched[vertexOfCorner[3 * f + 2]]) {
            found.push(f);
        }
    }
    return Uint32Array.from(found);
}

/**
 * The region's figures without building its mesh: { faces, area, rims, parts } (parts:
 * pieces of the region joined across edges). rims and parts are null without topology.
 */
function regionFigures(positions, selection, topology) {
    let faces = 0;
    let area = 0;
    for (let f = 0; f < selection.length; f++) {
        if (!selection[f]) continue;
        faces += 1;
        area += faceArea(positions, f);
    }
    return {
        faces, area,
        rims: topology ? countRims(selection, topology) : null,
        parts: topology ? countParts(selection, topology) : null,
    };
}

/** Number of pieces of the region: selected faces joined across shared edges. */
function countParts(selection, topology) {
    const { faceNeighbours } = topology;
    const seen = new Uint8Array(selection.length);
    const stack = new Uint32Array(selection.length);
    let parts = 0;
    for (let start = 0; start < selection.length; start++) {
        if (!selection[start] || seen[start]) continue;
        parts += 1;
        seen[start] = 1;
        let top = 0;
        stack[top++] = start;
        while (top > 0) {
            const f = stack[--top];
            for (let k = 0; k < 3; k++) {
                const g = faceNeighbours[3 * f + k];
                if (g < 0 || !selection[g] || seen[g]) continue;
                seen[g] = 1;
                stack[top++] = g;
            }
        }
    }
    return parts;
}

/** True when face `face`'s normal points towards `eye` (its front shows from there). */
function showsFront(positions, face, eye) {
    faceCross(positions, face, crossScratch, 0);
    const [nx, ny, nz] = crossScratch;
    const p = 9 * face;
    return nx * (eye.x - positions[p]) + ny * (eye.y - positions[p + 1]) +
        nz * (eye.z - positions[p + 2]) > 0;
}

/** Working with the selected faces of a model (triangle soup plus Topology.js arrays). */
export const region = {
    creaseAngle: CREASE_ANGLE,
    extract: extractRegion,
    figures: regionFigures,
    countRims,
    countParts,
    growRing,
    shrinkRing,
    connectedPatch,
    faceArea,
    showsFront,
};
