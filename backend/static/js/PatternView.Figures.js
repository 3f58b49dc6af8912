import { Stretch } from './Stretch.js';

const cache = new WeakMap(); // pattern.pieces array -> figures

/**
 * What the pattern view and the pieces table show of a pattern, worked out once per
 * pattern (cached on its pieces array):
 *
 * {
 *   pieces: [{
 *     number: 1, 2, … in pattern order,
 *     stretch: Stretch.ofPiece figures,
 *     triangles: Float64Array(6 per triangle), flat corners moved by the piece's offset,
 *     edges: { rim, seam, dart }: Float64Array(4 per edge) each,
 *     darts: [{ mouthA, tip, mouthB: [x, y], legLengths: [along A, along B] }],
 *     bounds: { minX, minY, maxX, maxY } with the offset, or null,
 *   }],
 *   bounds: of every piece, or null,
 * }
 *
 * Edge kinds: cut edges are dart legs on a piece unwrapped with a dart and seams elsewhere
 * (a precut piece gets its seam edges back as cut edges). Any other outline edge is a seam
 * when the same 3-D edge (by the exact 3-D positions of its ends) is on the outline more
 * than once in the pattern, i.e. on two pieces or twice on one, and a rim otherwise. Each
 * chain of dart legs with two loose ends makes one dart: its mouth points are the ends and
 * its tip the chain point farthest from the line between them. Near a tip the flattening can
 * push a bank off the dart's wedge, so a few outline edges there are not cut edges: chains
 * whose loose ends a walk of at most 4 outline edges joins, no longer than a tenth of the
 * shorter chain, are one dart, the walked edges included.
 */
export function patternFigures(pattern) {
    const pieces = pattern?.pieces ?? [];
    let figures = cache.get(pieces);
    if (!figures) {
        figures = computeFigures(pieces);
        cache.set(pieces, figures);
    }
    return figures;
}

function computeFigures(pieces) {
    const prepared = pieces.map((piece) => {
        const answer = piece.answer ?? {};
        const index = Stretch.flatPointIndex(answer.vertexMap ?? []);
        const cutKeys = new Set((answer.cutEdges ?? []).map(edgeKey));
        const outline = (answer.edges ?? []).filter((edge) => !cutKeys.has(edgeKey(edge)));
        return { piece, answer, index, outline };
    });

    // How often each 3-D edge is on an outline, over the whole pattern.
    const sourceEdgeCount = new Map();
    for (const { answer, index } of prepared) {
        for (const edge of answer.edges ?? []) {
            const k = sourceEdgeKey(edge, index);
            if (k !== null) sourceEdgeCount.set(k, (sourceEdgeCount.get(k) ?? 0) + 1);
        }
    }

    let bounds = null;
    const figures = prepared.map(({ piece, answer, index, outline }, position) => {
        const [dx, dy] = offsetOf(piece);
        const sourceArea = piece.region ? Stretch.meshArea(piece.region) : undefined;
        const stretch = Stretch.ofPiece(answer, { sourceArea, index });

        const rim = [];
        const seam = [];
        for (const edge of outline) {
            const k = sourceEdgeKey(edge, index);
            const shared = k !== null && sourceEdgeCount.get(k) > 1;
            pushEdge(shared ? seam : rim, edge, dx, dy);
        }
        const cuts = answer.cutEdges ?? [];
        const dart = [];
        for (const edge of cuts) pushEdge(piece.hasDart ? dart : seam, edge, dx, dy);

        const pieceBounds = stretch.bounds && {
            minX: stretch.bounds.minX + dx,
            minY: stretch.bounds.minY + dy,
            maxX: stretch.bounds.maxX + dx,
            maxY: stretch.bounds.maxY + dy,
        };
        if (pieceBounds) bounds = union(bounds, pieceBounds);
        return {
            number: position + 1,
            stretch,
            triangles: flatTriangles(answer.triangles ?? [], dx, dy),
            edges: {
                rim: Float64Array.from(rim),
                seam: Float64Array.from(seam),
                dart: Float64Array.from(dart),
            },
            darts: piece.hasDart ? dartsOf(cuts, outline, dx, dy) : [],
            bounds: pieceBounds,
        };
    });
    return { pieces: figures, bounds };
}

function offsetOf(piece) {
    const [dx = 0, dy = 0] = piece.offset ?? [];
    return [Number.isFinite(dx) ? dx : 0, Number.isFinite(dy) ? dy : 0];
}

function pointKey(point) {
    return `${point.x},${point.y}`;
}

