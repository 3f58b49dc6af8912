import { lineGeometry } from './Lines.Geometry.js';

/**
 * The unwrap request plan, free of the page: which requests turn a region and its drawn
 * lines into pattern pieces.
 *
 * The whole pattern goes in one "/api/unwrap-pattern" request: the region with every seam in
 * "seams" and every dart in "darts" (mouth first, tip last), each point with its region face,
 * cut on the surface, and "pieces": true, so that the answer says which piece holds which
 * dart and what each outline edge is. The live tint of the pieces cuts the same lines through
 * "/api/cut-pattern-mesh", whose answer falls apart into pieces (connected components by
 * shared vertices) and whose traced paths show where each line was cut.
 *
 * Meshes here are { vertices: [[x, y, z], …], faces: [[a, b, c], …] }; lines are the
 * workspace's { id, kind: 'seam' | 'dart', points: [{ position: [x, y, z], face }] }.
 */
export const unwrapPlan = {
    /**
     * A line as a surface-mode "cut_segments" entry: { points, faces }, each point's face
     * given by `faceOf(point)` (an index of the request's faces, or -1 when the request does
     * not hold it). A line with a point off the request's faces goes as plain points, so the
     * service finds them on the surface itself. `positions` replaces the points' positions
     * (seams pushed past the rim); a pushed end names no face (null): it lies off its face,
     * and the service takes the nearest point of the surface, on the rim.
     */
    surfaceLine(points, faceOf, positions = points.map((p) => p.position)) {
        const faces = points.map((point) => faceOf(point));
        if (faces.some((f) => !(f >= 0))) return positions.map((p) => [...p]);
        const pushed = (i) => positions[i].some((value, axis) => value !== points[i].position[axis]);
        return {
            points: positions.map((p) => [...p]),
            faces: faces.map((f, i) => (pushed(i) ? null : f)),
        };
    },

    /**
     * (point) → index of the region face its model face is, or -1 when the region does not
     * hold that face. `region.faceIds` maps region faces to model faces.
     */
    regionFaceOfPoint(region) {
        const regionFace = new Map();
        (region.faceIds ?? []).forEach((modelFace, f) => regionFace.set(modelFace, f));
        return (point) => regionFace.get(point.face) ?? -1;
    },

    /**
     * The lines a cut takes, in drawing order: seams of two points or more and darts of two
     * different points (a dart's mouth alone cuts nothing). The cut's traced paths and the
     * request's lists follow this order.
     */
    cuttingLines(lines) {
        return lines.filter((line) => (line.kind === 'dart' ? distinctPointCount(line) >= 2
            : line.points.length >= 2));
    },

    /**
     * The body of the cut-pattern-mesh request for the live tint, or null when no line can
     * cut: seams with their ends pushed `reach` past the rim (at most 0.4 % of the region's
     * diagonal, as the surface walk refuses points farther off), darts as drawn.
     */
    cutRequest(region, lines, reach = 0) {
        const cutting = unwrapPlan.cuttingLines(lines);
        if (cutting.length === 0) return null;
        const push = Math.min(reach, surfacePushLimit(region.vertices));
        const faceOf = unwrapPlan.regionFaceOfPoint(region);
        const cutSegments = cutting.map((line) => unwrapPlan.surfaceLine(line.points, faceOf,
            line.kind === 'seam' ? lineGeometry.extendEnds(line.points.map((p) => p.position),
                push) : undefined));
        return { vertices: region.vertices, faces: region.faces, cut_segments: cutSegments,
            cutMode: 'surface' };
    },

    /**
     * The one unwrap request of the whole pattern (compact answer form):
     * { vertices, faces, flattening, answerForm: "compact", cutMode: "surface",
     *   seams: [{ points, faces }], darts: [{ points, faces }], pieces: true,
     *   matchSeams: true (only with `matchSeams`),
     *   stretchLimit (per cent; only with a `stretchLimit` given) }.
     * Seam ends are pushed `reach` past the rim as for the cut; a point whose face is not a
     * region face, or a pushed end, names no face (null) and the service finds it on the
     * surface. Lines that cannot cut are left out and named in `messages`.
     * `matchSeams` (by default on with 'arap', "Keep lengths") asks for every piece flattened
     * with its seams, rim and dart legs at their model lengths, so that both sides of a seam
     * match; the answer then ends with its "seams" measured. Off, the key is left out and the
     * request is what it was before the choice existed.
     * @returns {{ request, seamIds: string[], dartIds: string[], messages: string[] }}
     *   the ids of the lines sent, in the order of the request's lists
     */
    patternRequest(region, lines, { flattening = 'arap', matchSeams = flattening === 'arap',
        reach = 0, stretchLimit = null } = {}) {
        const push = Math.min(reach, surfacePushLimit(region.vertices));
        const faceOf = unwrapPlan.regionFaceOfPoint(region);
        const cutting = new Set(unwrapPlan.cuttingLines(lines));
        const names = unwrapPlan.lineNames(lines);
        const seams = [];
        const darts = [];
        const seamIds = [];
        const dartIds = [];
        const messages = [];
        for (const line of lines) {
            if (!cutting.has(line)) {
                messages.push(line.kind === 'dart'
                    ? `${names.get(line.id)} has only its mouth: add a tip point. It was not sent.`
                    : `${names.get(line.id)} has a single point: add another. It was not sent.`);
                continue;
            }
            const positions = line.kind === 'seam'
                ? lineGeometry.extendEnds(line.points.map((p) => p.position), push)
                : line.points.map((p) => p.position);
            const entry = patternLine(line.points, faceOf, positions);
            if (line.kind === 'seam') {
                seams.push(entry);
                seamIds.push(line.id);
            } else {
                darts.push(entry);
                dartIds.push(line.id);
            }
        }
        const request = { vertices: region.vertices, faces: region.faces, flattening,
            answerForm: 'compact', cutMode: 'surface', seams, darts, pieces: true };
        if (matchSeams) request.matchSeams = true;
        if (stretchLimit !== null && Number.isFinite(stretchLimit)) {
            request.stretchLimit = stretchLimit;
        }
        return { request, seamIds, dartIds, messages };
    },

    /** Line id → its name in the lines list: "Seam 1", "Dart 2", counted by kind. */
    lineNames(lines) {
        const counts = { seam: 0, dart: 0 };
        const names = new Map();
        for (const line of lines) {
            counts[line.kind] = (counts[line.kind] ?? 0) + 1;
            names.set(line.id, `${line.kind === 'seam' ? 'Seam' : 'Dart'} ${counts[line.kind]}`);
        }
        return names;
    },

    /**
     * Connected components of a mesh, faces joined when they share a vertex. Components
     * come in the order of their first face; each lists its faces in ascending order.
     */
    splitPieces(mesh) {
        const vertexCount = mesh.vertices.length;
        const parent = new Int32Array(vertexCount).map((_, i) => i);
        const find = (v) => {
            while (parent[v] !== v) {
                parent[v] = parent[parent[v]];
                v = parent[v];
            }
            return v;
        };
        for (const [a, b, c] of mesh.faces) {
            const ra = find(a);
            parent[find(b)] = ra;
            parent[find(c)] = ra;
        }
        const pieceOfRoot = new Map();
        const pieces = [];
        mesh.faces.forEach((face, f) => {
            const root = find(face[0]);
            if (!pieceOfRoot.has(root)) {
                pieceOfRoot.set(root, pieces.length);
                pieces.push([]);
            }
            pieces[pieceOfRoot.get(root)].push(f);
        });
        return pieces;
    },

    /**
     * For each query point, the index of the mesh face nearest to it (-1 for an empty mesh).
     * A uniform grid of the faces' bounding boxes keeps this near linear.
     */
    nearestFaces(mesh, points) {
        const locate = faceLocator(mesh);
        return points.map((point) => locate(point));
    },

    /**
     * The region face each face of a cut mesh came from: the region face nearest to the
     * cut face's centroid. A cut face lies inside the face it was split from, so its
     * centroid is at distance 0 from it.
     * @returns {Int32Array} region face index per cut-mesh face
     */
    regionFacesOf(cutMesh, region) {
        const locate = faceLocator(region);
        const result = new Int32Array(cutMesh.faces.length);
        cutMesh.faces.forEach((face, f) => {
            result[f] = locate(centroid(cutMesh.vertices, face));
        });
        return result;
    },

    /**
     * Model face → piece number (-1 where no piece covers it), for tinting the 3-D view.
     * `regionFaceOfMeshFace` maps the split mesh's faces to region faces (identity when the
     * region itself was split). A region face that a seam splits takes its first piece.
     */
    pieceOfModelFace(modelFaceCount, region, pieces, regionFaceOfMeshFace) {
        const result = new Int32Array(modelFaceCount).fill(-1);
        pieces.forEach((faceList, piece) => {
            for (const f of faceList) {
                const modelFace = region.faceIds[regionFaceOfMeshFace(f)];
                if (result[modelFace] < 0) result[modelFace] = piece;
            }
        });
        return result;
    },

    /**
     * How far seam ends are pushed past their points, so that a cut from the rim surely
     * crosses it: 0.8 % of the region's diagonal, at least 0.1 unit (the push limit of the
     * surface walk caps it further).
     */
    seamReach(region) {
        const low = [Infinity, Infinity, Infinity];
        const high = [-Infinity, -Infinity, -Infinity];
        for (const vertex of region.vertices) {
            for (let axis = 0; axis < 3; axis += 1) {
                low[axis] = Math.min(low[axis], vertex[axis]);
                high[axis] = Math.max(high[axis], vertex[axis]);
            }
        }
        const diagonal = region.vertices.length ? Math.hypot(...high.map((h, i) => h - low[i])) : 0;
        return Math.max(diagonal * 0.008, 0.1);
    },

    /**
     * The pieces of a cut answer for the tint: { pieceCount, modelPieces(modelFaceCount) →
     * Int32Array of the piece of each model face (-1 where none) }.
     */
    cutPieces(region, cutAnswer) {
        const mesh = { vertices: cutAnswer.vertices, faces: cutAnswer.faces };
        const faceLists = unwrapPlan.splitPieces(mesh);
        const regionFaces = unwrapPlan.regionFacesOf(mesh, region);
        return {
            pieceCount: faceLists.length,
            modelPieces: (modelFaceCount) => unwrapPlan.pieceOfModelFace(modelFaceCount, region,
                faceLists, (f) => regionFaces[f]),
        };
    },

    /**
     * A short text that changes whenever the unwrap's inputs change: the region's model
     * faces, the lines, the flattening, the stretch limit (per cent, or null for none) and
     * whether seams are matched. Equal inputs (after an undo) give an equal key.
     */
    inputsKey(region, lines, flattening, stretchLimit = null, matchSeams = false) {
        let hash = 0x811c9dc5;
        const mix = (value) => {
            hash = Math.imul(hash ^ (value & 0xffff), 16777619);
            hash = Math.imul(hash ^ (value >>> 16), 16777619);
        };
        for (const f of region?.faceIds ?? []) mix(f);
        const text = JSON.stringify([flattening, lines.map((line) => [line.kind,
            line.points.map((point) => point.position)]), stretchLimit, Boolean(matchSeams)]);
        for (let i = 0; i < text.length; i += 1) mix(text.charCodeAt(i));
        return `${region?.faceIds?.length ?? 0}:${(hash >>> 0).toString(16)}`;
    },
};

