/**
 * Binary STL files built in the page: an 80-byte header, the triangle count and 50 bytes per
 * triangle (normal, three corners, a zero attribute word), little-endian 32-bit floats.
 * Positions come as the workspace keeps them: 9 floats per face, in model units.
 */

const HEADER_BYTES = 80;
const FACE_BYTES = 50;

/**
 * The STL bytes of the faces of `positions` (Float32Array or array, 9 per face) whose ids are
 * listed in `faces` (any iterable of face ids, in the order they are written), or of every
 * face when `faces` is omitted. Each normal is the unit normal of the corners' winding; a
 * degenerate face gets (0, 0, 0). `header` is written as ASCII, cut to 80 bytes; it never
 * starts with "solid", so no reader takes the file for a text STL.
 */
export function binaryStl(positions, faces = null, header = 'Gorewright binary STL') {
    const ids = faces === null
        ? Array.from({ length: Math.floor(positions.length / 9) }, (_, f) => f)
        : Array.from(faces);
    const buffer = new ArrayBuffer(HEADER_BYTES + 4 + FACE_BYTES * ids.length);
    const view = new DataView(buffer);
    let text = String(header).replace(/[^\x20-\x7e]/g, '?');
    if (/^solid/i.test(text)) text = `STL ${text}`;
    for (let i = 0; i < Math.min(text.length, HEADER_BYTES); i++) {
        view.setUint8(i, text.charCodeAt(i));
    }
    view.setUint32(HEADER_BYTES, ids.length, true);
    let offset = HEADER_BYTES + 4;
    for (const face of ids) {
        const p = positions;
        const o = 9 * face;
        const ux = p[o + 3] - p[o], uy = p[o + 4] - p[o + 1], uz = p[o + 5] - p[o + 2];
        const vx = p[o + 6] - p[o], vy = p[o + 7] - p[o + 1], vz = p[o + 8] - p[o + 2];
        let nx = uy * vz - uz * vy;
        let ny = uz * vx - ux * vz;
        let nz = ux * vy - uy * vx;
        const length = Math.hypot(nx, ny, nz);
        if (length > 0 && Number.isFinite(length)) {
            nx /= length;
            ny /= length;
            nz /= length;
        } else {
            nx = 0;
            ny = 0;
            nz = 0;
        }
        for (const value of [nx, ny, nz]) {
            view.setFloat32(offset, value, true);
            offset += 4;
        }
        for (let k = 0; k < 9; k++) {
            view.setFloat32(offset, p[o + k], true);
            offset += 4;
        }
        view.setUint16(offset, 0, true);
        offset += 2;
    }
    return new Uint8Array(buffer);
}

/** Standard base64 (with "=" padding, no line breaks) of a byte array. */
export function toBase64(bytes) {
    let text = '';
    const chunk = 0x8000; // String.fromCharCode takes a bounded number of arguments
    for (let i = 0; i < bytes.length; i += chunk) {
        text += String.fromCharCode(...bytes.subarray(i, i + chunk));
    }
    return btoa(text);
}

/**
 * A file name for an export: `name` without its last extension and without characters that
 * file systems refuse, followed by `suffix` and ".stl"; "model" when nothing is left.
 */
export function stlFileName(name, suffix = '') {
    const stem = String(name ?? '').replace(/\.[^./\\]*$/, '')
        .replace(/[\\/:*?"<>|\x00-\x1f]/g, '_').trim();
    return `${stem || 'model'}${suffix}.stl`;
}