function edgeKey(edge) {
    const a = pointKey(edge.from);
    const b = pointKey(edge.to);
    return a < b ? `${a}|${b}` : `${b}|${a}`;
}

/** The key of an edge by the exact 3-D positions of its ends, or null when one is unknown. */
function sourceEdgeKey(edge, index) {
    const a = index.find(edge.from.x, edge.from.y);
    const b = index.find(edge.to.x, edge.to.y);
    if (a < 0 || b < 0) return null;
    const ka = index.sources.subarray(3 * a, 3 * a + 3).join(',');
    const kb = index.sources.subarray(3 * b, 3 * b + 3).join(',');
    return ka < kb ? `${ka}|${kb}` : `${kb}|${ka}`;
}

function pushEdge(list, edge, dx, dy) {
    list.push(edge.from.x + dx, edge.from.y + dy, edge.to.x + dx, edge.to.y + dy);
}

function flatTriangles(triangles, dx, dy) {
    const out = new Float64Array(triangles.length * 6);
    let i = 0;
    for (const triangle of triangles) {
        for (const point of triangle) {
            out[i++] = point.x + dx;
            out[i++] = point.y + dy;
        }
    }
    return out;
}

function union(a, b) {
    if (!a) return { ...b };
    return {
        minX: Math.min(a.minX, b.minX),
        minY: Math.min(a.minY, b.minY),
        maxX: Math.max(a.maxX, b.maxX),
        maxY: Math.max(a.maxY, b.maxY),
    };
}

const gapMaxEdges = 4;
const gapFraction = 0.1;

/**
 * Dart notches from a piece's dart legs (its cut edges) and its other outline edges: one per
 * chain of legs with two loose ends, after joining chains a short gap near the tip parts.
 */
function dartsOf(cutEdges, outlineEdges, dx, dy) {
    const points = new Map(); // key -> [x, y]
    const links = new Map(); // key -> [neighbour keys]
    const link = (from, to) => {
        if (!links.has(from)) links.set(from, []);
        links.get(from).push(to);
    };
    for (const edge of cutEdges) {
        const a = pointKey(edge.from);
        const b = pointKey(edge.to);
        if (a === b) continue;
        points.set(a, [edge.from.x + dx, edge.from.y + dy]);
        points.set(b, [edge.to.x + dx, edge.to.y + dy]);
        link(a, b);
        link(b, a);
    }

    joinNearEnds(points, links);

    const chains = [];
    const visited = new Set();
    for (const [start, neighbours] of links) {
        if (neighbours.length !== 1 || visited.has(start)) continue;
        const chain = [start];
        visited.add(start);
        let previous = null;
        let current = start;
        for (;;) {
            const next = links.get(current).find((k) => k !== previous && !visited.has(k));
            if (next === undefined) break;
            chain.push(next);
            visited.add(next);
            previous = current;
            current = next;
            if (links.get(current).length !== 2) break; // a loose end or a fork ends the chain
        }
        chains.push(chain);
    }
    for (const edge of outlineEdges) {
        const a = pointKey(edge.from);
        const b = pointKey(edge.to);
        if (a === b) continue;
        if (!points.has(a)) points.set(a, [edge.from.x + dx, edge.from.y + dy]);
        if (!points.has(b)) points.set(b, [edge.to.x + dx, edge.to.y + dy]);
    }
    bridgeTipGaps(chains, outlineEdges, points);
    // A single edge has no tip.
    return chains
        .filter((chain) => chain.length >= 3)
        .map((chain) => notchOf(chain.map((k) => points.get(k))));
}

/**
 * Joins chains (lists of point keys) whose loose ends a short walk along the other outline
 * edges links, the walk's points included, until no more join; the chain met first keeps its
 * place and its direction.
 */
