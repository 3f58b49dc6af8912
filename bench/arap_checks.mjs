// End-to-end checks of the "Keep lengths" flattening against the real service, with the
// requests the client would send:
//   1. the dome example unwrapped with "arap", without and with an accepted dart suggestion
//      (one per strategy): the 95th-percentile stretch should fall with the dart;
//   2. the pillow's top split in two by a seam across its middle, each piece unwrapped with
//      "arap": the flat lengths of the mating seam edges of the two pieces should agree.
//
// Run from the repository's root: node bench/arap_checks.mjs [--flattening lscm]
// (GOREWRIGHT_BUILD_DIR picks another build folder, as for the browser tests.)
import fs from 'node:fs';
import path from 'node:path';

import { root, startService } from '../tests/browser/harness.mjs';
import { Stretch } from '../backend/static/js/Stretch.js';
import { unwrapPlan } from '../backend/static/js/UnwrapPlan.js';

const STRATEGIES = ['strain', 'balanced', 'curvature'];
// "--flattening lscm" runs the same checks with the conformal flattening, for comparison.
const flagAt = process.argv.indexOf('--flattening');
const FLATTENING = flagAt > 0 ? process.argv[flagAt + 1] : 'arap';

/** A binary STL as { vertices, faces }, corners merged where their coordinates are equal. */
function readStl(file) {
    const bytes = fs.readFileSync(file);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const count = view.getUint32(80, true);
    const vertices = [];
    const faces = [];
    const indexOf = new Map();
    for (let t = 0; t < count; t++) {
        const at = 84 + 50 * t + 12;
        const face = [];
        for (let corner = 0; corner < 3; corner++) {
            const p = [0, 1, 2].map((axis) => view.getFloat32(at + 12 * corner + 4 * axis, true));
            const key = p.join(',');
            if (!indexOf.has(key)) {
                indexOf.set(key, vertices.length);
                vertices.push(p);
            }
            face.push(indexOf.get(key));
        }
        faces.push(face);
    }
    return { vertices, faces };
}

/** The region of the faces whose centroid passes `keep`, as the workspace builds it. */
function selectRegion(mesh, keep) {
    const faceIds = [];
    mesh.faces.forEach((face, f) => {
        const c = [0, 1, 2].map((axis) =>
            face.reduce((sum, v) => sum + mesh.vertices[v][axis], 0) / 3);
        if (keep(...c)) faceIds.push(f);
    });
    const piece = unwrapPlan.extractPiece(mesh, faceIds);
    return { vertices: piece.vertices, faces: piece.faces, faceIds: Int32Array.from(faceIds) };
}

async function post(baseUrl, route, body) {
    const response = await fetch(`${baseUrl}${route}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${route}: ${response.status} ${answer.detail ?? ''}`);
    return answer;
}

const fixed = (value, digits = 3) => (Number.isFinite(value) ? value.toFixed(digits) : String(value));

function stretchLine(label, answer, sourceArea) {
    const figures = Stretch.ofPiece(answer, { sourceArea });
    const opening = answer.debug?.dartOpening;
    return `${label.padEnd(34)} p50 ${fixed(figures.p50)}  p95 ${fixed(figures.p95)}  ` +
        `max ${fixed(figures.max)}  area ratio ${fixed(figures.areaRatio)}  ` +
        `unmapped ${figures.unmappedCount}/${figures.triangleCount}  ` +
        `flipped ${figures.flippedCount}  algorithm ${answer.algorithm}` +
        (opening ? `  paired edges ${opening.pairedEdgeCount}` : '');
}

async function domeCheck(baseUrl, label, region) {
    const sourceArea = Stretch.meshArea(region);
    const base = { vertices: region.vertices, faces: region.faces, flattening: FLATTENING };
    console.log(`\nDome, ${label}: ${region.faces.length} faces`);
    const plain = await post(baseUrl, '/api/unwrap-pattern', base);
    const plainP95 = Stretch.ofPiece(plain, { sourceArea }).p95;
    console.log(stretchLine(`${FLATTENING}, no dart`, plain, sourceArea));
    for (const strategy of STRATEGIES) {
        let suggestion;
        try {
            suggestion = await post(baseUrl, '/api/suggest-dart', {
                vertices: region.vertices, faces: region.faces, cut_segments: [], strategy });
        } catch (error) {
            console.log(`${FLATTENING}, ${strategy} dart: no suggestion (${error.message})`);
            continue;
        }
        // Accepting a suggestion adds its points as a dart, mouth first.
        const dart = suggestion.points.map(({ point }) => [...point]);
        const answer = await post(baseUrl, '/api/unwrap-pattern', { ...base, cut_segments: [dart] });
        const p95 = Stretch.ofPiece(answer, { sourceArea }).p95;
        console.log(stretchLine(`${FLATTENING}, ${strategy} dart (${dart.length} points)`, answer,
            sourceArea) + `  ${p95 < plainP95 ? 'lower' : 'NOT lower'} p95`);
    }
}

