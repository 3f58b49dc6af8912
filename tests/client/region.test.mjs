// Region extraction and the topology it stands on: welded vertices, neighbours across
// edges, rim counts, one-ring grow and shrink, and the patch up to creases.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { region as regions } from '../../backend/static/js/Region.js';
import { buildTopology } from '../../backend/static/js/Topology.js';

/** Triangle soup of quads given by their corner points (two faces per quad). */
function soup(quads) {
    const values = [];
    for (const [a, b, c, d] of quads) values.push(...a, ...b, ...c, ...a, ...c, ...d);
    return new Float32Array(values);
}

/** n × n unit squares in the plane z = 0; quad (i, j) is faces 2(jn + i) and +1. */
function grid(n, lift = () => 0) {
    const point = (i, j) => [i, j, lift(i, j)];
    const quads = [];
    for (let j = 0; j < n; j++) {
        for (let i = 0; i < n; i++) {
            quads.push([point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)]);
        }
    }
    return soup(quads);
}

/** An open cylinder: `around` quads round, `rows` high. */
function tube(around, rows) {
    const point = (i, j) => {
        const angle = (2 * Math.PI * (i % around)) / around;
        return [Math.cos(angle), Math.sin(angle), j];
    };
    const quads = [];
    for (let j = 0; j < rows; j++) {
        for (let i = 0; i < around; i++) {
            quads.push([point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)]);
        }
    }
    return soup(quads);
}

const all = (positions) => new Uint8Array(positions.length / 9).fill(1);

function selectQuads(n, cells) {
    const selection = new Uint8Array(2 * n * n);
    for (const [i, j] of cells) selection[2 * (j * n + i)] = selection[2 * (j * n + i) + 1] = 1;
    return selection;
}

describe('topology', () => {
    it('welds equal corners and pairs faces across shared edges', () => {
        const positions = grid(3);
        const topology = buildTopology(positions);
        assert.equal(topology.vertexCount, 16);
        const { faceNeighbours } = topology;
        let rimEdges = 0;
        for (let h = 0; h < faceNeighbours.length; h++) {
            const across = faceNeighbours[h];
            if (across < 0) {
                rimEdges += 1;
                continue;
            }
            const face = Math.floor(h / 3);
            assert.ok([0, 1, 2].some((k) => faceNeighbours[3 * across + k] === face),
                `edge ${h} is not paired back`);
        }
        assert.equal(rimEdges, 12);
    });

    it('welds -0 with 0 and treats an edge of three faces as a rim', () => {
        const positions = new Float32Array([
            -0, 0, 0, 1, 0, 0, 0, 1, 0,
            0, -0, 0, 0, 1, 0, 0, 0, 1, // shares the edge (0,0,0)-(0,1,0)
            0, 0, 0, 0, 1, 0, -1, 0, 0, // a third face on that edge
        ]);
        const topology = buildTopology(positions);
        assert.equal(topology.vertexCount, 5);
        assert.equal(topology.vertexOfCorner[0], topology.vertexOfCorner[3]);
        assert.deepEqual([...topology.faceNeighbours].filter((n) => n >= 0), []);
    });
});

const { connectedPatch, countParts, countRims, growRing, shrinkRing } = regions;
const extractRegion = regions.extract;
const regionFigures = regions.figures;

describe('region', () => {
    it('extracts the selected faces with welded vertices, area and model face ids', () => {
        const positions = grid(3);
        const selection = selectQuads(3, [[0, 0], [1, 0]]);
        const region = extractRegion(positions, selection);
        assert.deepEqual([...region.faceIds], [0, 1, 2, 3]);
        assert.equal(region.vertices.length, 6);
        assert.equal(region.faces.length, 4);
        assert.equal(region.rims, 1);
        assert.ok(Math.abs(region.area - 2) < 1e-9);
        for (const [f, face] of region.faces.entries()) {
            const model = region.faceIds[f];
            face.forEach((v, k) => assert.deepEqual(region.vertices[v],
                [...positions.slice(9 * model + 3 * k, 9 * model + 3 * k + 3)]));
        }
        assert.deepEqual(regionFigures(positions, selection, buildTopology(positions)),
            { faces: 4, area: region.area, rims: 1, parts: 1 });
    });

    it('counts rims and parts: a disc, a tube, a disc with a hole, two discs, nothing', () => {
        const cases = [
            ['disc', grid(4), all(grid(4)), 1, 1],
            ['tube', tube(8, 3), all(tube(8, 3)), 2, 1],
            ['hole', grid(4), (() => {
                const s = all(grid(4));
                for (const [i, j] of [[1, 1], [2, 1]]) s[2 * (4 * j + i)] = s[2 * (4 * j + i) + 1] = 0;
                return s;
            })(), 2, 1],
            ['two discs', grid(4), selectQuads(4, [[0, 0], [2, 2]]), 2, 2],
            ['empty', grid(2), new Uint8Array(8), 0, 0],
        ];
        for (const [name, positions, selection, rims, parts] of cases) {
            const topology = buildTopology(positions);
            assert.equal(countRims(selection, topology), rims, `${name}: rims`);
            assert.equal(countParts(selection, topology), parts, `${name}: parts`);
        }
    });

    it('grows by the faces touching the region and shrinks by those touching the rest', () => {
        const positions = grid(5);
        const topology = buildTopology(positions);
        const centre = selectQuads(5, [[2, 2]]);
        const grown = growRing(centre, topology);
        // Edge neighbours join whole, corner neighbours with the triangle at that corner.
        assert.equal(grown.length, 14);
        const ring = centre.slice();
        for (const f of grown) ring[f] = 1;
        assert.deepEqual([...shrinkRing(ring, topology)].sort((a, b) => a - b),
            [...grown].sort((a, b) => a - b));
        // Growing a region fills a one-quad hole, which leaves one rim.
        const holed = all(positions);
        holed[2 * 12] = holed[2 * 12 + 1] = 0;
        const filled = holed.slice();
        for (const f of growRing(holed, topology)) filled[f] = 1;
        assert.equal(countRims(filled, topology), 1);
        // The whole mesh has nothing outside it to shrink from.
        assert.equal(shrinkRing(all(positions), topology).length, 0);
    });

    it('takes the patch up to a crease', () => {
        // Columns 0-1 flat, 2-3 folded up at 90°: a crease along x = 2.
        const positions = grid(4);
        for (let c = 0; c < positions.length; c += 3) {
            if (positions[c] > 2) {
                positions[c + 2] = positions[c] - 2;
                positions[c] = 2;
            }
        }
        const topology = buildTopology(positions);
        const patch = connectedPatch(0, positions, topology);
        assert.equal(patch.length, 16);
        for (const f of patch) assert.ok(positions[9 * f] <= 2 && positions[9 * f + 3] <= 2);
        assert.equal(connectedPatch(0, positions, topology, Math.PI).length, 32);
    });
});
