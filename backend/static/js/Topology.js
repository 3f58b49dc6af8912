/**
 * Mesh connectivity of an STL triangle soup (9 numbers per face, file order), in typed
 * arrays only: corners at exactly the same position share a vertex (-0 and 0 are the same
 * place), and each face edge knows the face across it. Pure; runs in a worker for large
 * models (Topology.worker.js).
 *
 * Edge k of face f runs from corner k to corner (k + 1) % 3; faceNeighbours[3f + k] is the
 * face across it, or -1 on a rim. An edge shared by more than two faces, or collapsed to a
 * point, counts as a rim for every face on it.
 */
export function buildTopology(positions) {
    const { vertexOfCorner, vertexPositions, vertexCount } = weldVertices(positions);
    return {
        vertexOfCorner,
        vertexPositions,
        vertexCount,
        faceNeighbours: faceNeighbours(vertexOfCorner, vertexCount),
    };
}

function weldVertices(positions) {
    const corners = Math.floor(positions.length / 3);
    const bits = new Uint32Array(positions.buffer, positions.byteOffset, corners * 3);
    const mask = tableSize(corners) - 1;
    const slots = new Int32Array(mask + 1).fill(-1);
    const vertexBits = new Uint32Array(corners * 3);
    const vertexOfCorner = new Uint32Array(corners);
    let vertexCount = 0;
    for (let c = 0; c < corners; c++) {
        const x = zeroed(bits[3 * c]);
        const y = zeroed(bits[3 * c + 1]);
        const z = zeroed(bits[3 * c + 2]);
        let slot = mix(Math.imul(x, 0x9e3779b1) ^ Math.imul(y, 0x85ebca77) ^
            Math.imul(z, 0xc2b2ae3d)) & mask;
        for (;;) {
            const vertex = slots[slot];
            if (vertex === -1) {
                slots[slot] = vertexCount;
                vertexBits[3 * vertexCount] = x;
                vertexBits[3 * vertexCount + 1] = y;
                vertexBits[3 * vertexCount + 2] = z;
                vertexOfCorner[c] = vertexCount++;
                break;
            }
            if (vertexBits[3 * vertex] === x && vertexBits[3 * vertex + 1] === y &&
                vertexBits[3 * vertex + 2] === z) {
                vertexOfCorner[c] = vertex;
                break;
            }
            slot = (slot + 1) & mask;
        }
    }
    const vertexPositions = new Float32Array(
        vertexBits.buffer.slice(0, vertexCount * 3 * 4));
    return { vertexOfCorner, vertexPositions, vertexCount };
}

function faceNeighbours(vertexOfCorner, vertexCount) {
    const halfEdges = vertexOfCorner.length;
    const mask = tableSize(halfEdges) - 1;
    const slots = new Int32Array(mask + 1).fill(-1); // first half-edge seen of each edge
    const partner = new Int32Array(halfEdges).fill(-1); // -2: the edge is not a plain pair
    const low = (h) => Math.min(vertexOfCorner[h], vertexOfCorner[next(h)]);
    const high = (h) => Math.max(vertexOfCorner[h], vertexOfCorner[next(h)]);
    for (let h = 0; h < halfEdges; h++) {
        const a = low(h);
        const b = high(h);
        if (a === b) {
            partner[h] = -2;
            continue;
        }
        let slot = mix(Math.imul(a, 0x9e3779b1) ^ Math.imul(b + vertexCount, 0x85ebca77)) & mask;
        for (;;) {
            const first = slots[slot];
            if (first === -1) {
                slots[slot] = h;
                break;
            }
            if (low(first) === a && high(first) === b) {
                if (partner[first] === -1) {
                    partner[first] = h;
                    partner[h] = first;
                } else {
                    if (partner[first] >= 0) partner[partner[first]] = -2;
                    partner[first] = -2;
                    partner[h] = -2;
                }
                break;
            }
            slot = (slot + 1) & mask;
        }
    }
    const neighbours = new Int32Array(halfEdges);
    for (let h = 0; h < halfEdges; h++) {
        neighbours[h] = partner[h] >= 0 ? Math.floor(partner[h] / 3) : -1;
    }
    return neighbours;
}

function next(halfEdge) {
    return halfEdge % 3 === 2 ? halfEdge - 2 : halfEdge + 1;
}

function zeroed(bits) {
    return bits === 0x80000000 ? 0 : bits;
}

function mix(hash) {
    hash ^= hash >>> 16;
    hash = Math.imul(hash, 0x7feb352d);
    hash ^= hash >>> 15;
    return hash;
}

/** A power of two at least twice `count`, so probe runs stay short. */
function tableSize(count) {
    let size = 16;
    while (size < 2 * count) size *= 2;
    return size;
}