/** Boundary edges of a flat answer as { key: sorted 3-D end keys, length: flat length }. */
function flatBoundaryEdges(answer) {
    const index = Stretch.flatPointIndex(answer.vertexMap);
    const sourceKey = (i) => Array.from(index.sources.subarray(3 * i, 3 * i + 3)).join(',');
    const edges = new Map(); // flat edge (by vertexMap entries) → { count, key, length }
    for (const triangle of answer.triangles) {
        const ids = triangle.map(({ x, y }) => index.find(x, y));
        if (ids.some((i) => i < 0)) continue;
        for (let k = 0; k < 3; k++) {
            const a = ids[k];
            const b = ids[(k + 1) % 3];
            const flatKey = a < b ? `${a}:${b}` : `${b}:${a}`;
            const entry = edges.get(flatKey);
            if (entry) {
                entry.count += 1;
                continue;
            }
            const pa = triangle[k];
            const pb = triangle[(k + 1) % 3];
            const ends = [sourceKey(a), sourceKey(b)].sort();
            edges.set(flatKey, { count: 1, key: ends.join('|'),
                length: Math.hypot(pb.x - pa.x, pb.y - pa.y),
                sourceLength: Math.hypot(...[0, 1, 2].map((axis) =>
                    index.sources[3 * a + axis] - index.sources[3 * b + axis])) });
        }
    }
    return [...edges.values()].filter((edge) => edge.count === 1);
}

async function pillowCheck(baseUrl, mesh, label, onSeam) {
    const region = selectRegion(mesh, (x, y, z) => z > 0.5);
    const seam = region.vertices.filter(onSeam).sort((p, q) => p[1] - q[1]);
    const lines = [{ id: 'seam', kind: 'seam', points: seam.map((position) => ({ position, face: -1 })) }];
    const reach = unwrapPlan.layoutGap(region) * 0.1;
    const cutAnswer = await post(baseUrl, '/api/cut-pattern-mesh',
        unwrapPlan.cutRequest(region, lines, reach));
    const { pieces } = unwrapPlan.plan({ region, lines, cutAnswer, flattening: FLATTENING });
    console.log(`\nPillow top, ${label}: ${region.faces.length} faces, seam of ${seam.length} points, ` +
        `${pieces.length} pieces`);
    const answers = [];
    for (const piece of pieces) {
        const answer = await post(baseUrl, '/api/unwrap-pattern', piece.request);
        answers.push(answer);
        console.log(stretchLine(`piece ${piece.index + 1} (${piece.region.faces.length} faces)`,
            answer, Stretch.meshArea(piece.region)));
    }
    if (answers.length !== 2) {
        console.log('expected two pieces: no seam comparison');
        return;
    }
    const [first, second] = answers.map(flatBoundaryEdges);
    const secondByKey = new Map(second.map((edge) => [edge.key, edge]));
    let lengthFirst = 0;
    let lengthSecond = 0;
    let length3d = 0;
    let worstEdge = 0;
    let mating = 0;
    for (const edge of first) {
        const other = secondByKey.get(edge.key);
        if (!other) continue;
        mating += 1;
        lengthFirst += edge.length;
        lengthSecond += other.length;
        length3d += edge.sourceLength;
        worstEdge = Math.max(worstEdge, Math.abs(edge.length - other.length) /
            Math.max(edge.length, other.length));
    }
    const difference = Math.abs(lengthFirst - lengthSecond) / Math.max(lengthFirst, lengthSecond);
    console.log(`mating seam edges ${mating}: 3-D length ${fixed(length3d, 2)}, flat ` +
        `${fixed(lengthFirst, 2)} and ${fixed(lengthSecond, 2)}, totals differ by ` +
        `${fixed(100 * difference, 3)} % (${difference < 0.01 ? 'within' : 'NOT within'} 1 %), ` +
        `largest single-edge difference ${fixed(100 * worstEdge, 2)} %`);
}

// Output piped into head must not leave the service running: a closed pipe is ignored.
process.stdout.on('error', () => {});
const service = await startService();
try {
    const dome = readStl(path.join(root, 'examples/dome.stl'));
    await domeCheck(service.baseUrl, 'whole model (open at its rim)', selectRegion(dome, () => true));
    await domeCheck(service.baseUrl, 'z > 20', selectRegion(dome, (x, y, z) => z > 20));
    const pillow = readStl(path.join(root, 'examples/pillow.stl'));
    // Seams from rim to rim along grid lines of the top: through the middle (two mirror
    // halves) and a quarter of the width in (a narrow and a wide piece).
    await pillowCheck(service.baseUrl, pillow, 'seam at x = 0', ([x]) => x === 0);
    await pillowCheck(service.baseUrl, pillow, 'seam near x = -40',
        ([x]) => x > -40.05 && x < -39.3);
} finally {
    await service.stop();
}