/** Farthest a seam end is pushed past its point in surface mode: 0.4 % of the diagonal. */
function surfacePushLimit(vertices) {
    const low = [Infinity, Infinity, Infinity];
    const high = [-Infinity, -Infinity, -Infinity];
    for (const vertex of vertices) {
        for (let axis = 0; axis < 3; axis += 1) {
            low[axis] = Math.min(low[axis], vertex[axis]);
            high[axis] = Math.max(high[axis], vertex[axis]);
        }
    }
    return vertices.length ? 0.004 * Math.hypot(...high.map((h, i) => h - low[i])) : 0;
}

/** The line's number of points that differ from the point before them, the first counted. */
function distinctPointCount(line) {
    let count = 0;
    line.points.forEach((point, i) => {
        if (i === 0 || point.position.some((v, axis) => v !== line.points[i - 1].position[axis])) {
            count += 1;
        }
    });
    return count;
}

/**
 * A line as an entry of the pattern request's "seams" or "darts": { points, faces }, with
 * `positions` as its points and null for a point whose face the region does not hold or
 * that was pushed off its face.
 */
function patternLine(points, faceOf, positions) {
    return {
        points: positions.map((p) => [...p]),
        faces: points.map((point, i) => {
            const face = faceOf(point);
            const moved = positions[i].some((value, axis) => value !== point.position[axis]);
            return face >= 0 && !moved ? face : null;
        }),
    };
}

