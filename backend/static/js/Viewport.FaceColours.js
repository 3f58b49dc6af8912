import * as THREE from 'three';

const BASE_COLOUR = 0xd6c3a1; // unbleached calico
const SELECTION_COLOUR = 0x4f86e8;
/** Touched faces further apart than this go up in separate spans. */
const SPAN_GAP = 256;
const MAX_SPANS = 32;

/**
 * The per-face colour of the shown model, composed from the base colour, the selection
 * and the face layers ('pieces', 'risk', 'flaws': Uint8Array RGB per face, sRGB). A selected
 * face shows the topmost layer that is set and covers it (flaws over risk over pieces; a
 * layer given with a `marked` mask covers only its marked faces), else the selection
 * colour; a face outside the region shows the base colour.
 *
 * The colours live in a Uint8 'color' attribute of the triangle soup (3 corners per face);
 * update(faces) rewrites and uploads only the touched spans of it.
 */
export class FaceColours {
    static BASE_COLOUR = BASE_COLOUR;

    #attribute;
    #bytes;
    #faceCount;
    #selection = null;
    #layers = { pieces: null, risk: null, flaws: null };
    #marked = { pieces: null, risk: null, flaws: null };
    #base;
    #selected;
    #toLinear = new Uint8Array(256);
    #wholePending = true; // a whole upload is due; ranges until then would shrink it

    constructor(geometry, faceCount) {
        this.#faceCount = faceCount;
        this.#bytes = new Uint8Array(faceCount * 9);
        this.#attribute = new THREE.BufferAttribute(this.#bytes, 3, true);
        this.#attribute.setUsage(THREE.DynamicDrawUsage);
        this.#attribute.onUpload(() => {
            this.#wholePending = false;
        });
        geometry.setAttribute('color', this.#attribute);
        this.#base = linearBytes(BASE_COLOUR);
        this.#selected = linearBytes(SELECTION_COLOUR);
        for (let i = 0; i < 256; i++) {
            const c = i / 255;
            const linear = c < 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
            this.#toLinear[i] = Math.round(linear * 255);
        }
        this.#compose(0, faceCount);
    }

    setSelection(selection) {
        this.#selection = selection;
    }

    setLayer(name, colours, marked = null) {
        if (!(name in this.#layers)) throw new Error(`Unknown face layer "${name}"`);
        if (colours && colours.length !== 3 * this.#faceCount) {
            throw new Error(`Face layer "${name}" needs 3 bytes for each of ` +
                `${this.#faceCount} faces, got ${colours.length}`);
        }
        this.#layers[name] = colours;
        this.#marked[name] = colours ? marked : null;
        this.update(null);
    }

    /** Recomputes the colours of `faces` (Uint32Array of face ids; null: all faces). */
    update(faces) {
        if (faces === null || faces.length * 4 > this.#faceCount) {
            this.#compose(0, this.#faceCount);
            this.#attribute.clearUpdateRanges(); // no ranges: the whole buffer goes up
            this.#wholePending = true;
            this.#attribute.needsUpdate = true;
            return;
        }
        if (faces.length === 0) return;
        for (let i = 0; i < faces.length; i++) this.#compose(faces[i], faces[i] + 1);
        if (!this.#wholePending) {
            for (const [first, end] of spans(faces)) {
                this.#attribute.addUpdateRange(first * 9, (end - first) * 9);
            }
        }
        this.#attribute.needsUpdate = true;
    }

    #compose(first, end) {
        const bytes = this.#bytes;
        const selection = this.#selection;
        const under = this.#layers.risk ?? this.#layers.pieces;
        const over = this.#layers.flaws;
        const overMarked = this.#marked.flaws;
        const toLinear = this.#toLinear;
        for (let f = first; f < end; f++) {
            let r;
            let g;
            let b;
            if (selection && selection[f]) {
                const layer = over && (!overMarked || overMarked[f]) ? over : under;
                if (layer) {
                    r = toLinear[layer[3 * f]];
                    g = toLinear[layer[3 * f + 1]];
                    b = toLinear[layer[3 * f + 2]];
                } else {
                    [r, g, b] = this.#selected;
                }
            } else {
                [r, g, b] = this.#base;
            }
            const at = 9 * f;
            bytes[at] = bytes[at + 3] = bytes[at + 6] = r;
            bytes[at + 1] = bytes[at + 4] = bytes[at + 7] = g;
            bytes[at + 2] = bytes[at + 5] = bytes[at + 8] = b;
        }
    }
}

/** Runs of face ids [first, end) covering `faces`, near ones joined, at most MAX_SPANS. */
function spans(faces) {
    const sorted = Uint32Array.from(faces).sort();
    let gap = SPAN_GAP;
    for (;;) {
        const runs = [];
        let first = sorted[0];
        let last = sorted[0];
        for (let i = 1; i < sorted.length; i++) {
            if (sorted[i] - last > gap) {
                runs.push([first, last + 1]);
                first = sorted[i];
            }
            last = sorted[i];
        }
        runs.push([first, last + 1]);
        if (runs.length <= MAX_SPANS) return runs;
        gap *= 4;
    }
}

function linearBytes(hex) {
    const colour = new THREE.Color(hex); // hex is sRGB; the colour holds working (linear) values
    return [colour.r, colour.g, colour.b].map((value) => Math.round(value * 255));
}
