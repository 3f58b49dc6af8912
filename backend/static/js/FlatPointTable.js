// Flat pattern points by their exact coordinates. The answer writes each point with the same
// digits wherever it occurs, so equal points parse to equal doubles and hash by their bits.

const hashBits = new Float64Array(2);
const hashWords = new Uint32Array(hashBits.buffer);

/** A 32-bit hash of a flat point by the bits of its two coordinates. */
function hashPoint(x, y) {
    hashBits[0] = x;
    hashBits[1] = y;
    let h = Math.imul(hashWords[0] ^ Math.imul(hashWords[1], 0x9e3779b1), 0x85ebca6b);
    h ^= Math.imul(hashWords[2] ^ Math.imul(hashWords[3], 0xc2b2ae35), 0x27d4eb2f);
    return h ^ (h >>> 15);
}

/** Distinct flat points, numbered as first added; room for `capacity` of them. */
export class PointTable {
    constructor(capacity) {
        let size = 8;
        while (size < 2 * capacity) size *= 2;
        this.mask = size - 1;
        this.slots = new Int32Array(size).fill(-1);
        this.xy = new Float64Array(2 * capacity);
        this.count = 0;
    }

    /** The point's number, added when new. */
    add(x, y) {
        x += 0; // -0 and 0 are one point
        y += 0;
        let slot = hashPoint(x, y) & this.mask;
        for (;;) {
            const i = this.slots[slot];
            if (i < 0) break;
            if (this.xy[2 * i] === x && this.xy[2 * i + 1] === y) return i;
            slot = (slot + 1) & this.mask;
        }
        const i = this.count++;
        this.slots[slot] = i;
        this.xy[2 * i] = x;
        this.xy[2 * i + 1] = y;
        return i;
    }

    /** The point's number, or -1. */
    find(x, y) {
        x += 0;
        y += 0;
        let slot = hashPoint(x, y) & this.mask;
        for (;;) {
            const i = this.slots[slot];
            if (i < 0) return -1;
            if (this.xy[2 * i] === x && this.xy[2 * i + 1] === y) return i;
            slot = (slot + 1) & this.mask;
        }
    }
}
