import { lineGeometry } from './Lines.Geometry.js';

/**
 * The unwrap request plan, free of the page: which requests turn a region and its drawn
 * lines into pattern pieces, and how the answers are laid out.
 *
 * Seams split the region: they go through "/api/cut-pattern-mesh", whose answer falls apart
 * into pieces (connected components by shared vertices). Each piece is unwrapped on its
 * own: with its dart as "cut_segments" (mouth first, tip last) when it has one, otherwise
 * as a precut request whose "cut_edges" are the seam edges on its border, so that they come
 * back as cut edges. Without seams the whole region is one piece.
 *
 * Meshes here are { vertices: [[x, y, z], …], faces: [[a, b, c], …] }; lines are the
 * workspace's { id, kind: 'seam' | 'dart', points: [{ position: [x, y, z], face }] }.
 */
export const unwrapPlan = {
    /**
     * The seams that can cut: each as an array of at least two points, its ends pushed
     * out by `reach` (model units) so that a seam ending on the rim crosses it.
     */
    seamPolylines(lines, reach = 0) {
        return lines
            .filter((line) => line.kind === 'seam' && line.points.length >= 2)
            .map((line) => lineGeometry.extendEnds(line.points.map((p) => p.position), reach));
    },

    /** The body of the cut-pattern-mesh request, or null when no seam can cut. */
    cutRequest(region, lines, reach = 0) {
        const seams = unwrapPlan.seamPolylines(lines, reach);
        if (seams.length === 0) return null;
        return { vertices: region.vertices, faces: region.faces, cut_segments: seams };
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
     * The sub-mesh of the listed faces: vertices in ascending order of their index in the
     * mesh, faces in list order, and the cut edges whose ends both lie in it, renumbered.
     * @returns {{ vertices, faces, cutEdges: number[][] }}
     */
    extractPiece(mesh, faceList, cutEdges = []) {
        const used = new Uint8Array(mesh.vertices.length);
        for (const f of faceList) for (const v of mesh.faces[f]) used[v] = 1;
        const local = new Int32Array(mesh.vertices.length).fill(-1);
        const vertices = [];
        used.forEach((flag, v) => {
            if (!flag) return;
            local[v] = vertices.length;
            vertices.push(mesh.vertices[v]);
        });
        const faces = faceList.map((f) => mesh.faces[f].map((v) => local[v]));
        const pieceCutEdges = cutEdges
            .filter(([a, b]) => local[a] >= 0 && local[b] >= 0)
            .map(([a, b]) => [local[a], local[b]]);
        return { vertices, faces, cutEdges: pieceCutEdges };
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
     * Gives each piece at most one dart. A dart belongs to the piece that most of its
     * points lie on (the tip decides a tie). A piece that gets a second dart keeps its
     * first; the others are reported, not sent.
     * @param darts lines of kind 'dart', in drawing order
     * @param pieceOfPoint (position) → piece number or -1
     * @returns {{ dartOfPiece: Map<number, line>, messages: string[] }}
     */
    assignDarts(darts, pieceOfPoint) {
        const dartOfPiece = new Map();
        const messages = [];
        darts.forEach((dart, i) => {
            const name = `Dart ${i + 1}`;
            if (dart.points.length < 2) {
                messages.push(`${name} has only its mouth: add a tip point. It was not sent.`);
                return;
            }
            const votes = new Map();
            for (const point of dart.points) {
                const piece = pieceOfPoint(point.position);
                votes.set(piece, (votes.get(piece) ?? 0) + 1);
            }
            const tipPiece = pieceOfPoint(dart.points[dart.points.length - 1].position);
            let best = tipPiece;
            for (const [piece, count] of votes) {
                if (count > (votes.get(best) ?? 0)) best = piece;
            }
            if (best < 0) {
                messages.push(`${name} lies outside the region's pieces. It was not sent.`);
                return;
            }
            if (dartOfPiece.has(best)) {
                const first = darts.indexOf(dartOfPiece.get(best)) + 1;
                messages.push(`Piece ${best + 1} already has dart ${first}; a piece takes one ` +
                    `dart, so ${name.toLowerCase()} was not sent. Split the piece with a ` +
                    'seam or remove one of the darts.');
                return;
            }
            dartOfPiece.set(best, dart);
        });
        return { dartOfPiece, messages };
    },

    /**
     * The whole plan once the cut answer (or null without seams) is known.
     * @param region { vertices, faces, faceIds }
     * @param cutAnswer the cut-pattern-mesh answer, or null when no seam cuts
     * @param flattening "arap" | "lscm", sent as the request field "flattening"
     * @returns {{ pieces: [{ index, request, region: { vertices, faces }, faceIds:
     *   Int32Array, hasDart, dartId }], modelPieces: (modelFaceCount) → Int32Array,
     *   messages: string[] }}
     */
    plan({ region, lines, cutAnswer = null, flattening = 'arap' }) {
        const mesh = cutAnswer ? { vertices: cutAnswer.vertices, faces: cutAnswer.faces }
            : { vertices: region.vertices, faces: region.faces };
        const faceLists = cutAnswer ? unwrapPlan.splitPieces(mesh)
            : [mesh.faces.map((_, f) => f)];
        const regionFaces = cutAnswer ? unwrapPlan.regionFacesOf(mesh, region) : null;
        const regionFaceOf = (f) => (regionFaces ? regionFaces[f] : f);

        const pieceOfMeshFace = new Int32Array(mesh.faces.length).fill(-1);
        faceLists.forEach((list, piece) => list.forEach((f) => (pieceOfMeshFace[f] = piece)));
        const locate = faceLocator(mesh);
        const pieceOfPoint = (position) => {
            const f = locate(position);
            return f < 0 ? -1 : pieceOfMeshFace[f];
        };
        const darts = lines.filter((line) => line.kind === 'dart');
        const { dartOfPiece, messages } = unwrapPlan.assignDarts(darts, pieceOfPoint);

        const pieces = faceLists.map((faceList, index) => {
            const piece = unwrapPlan.extractPiece(mesh, faceList, cutAnswer?.cutEdges ?? []);
            const dart = dartOfPiece.get(index) ?? null;
            const request = { vertices: piece.vertices, faces: piece.faces, flattening };
            if (dart) {
                request.cut_segments = [dart.points.map((point) => [...point.position])];
            } else if (cutAnswer) {
                request.precut = true;
                request.cut_edges = piece.cutEdges;
            }
            return {
                index,
                request,
                region: { vertices: piece.vertices, faces: piece.faces },
                faceIds: Int32Array.from(faceList, (f) => region.faceIds[regionFaceOf(f)]),
                hasDart: dart !== null,
                dartId: dart?.id ?? null,
            };
        });
        const modelPieces = (modelFaceCount) =>
            unwrapPlan.pieceOfModelFace(modelFaceCount, region, faceLists, regionFaceOf);
        return { pieces, modelPieces, messages };
    },

    /** Bounding box of an unwrap answer's triangles: [minX, minY, maxX, maxY] or null. */
    answerBounds(answer) {
        let minX = Infinity;
        let minY = Infinity;
        let maxX = -Infinity;
        let maxY = -Infinity;
        for (const triangle of answer.triangles ?? []) {
            for (const { x, y } of triangle) {
                minX = Math.min(minX, x);
                minY = Math.min(minY, y);
                maxX = Math.max(maxX, x);
                maxY = Math.max(maxY, y);
            }
        }
        return minX <= maxX ? [minX, minY, maxX, maxY] : null;
    },

    /**
     * Layout offsets [dx, dy] per answer: pieces side by side left to right in order, the
     * first starting at x = 0, each resting on y = 0, `gap` apart. A piece without
     * triangles takes no room.
     */
    layout(answers, gap) {
        let cursor = 0;
        return answers.map((answer) => {
            const bounds = unwrapPlan.answerBounds(answer);
            if (!bounds) return [cursor, 0];
            const [minX, minY, maxX] = bounds;
            const offset = [cursor - minX, 0 - minY];
            cursor += maxX - minX + gap;
            return offset;
        });
    },

    /** The gap between laid-out pieces: 8 % of the region's diagonal, at least 1 unit. */
    layoutGap(region) {
        const low = [Infinity, Infinity, Infinity];
        const high = [-Infinity, -Infinity, -Infinity];
        for (const vertex of region.vertices) {
            for (let axis = 0; axis < 3; axis += 1) {
                low[axis] = Math.min(low[axis], vertex[axis]);
                high[axis] = Math.max(high[axis], vertex[axis]);
            }
        }
        const diagonal = region.vertices.length ? Math.hypot(...high.map((h, i) => h - low[i])) : 0;
        return Math.max(diagonal * 0.08, 1);
    },

    /**
     * A short text that changes whenever the unwrap's inputs change: the region's model
     * faces, the lines and the flattening. Equal inputs (after an undo) give an equal key.
     */
    inputsKey(region, lines, flattening) {
        let hash = 0x811c9dc5;
        const mix = (value) => {
            hash = Math.imul(hash ^ (value & 0xffff), 16777619);
            hash = Math.imul(hash ^ (value >>> 16), 16777619);
        };
        for (const f of region?.faceIds ?? []) mix(f);
        const text = JSON.stringify([flattening, lines.map((line) => [line.kind,
            line.points.map((point) => point.position)])]);
        for (let i = 0; i < text.length; i += 1) mix(text.charCodeAt(i));
        return `${region?.faceIds?.length ?? 0}:${(hash >>> 0).toString(16)}`;
    },
};

function centroid(vertices, [a, b, c]) {
    const p = vertices[a];
    const q = vertices[b];
    const r = vertices[c];
    return [(p[0] + q[0] + r[0]) / 3, (p[1] + q[1] + r[1]) / 3, (p[2] + q[2] + r[2]) / 3];
}

/**
 * (point) → index of the nearest face of `mesh`, or -1 when it has none. Faces sit in the
 * cells of a sparse uniform grid that their bounding boxes touch; a query searches rings
 * of cells outwards until no unsearched cell can hold a nearer face.
 */
function faceLocator(mesh) {
    const { vertices, faces } = mesh;
    if (faces.length === 0) return () => -1;
    const low = [Infinity, Infinity, Infinity];
    const high = [-Infinity, -Infinity, -Infinity];
    let edgeSum = 0;
    for (const face of faces) {
        for (let k = 0; k < 3; k += 1) {
            const p = vertices[face[k]];
            const q = vertices[face[(k + 1) % 3]];
            edgeSum += Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
            for (let axis = 0; axis < 3; axis += 1) {
                low[axis] = Math.min(low[axis], p[axis]);
                high[axis] = Math.max(high[axis], p[axis]);
            }
        }
    }
    const span = Math.hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
    // Cells of about two mean edges hold a handful of faces each; a degenerate mesh still
    // gets a usable size.
    const cell = Math.max((2 * edgeSum) / (3 * faces.length), span * 1e-3, 1e-9);
    const counts = low.map((l, axis) => Math.floor((high[axis] - l) / cell) + 1);
    const clampIndex = (value, axis) =>
        Math.min(counts[axis] - 1, Math.max(0, Math.floor((value - low[axis]) / cell)));
    const key = (i, j, k) => (k * counts[1] + j) * counts[0] + i;
    const cells = new Map();
    faces.forEach((face, f) => {
        const lo = [0, 1, 2].map((axis) =>
            clampIndex(Math.min(...face.map((v) => vertices[v][axis])), axis));
        const hi = [0, 1, 2].map((axis) =>
            clampIndex(Math.max(...face.map((v) => vertices[v][axis])), axis));
        for (let k = lo[2]; k <= hi[2]; k += 1) {
            for (let j = lo[1]; j <= hi[1]; j += 1) {
                for (let i = lo[0]; i <= hi[0]; i += 1) {
                    const id = key(i, j, k);
                    if (!cells.has(id)) cells.set(id, []);
                    cells.get(id).push(f);
                }
            }
        }
    });
    const maxRing = Math.max(...counts);

    return (point) => {
        const centre = [0, 1, 2].map((axis) => clampIndex(point[axis], axis));
        // Distance from the point to the grid's box: rings closer than that are empty.
        const outside = Math.hypot(...[0, 1, 2].map((axis) =>
            Math.max(low[axis] - point[axis], 0, point[axis] - high[axis])));
        let best = -1;
        let bestDistance = Infinity;
        for (let ring = 0; ring <= maxRing; ring += 1) {
            const from = centre.map((c) => Math.max(0, c - ring));
            const to = centre.map((c, axis) => Math.min(counts[axis] - 1, c + ring));
            for (let k = from[2]; k <= to[2]; k += 1) {
                for (let j = from[1]; j <= to[1]; j += 1) {
                    for (let i = from[0]; i <= to[0]; i += 1) {
                        const onShell = Math.max(Math.abs(i - centre[0]),
                            Math.abs(j - centre[1]), Math.abs(k - centre[2])) === ring;
                        if (!onShell) continue;
                        for (const f of cells.get(key(i, j, k)) ?? []) {
                            const d = pointTriangleDistance(point, faces[f], vertices);
                            if (d < bestDistance || (d === bestDistance && f < best)) {
                                bestDistance = d;
                                best = f;
                            }
                        }
                    }
                }
            }
            // A face not seen yet lies wholly in cells more than `ring` cells from the
            // centre cell, so at least ring cells' widths (and the box distance) away.
            if (best >= 0 && bestDistance <= Math.max(outside, ring * cell)) break;
        }
        return best;
    };
}

/** Euclidean distance from a point to a triangle (closest point by Voronoi regions). */
function pointTriangleDistance(p, face, vertices) {
    const a = vertices[face[0]];
    const b = vertices[face[1]];
    const c = vertices[face[2]];
    const sub = (u, v) => [u[0] - v[0], u[1] - v[1], u[2] - v[2]];
    const dot = (u, v) => u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const at = (s, t) => [a[0] + s * ab[0] + t * ac[0], a[1] + s * ab[1] + t * ac[1],
        a[2] + s * ab[2] + t * ac[2]];
    const ab = sub(b, a);
    const ac = sub(c, a);
    const ap = sub(p, a);
    const distanceTo = (q) => Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
    const d1 = dot(ab, ap);
    const d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return distanceTo(a);
    const bp = sub(p, b);
    const d3 = dot(ab, bp);
    const d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return distanceTo(b);
    const vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return distanceTo(at(d1 / (d1 - d3), 0));
    const cp = sub(p, c);
    const d5 = dot(ab, cp);
    const d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return distanceTo(c);
    const vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return distanceTo(at(0, d2 / (d2 - d6)));
    const va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        const w = (d4 - d3) / (d4 - d3 + (d5 - d6));
        return distanceTo([b[0] + w * (c[0] - b[0]), b[1] + w * (c[1] - b[1]),
            b[2] + w * (c[2] - b[2])]);
    }
    const sum = va + vb + vc;
    if (!(Math.abs(sum) > 0)) return distanceTo(a); // degenerate: a sliver of zero area
    return distanceTo(at(vb / sum, vc / sum));
}