function centroid(vertices, [a, b, c]) {
    const p = vertices[a];
    const q = vertices[b];
    const r = vertices[c];
    return [(p[0] + q[0] + r[0]) / 3, (p[1] + q[1] + r[1]) / 3, (p[2] + q[2] + r[2]) / 3];
}

/** Most grid cells a face locator allocates; larger grids get coarser cells. */
const MAX_CELLS = 1 << 22;

/**
 * (point) → index of the nearest face of `mesh`, or -1 when it has none. Faces sit in the
 * cells of a uniform grid that their bounding boxes touch (flat arrays, cell by cell); a
 * query searches shells of cells outwards until no unsearched cell can hold a nearer face.
 */
function faceLocator(mesh) {
    const faceCount = mesh.faces.length;
    if (faceCount === 0) return () => -1;
    const xyz = new Float64Array(3 * mesh.vertices.length);
    mesh.vertices.forEach((vertex, v) => xyz.set(vertex, 3 * v));
    const corners = new Int32Array(3 * faceCount);
    mesh.faces.forEach((face, f) => corners.set(face, 3 * f));

    const low = [Infinity, Infinity, Infinity];
    const high = [-Infinity, -Infinity, -Infinity];
    let edgeSum = 0;
    for (let f = 0; f < faceCount; f += 1) {
        for (let k = 0; k < 3; k += 1) {
            const p = 3 * corners[3 * f + k];
            const q = 3 * corners[3 * f + ((k + 1) % 3)];
            edgeSum += length(xyz[p] - xyz[q], xyz[p + 1] - xyz[q + 1], xyz[p + 2] - xyz[q + 2]);
            for (let axis = 0; axis < 3; axis += 1) {
                low[axis] = Math.min(low[axis], xyz[p + axis]);
                high[axis] = Math.max(high[axis], xyz[p + axis]);
            }
        }
    }
    const span = Math.hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
    // Cells of about one mean edge hold a few faces each; a degenerate mesh still gets a
    // usable size.
    let cell = Math.max(edgeSum / (3 * faceCount), span * 1e-3, 1e-9);
    let counts;
    for (;;) {
        counts = low.map((l, axis) => Math.floor((high[axis] - l) / cell) + 1);
        if (counts[0] * counts[1] * counts[2] <= MAX_CELLS) break;
        cell *= 2;
    }
    const [nx, ny, nz] = counts;
    const index = (value, axis) =>
        Math.min(counts[axis] - 1, Math.max(0, Math.floor((value - low[axis]) / cell)));

    // Each face's cell range, then the faces of each cell in flat arrays (counting sort).
    const ranges = new Int32Array(6 * faceCount);
    const starts = new Int32Array(nx * ny * nz + 1);
    for (let f = 0; f < faceCount; f += 1) {
        for (let axis = 0; axis < 3; axis += 1) {
            let min = Infinity;
            let max = -Infinity;
            for (let k = 0; k < 3; k += 1) {
                const value = xyz[3 * corners[3 * f + k] + axis];
                min = Math.min(min, value);
                max = Math.max(max, value);
            }
            ranges[6 * f + axis] = index(min, axis);
            ranges[6 * f + 3 + axis] = index(max, axis);
        }
        forCells(ranges, f, nx, ny, (key) => {
            starts[key + 1] += 1;
        });
    }
    for (let key = 0; key < nx * ny * nz; key += 1) starts[key + 1] += starts[key];
    const entries = new Int32Array(starts[nx * ny * nz]);
    const filled = starts.slice(0, nx * ny * nz);
    for (let f = 0; f < faceCount; f += 1) {
        forCells(ranges, f, nx, ny, (key) => {
            entries[filled[key]++] = f;
        });
    }
    const maxRing = Math.max(nx, ny, nz);

    return (point) => {
        const [px, py, pz] = point;
        const ci = index(px, 0);
        const cj = index(py, 1);
        const ck = index(pz, 2);
        // Distance to the grid's box, and from the point to the nearest wall of its own
        // cell (0 outside the grid): no unsearched face is nearer than these allow.
        const outside = Math.hypot(Math.max(low[0] - px, 0, px - high[0]),
            Math.max(low[1] - py, 0, py - high[1]), Math.max(low[2] - pz, 0, pz - high[2]));
        let wall = Infinity;
        for (const [value, c, axis] of [[px, ci, 0], [py, cj, 1], [pz, ck, 2]]) {
            const cellLow = low[axis] + c * cell;
            wall = Math.min(wall, value - cellLow, cellLow + cell - value);
        }
        wall = Math.max(wall, 0);
        let best = -1;
        let bestDistance = Infinity;
        for (let ring = 0; ring <= maxRing; ring += 1) {
            for (let k = Math.max(0, ck - ring); k <= Math.min(nz - 1, ck + ring); k += 1) {
                for (let j = Math.max(0, cj - ring); j <= Math.min(ny - 1, cj + ring); j += 1) {
                    const inner = Math.abs(k - ck) < ring && Math.abs(j - cj) < ring;
                    // Inside the shell only its two end cells along i are new.
                    const step = inner ? 2 * ring : 1;
                    for (let i = ci - ring; i <= ci + ring; i += step) {
                        if (i < 0 || i >= nx) continue;
                        const key = (k * ny + j) * nx + i;
                        for (let e = starts[key]; e < starts[key + 1]; e += 1) {
                            const f = entries[e];
                            const d = pointTriangleDistance(px, py, pz, f, corners, xyz);
                            if (d < bestDistance || (d === bestDistance && f < best)) {
                                bestDistance = d;
                                best = f;
                            }
                        }
                        if (ring === 0) break;
                    }
                }
            }
            if (best >= 0 && bestDistance <= Math.max(outside, ring * cell + wall)) break;
        }
        return best;
    };
}

