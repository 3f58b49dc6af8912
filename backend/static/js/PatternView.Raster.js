/**
 * Fills flat triangles into an RGBA pixel buffer, each in its own colour. A canvas path of
 * some hundred thousand triangles takes seconds to fill; this takes a fraction of that, so
 * large pieces stay quick to draw.
 *
 * `pixels` is a Uint32Array over the image's bytes (one RGBA pixel each, as the platform's
 * byte order packs it; see packColour), `width` × `height` pixels. `coordinates` holds 6
 * numbers per triangle; `colours` one packed colour per triangle, 0 to leave it out. The
 * map to pixels is x' = scale · x + offsetX, y' = −scale · y + offsetY. A pixel takes the
 * colour of a triangle that contains its centre (either winding); a triangle that contains
 * no pixel centre, smaller than a pixel, colours the pixel under its centroid, so a finely
 * meshed piece shows no holes.
 */
export function rasterizeTriangles(pixels, width, height, coordinates, colours,
    { scale, offsetX, offsetY }) {
    const count = colours.length;
    for (let t = 0; t < count; t++) {
        const colour = colours[t];
        if (colour === 0) continue;
        const i = 6 * t;
        const ax = coordinates[i] * scale + offsetX;
        const ay = offsetY - coordinates[i + 1] * scale;
        const bx = coordinates[i + 2] * scale + offsetX;
        const by = offsetY - coordinates[i + 3] * scale;
        const cx = coordinates[i + 4] * scale + offsetX;
        const cy = offsetY - coordinates[i + 5] * scale;

        const x0 = Math.max(0, Math.ceil(Math.min(ax, bx, cx) - 0.5));
        const x1 = Math.min(width - 1, Math.floor(Math.max(ax, bx, cx) - 0.5));
        const y0 = Math.max(0, Math.ceil(Math.min(ay, by, cy) - 0.5));
        const y1 = Math.min(height - 1, Math.floor(Math.max(ay, by, cy) - 0.5));

        const area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        let filled = false;
        if (area !== 0 && x0 <= x1 && y0 <= y1) {
            const sign = area > 0 ? 1 : -1;
            for (let y = y0; y <= y1; y++) {
                const py = y + 0.5;
                const row = y * width;
                for (let x = x0; x <= x1; x++) {
                    const px = x + 0.5;
                    const w0 = sign * ((bx - ax) * (py - ay) - (by - ay) * (px - ax));
                    const w1 = sign * ((cx - bx) * (py - by) - (cy - by) * (px - bx));
                    const w2 = sign * ((ax - cx) * (py - cy) - (ay - cy) * (px - cx));
                    if (w0 >= 0 && w1 >= 0 && w2 >= 0) {
                        pixels[row + x] = colour;
                        filled = true;
                    }
                }
            }
        }
        if (!filled) {
            const x = Math.floor((ax + bx + cx) / 3);
            const y = Math.floor((ay + by + cy) / 3);
            if (x >= 0 && x < width && y >= 0 && y < height) pixels[y * width + x] = colour;
        }
    }
}

const littleEndian = new Uint8Array(Uint32Array.of(1).buffer)[0] === 1;

/** '#rrggbb' packed as one opaque pixel of a Uint32Array over RGBA bytes. */
export function packColour(hex) {
    const r = parseInt(hex.slice(1, 3), 16);
    const g = parseInt(hex.slice(3, 5), 16);
    const b = parseInt(hex.slice(5, 7), 16);
    const packed = littleEndian
        ? ((255 << 24) | (b << 16) | (g << 8) | r)
        : ((r << 24) | (g << 16) | (b << 8) | 255);
    return packed >>> 0;
}