function bridgeTipGaps(chains, outlineEdges, points) {
    const outline = new Map(); // key -> [neighbour keys]
    const add = (from, to) => {
        if (!outline.has(from)) outline.set(from, []);
        outline.get(from).push(to);
    };
    for (const edge of outlineEdges) {
        const a = pointKey(edge.from);
        const b = pointKey(edge.to);
        if (a === b) continue;
        add(a, b);
        add(b, a);
    }
    const legPoints = new Set(chains.flat());
    const lengthOf = (keys) => pathLength(keys.map((k) => points.get(k)), 0, keys.length - 1);

    for (let joined = true; joined;) {
        joined = false;
        const chainOfEnd = new Map();
        chains.forEach((chain, c) => {
            for (const end of [chain[0], chain[chain.length - 1]]) {
                if (!chainOfEnd.has(end)) chainOfEnd.set(end, c);
            }
        });
        for (let c = 0; c < chains.length && !joined; c++) {
            for (let side = 0; side < 2 && !joined; side++) {
                const chain = chains[c];
                const end = side === 0 ? chain[chain.length - 1] : chain[0];
                const walk = gapWalk(end, c, outline, chainOfEnd, legPoints);
                if (walk.length === 0) continue;
                const other = chainOfEnd.get(walk[walk.length - 1]);
                const next = [...chains[other]];
                if (next[0] !== walk[walk.length - 1]) next.reverse(); // to start at the arrival
                const gap = lengthOf([end, ...walk]);
                if (gap > gapFraction * Math.min(lengthOf(chain), lengthOf(next))) continue;
                const between = walk.slice(0, -1);
                chains[c] = side === 0
                    ? [...chain, ...between, ...next] // this chain, the walk, the other
                    : [...next.reverse(), ...between.reverse(), ...chain];
                chains.splice(other, 1);
                joined = true;
            }
        }
    }
}

/**
 * The outline walk from the loose end `from` of chain `chain`, away from it, to the loose end
 * of another chain: the point keys after `from` up to that end, or [] when no walk of at most
 * `gapMaxEdges` edges gets there.
 */
function gapWalk(from, chain, outline, chainOfEnd, legPoints) {
    for (const first of outline.get(from) ?? []) {
        const walk = [first];
        let previous = from;
        for (let step = 1; step <= gapMaxEdges; step++) {
            const k = walk[walk.length - 1];
            if (legPoints.has(k)) {
                const end = chainOfEnd.get(k);
                if (end !== undefined && end !== chain) return walk;
                break; // back on a leg, but not at another chain's loose end
            }
            const next = outline.get(k);
            if (step === gapMaxEdges || next === undefined || next.length !== 2) break;
            const ahead = next[0] === previous ? next[1] : next[0];
            previous = k;
            walk.push(ahead);
        }
    }
    return [];
}

/**
 * Clipping can leave the two ends of adjacent leg edges a rounding error apart, which would
 * break a leg into chains. Loose ends closer than a millionth of the legs' span are joined.
 */
function joinNearEnds(points, links) {
    const ends = [...links].filter(([, neighbours]) => neighbours.length === 1).map(([k]) => k);
    if (ends.length <= 2) return;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (const [x, y] of points.values()) {
        minX = Math.min(minX, x);
        minY = Math.min(minY, y);
        maxX = Math.max(maxX, x);
        maxY = Math.max(maxY, y);
    }
    const tolerance = Math.max(Math.hypot(maxX - minX, maxY - minY) * 1e-6, 1e-12);
    const joined = new Set();
    for (let i = 0; i < ends.length; i++) {
        if (joined.has(ends[i])) continue;
        const [xi, yi] = points.get(ends[i]);
        for (let j = i + 1; j < ends.length; j++) {
            if (joined.has(ends[j])) continue;
            const [xj, yj] = points.get(ends[j]);
            if (Math.hypot(xj - xi, yj - yi) > tolerance) continue;
            // Keep the first end; its neighbour list takes over the second's link.
            const other = links.get(ends[j])[0];
            links.get(ends[i]).push(other);
            const back = links.get(other);
            back[back.indexOf(ends[j])] = ends[i];
            links.delete(ends[j]);
            points.delete(ends[j]);
            joined.add(ends[i]).add(ends[j]);
            break;
        }
    }
}

function notchOf(path) {
    const mouthA = path[0];
    const mouthB = path[path.length - 1];
    const ax = mouthB[0] - mouthA[0];
    const ay = mouthB[1] - mouthA[1];
    const span = Math.hypot(ax, ay);
    let tipIndex = 1;
    let farthest = -1;
    for (let i = 1; i < path.length - 1; i++) {
        const px = path[i][0] - mouthA[0];
        const py = path[i][1] - mouthA[1];
        // Distance from the mouth line, or from mouth A when both ends meet.
        const distance = span > 0 ? Math.abs(ax * py - ay * px) / span : Math.hypot(px, py);
        if (distance > farthest) {
            farthest = distance;
            tipIndex = i;
        }
    }
    return {
        mouthA,
        tip: path[tipIndex],
        mouthB,
        legLengths: [pathLength(path, 0, tipIndex), pathLength(path, tipIndex, path.length - 1)],
    };
}

function pathLength(path, from, to) {
    let length = 0;
    for (let i = from; i < to; i++) {
        length += Math.hypot(path[i + 1][0] - path[i][0], path[i + 1][1] - path[i][1]);
    }
    return length;
}
