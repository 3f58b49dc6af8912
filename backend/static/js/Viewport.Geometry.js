import * as THREE from 'three';
import { STLLoader } from 'three/addons/loaders/STLLoader.js';
import { toCreasedNormals } from 'three/addons/utils/BufferGeometryUtils.js';

/** Dihedral angle above which an edge stays sharp in the shading (a sewn rim, a brim). */
const CREASE_ANGLE = (35 * Math.PI) / 180;

/**
 * Size the positions are scaled to while normals are computed: the crease pass shares
 * normals between corners that agree to 0.01 units, so the model is blown up (or shrunk)
 * until that is a millionth of its size, whatever unit it was drawn in.
 */
const NORMAL_PASS_DIAGONAL = 1e4;

/**
 * Parses STL bytes (binary or text) into a display geometry: the file's triangle soup in
 * file order, so triangle k on screen is face k of the model, with normals computed from
 * the positions (smooth across gentle edges, sharp across creases) and bounds.
 *
 * Throws when the bytes hold no triangles.
 */
export function geometryFromStl(buffer) {
    const geometry = new STLLoader().parse(buffer);
    const positions = geometry.getAttribute('position');
    if (!positions || positions.count < 3) {
        geometry.dispose();
        throw new Error('The model file holds no triangles');
    }
    geometry.deleteAttribute('normal');
    geometry.computeBoundingBox();
    geometry.computeBoundingSphere();
    geometry.setAttribute('normal', creasedNormals(positions, geometry.boundingBox));
    return geometry;
}

function creasedNormals(positions, box) {
    const diagonal = box.getSize(new THREE.Vector3()).length();
    const scale = diagonal > 0 ? NORMAL_PASS_DIAGONAL / diagonal : 1;
    const centre = box.getCenter(new THREE.Vector3());
    const scaled = new Float32Array(positions.count * 3);
    for (let i = 0; i < positions.count; i++) {
        scaled[3 * i] = (positions.getX(i) - centre.x) * scale;
        scaled[3 * i + 1] = (positions.getY(i) - centre.y) * scale;
        scaled[3 * i + 2] = (positions.getZ(i) - centre.z) * scale;
    }
    const work = new THREE.BufferGeometry();
    work.setAttribute('position', new THREE.BufferAttribute(scaled, 3));
    const normals = toCreasedNormals(work, CREASE_ANGLE).getAttribute('normal');
    work.dispose();
    return normals;
}
