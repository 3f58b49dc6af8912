/**
 * Segments as they show on the screen, free of the page: a uniform grid of cells over the
 * canvas, so the segments near a pointer are found without looking at the others, and
 * the point of the 3-D segment that shows at a point of its projection.
 *
 * A projected segment is { a: [x, y, w], b: [x, y, w] }: canvas pixels (y down) and the
 * clip-space w of each end (its depth for a perspective camera, 1 for an orthographic one).
 */
export class ScreenIndex {
    #segments;
    #cellSize;
    #cells = new Map(); // cell key → indices of the segments whose box reaches into it

    /**
     * @param segments projected segments; ends with w ≤ 0 lie behind the camera and are left out
     * @param width, height the canvas in pixels: boxes are clipped to it, widened by `margin`,
     *   so the index answers for points on the canvas and radii up to `margin`
     * @param cellSize pixels per cell, about the radius the index is asked about
     */
    constructor(segments, { width, height, margin, cellSize }) {
        this.#segments = segments;
        this.#cellSize = cellSize;
        const limit = (value, high) => Math.min(Math.max(value, -margin), high + margin);
        segments.forEach(({ a, b }, index) => {
            if (!(a[2] > 0 && b[2] > 0)) return;
            const [x0, x1] = [Math.min(a[0], b[0]), Math.max(a[0], b[0])];
            const [y0, y1] = [Math.min(a[1], b[1]), Math.max(a[1], b[1])];
            if (x1 < -margin || y1 < -margin || x0 > width + margin || y0 > height + margin) return;
            const [c0, c1] = [this.#cell(limit(x0, width)), this.#cell(limit(x1, width))];
            const [r0, r1] = [this.#cell(limit(y0, height)), this.#cell(limit(y1, height))];
            for (let c = c0; c <= c1; c += 1) {
                for (let r = r0; r <= r1; r += 1) {
                    const key = cellKey(c, r);
                    if (!this.#cells.has(key)) this.#cells.set(key, []);
                    this.#cells.get(key).push(index);
                }
            }
        });
    }

    /**
     * The segments within `radius` pixels of (x, y), nearest first: [{ index, s, distance }],
     * `s` the fraction along the projected segment of its nearest point.
     */
    near(x, y, radius) {
        const found = new Map();
        for (let c = this.#cell(x - radius); c <= this.#cell(x + radius); c += 1) {
            for (let r = this.#cell(y - radius); r <= this.#cell(y + radius); r += 1) {
                for (const index of this.#cells.get(cellKey(c, r)) ?? []) {
                    if (found.has(index)) continue;
                    const { a, b } = this.#segments[index];
                    const on = closestOnScreenSegment(x, y, a, b);
                    found.set(index, on.distance <= radius ? { index, ...on } : null);
                }
            }
        }
        return [...found.values()].filter(Boolean).sort((p, q) => p.distance - q.distance);
    }

    #cell(value) {
        return Math.floor(value / this.#cellSize);
    }
}

/** The nearest point of a projected segment to (x, y): { s, distance }. */
export function closestOnScreenSegment(x, y, a, b) {
    const dx = b[0] - a[0];
    const dy = b[1] - a[1];
    const lengthSquared = dx * dx + dy * dy;
    let s = 0;
    if (lengthSquared > 0) {
        s = Math.min(1, Math.max(0, ((x - a[0]) * dx + (y - a[1]) * dy) / lengthSquared));
    }
    return { s, distance: Math.hypot(a[0] + s * dx - x, a[1] + s * dy - y) };
}

/**
 * The fraction along a 3-D segment of the point that shows at fraction `s` of its
 * projection. Under perspective the projection is not uniform along the segment: 1 / w
 * runs linearly on the screen, and so does t / w.
 */
export function segmentFractionAt(s, wa, wb) {
    const denominator = (1 - s) * wb + s * wa;
    return denominator > 0 ? (s * wa) / denominator : s;
}

function cellKey(column, row) {
    return `${column},${row}`;
}
