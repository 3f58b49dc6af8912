// The spherical cap the client benchmarks load: radius 100 mm, up to 70° from the pole,
// `rings` rings of `segments` quads each (a fan at the pole), written as a binary STL by the
// client's own writer.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { binaryStl } from '../backend/static/js/export/StlWriter.js';

export function writeCapStl({ rings, segments, header, folderPrefix }) {
    const radius = 100;
    const maxPolar = (70 * Math.PI) / 180;
    const faceCount = segments + 2 * segments * (rings - 1);
    const positions = new Float32Array(9 * faceCount);
    const point = (r, s) => {
        if (r === 0) return [0, 0, radius];
        const polar = (maxPolar * r) / rings;
        const azimuth = (2 * Math.PI * s) / segments;
        return [radius * Math.sin(polar) * Math.cos(azimuth),
            radius * Math.sin(polar) * Math.sin(azimuth), radius * Math.cos(polar)];
    };
    let face = 0;
    const put = (...corners) => {
        positions.set(corners.flat(), 9 * face++);
    };
    for (let s = 0; s < segments; s++) put(point(0, 0), point(1, s), point(1, s + 1));
    for (let r = 1; r < rings; r++) {
        for (let s = 0; s < segments; s++) {
            put(point(r, s), point(r + 1, s), point(r + 1, s + 1));
            put(point(r, s), point(r + 1, s + 1), point(r, s + 1));
        }
    }
    const stlPath = path.join(fs.mkdtempSync(path.join(os.tmpdir(), folderPrefix)), 'cap.stl');
    fs.writeFileSync(stlPath, new Uint8Array(binaryStl(positions, null, header)));
    return { stlPath, faceCount };
}
