import * as THREE from 'three';
import { Line2 } from 'three/addons/lines/Line2.js';
import { LineGeometry } from 'three/addons/lines/LineGeometry.js';
import { LineMaterial } from 'three/addons/lines/LineMaterial.js';

/**
 * A polyline drawn `width` CSS pixels wide whatever the zoom (three's Line2), solid or
 * dashed (dash and gap in model units). Hidden-part passes turn depthTest off; a halo
 * under another line turns depthWrite off so the line on top is not hidden by it.
 * @param points THREE.Vector3[] (two or more)
 * @returns {Line2} to add to an overlay; dispose its geometry and material when done
 */
export function strokeLine(points, { colour, width, opacity = 1, depthTest = true,
    depthWrite = true, dash = 0 } = {}) {
    const geometry = new LineGeometry();
    geometry.setPositions(points.flatMap((point) => [point.x, point.y, point.z]));
    const material = new LineMaterial({
        color: new THREE.Color(colour), linewidth: width, worldUnits: false,
        transparent: opacity < 1, opacity, depthTest, depthWrite, dashed: dash > 0,
        dashSize: dash, gapSize: dash * 0.8,
    });
    const line = new Line2(geometry, material);
    if (dash > 0) line.computeLineDistances();
    return line;
}