/** Calls visit(key) for each grid cell of face f's range (nx × ny cells per layer). */
function forCells(ranges, f, nx, ny, visit) {
    const at = 6 * f;
    for (let k = ranges[at + 2]; k <= ranges[at + 5]; k += 1) {
        for (let j = ranges[at + 1]; j <= ranges[at + 4]; j += 1) {
            for (let i = ranges[at]; i <= ranges[at + 3]; i += 1) visit((k * ny + j) * nx + i);
        }
    }
}

/**
 * Euclidean distance from a point to face f (corners: 3 vertex indices per face; xyz: 3
 * coordinates per vertex), by the Voronoi regions of the triangle.
 */
function pointTriangleDistance(px, py, pz, f, corners, xyz) {
    const a = 3 * corners[3 * f];
    const b = 3 * corners[3 * f + 1];
    const c = 3 * corners[3 * f + 2];
    const abx = xyz[b] - xyz[a];
    const aby = xyz[b + 1] - xyz[a + 1];
    const abz = xyz[b + 2] - xyz[a + 2];
    const acx = xyz[c] - xyz[a];
    const acy = xyz[c + 1] - xyz[a + 1];
    const acz = xyz[c + 2] - xyz[a + 2];
    const apx = px - xyz[a];
    const apy = py - xyz[a + 1];
    const apz = pz - xyz[a + 2];
    const d1 = abx * apx + aby * apy + abz * apz;
    const d2 = acx * apx + acy * apy + acz * apz;
    if (d1 <= 0 && d2 <= 0) return length(apx, apy, apz);
    const bpx = px - xyz[b];
    const bpy = py - xyz[b + 1];
    const bpz = pz - xyz[b + 2];
    const d3 = abx * bpx + aby * bpy + abz * bpz;
    const d4 = acx * bpx + acy * bpy + acz * bpz;
    if (d3 >= 0 && d4 <= d3) return length(bpx, bpy, bpz);
    const vc = d1 * d4 - d3 * d2;
    let s;
    let t;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        s = d1 / (d1 - d3);
        t = 0;
    } else {
        const cpx = px - xyz[c];
        const cpy = py - xyz[c + 1];
        const cpz = pz - xyz[c + 2];
        const d5 = abx * cpx + aby * cpy + abz * cpz;
        const d6 = acx * cpx + acy * cpy + acz * cpz;
        if (d6 >= 0 && d5 <= d6) return length(cpx, cpy, cpz);
        const vb = d5 * d2 - d1 * d6;
        const va = d3 * d6 - d5 * d4;
        if (vb <= 0 && d2 >= 0 && d6 <= 0) {
            s = 0;
            t = d2 / (d2 - d6);
        } else if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
            t = (d4 - d3) / (d4 - d3 + (d5 - d6)); // on edge bc: b + t·(c − b)
            s = 1 - t;
        } else {
            const sum = va + vb + vc;
            if (!(Math.abs(sum) > 0)) return length(apx, apy, apz); // a zero-area sliver
            s = vb / sum;
            t = vc / sum;
        }
    }
    // The closest point is a + s·ab + t·ac.
    return length(apx - s * abx - t * acx, apy - s * aby - t * acy, apz - s * abz - t * acz);
}

/** Math.hypot of three numbers without its cost (no overflow care needed at mesh scales). */
function length(x, y, z) {
    return Math.sqrt(x * x + y * y + z * z);
}
