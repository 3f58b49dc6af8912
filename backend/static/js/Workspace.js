import { EVENTS } from './events.js';
import { region } from './Region.js';

/**
 * What the user works on, in one place: the model, its topology, the selected region,
 * drawn lines, the unit, the flattening choice (and whether it matches seams), the last
 * pattern and analysis. Modules read it directly and change it through its methods (inside
 * history commands for edits), which announce each change on the hub: modelChanged,
 * topologyReady, selectionChanged, linesChanged, unitChanged, flatteningChanged,
 * patternChanged, analysisChanged, printChanged and materialChanged (events.js).
 *
 * An edit of the selection or the lines after an unwrap marks the pattern stale.
 */
export class Workspace {
    #hub;
    #region = null; // cached extraction of the selection
    #selectedCount = 0;

    /** null or { record, positions: Float32Array (9 per face, file order), faceCount } */
    model = null;
    /** null or { vertexOfCorner, vertexPositions, faceNeighbours, vertexCount } */
    topology = null;
    /** 1 = face in the region */
    selection = new Uint8Array(0);
    /** [{ id, kind: 'seam' | 'dart', points: [{ position: [x, y, z], face }] }] */
    lines = [];
    unit = 'mm';
    flattening = 'arap';
    /** With 'arap' only: seams, rim and dart legs kept at their model lengths */
    matchSeams = true;
    /** null or { answer, pieces, stale, inputsKey, … } (see Unwrapper.js) */
    pattern = null;
    /** null or { risk, suggestions } */
    analysis = null;
    /** Print export choices: null (the defaults) or { paper: 'a4' | 'letter' | null,
     * seamAllowanceMm } (a null paper follows the unit) */
    print = null;
    /** The material's stretch limit: null (none) or { material, percent } (Materials.js) */
    material = null;

    constructor(hub) {
        this.#hub = hub;
        hub.on(EVENTS.linesChanged, () => this.markPatternStale());
    }

    get faceCount() {
        return this.model?.faceCount ?? 0;
    }

    /** Number of faces in the region. */
    get selectedCount() {
        return this.#selectedCount;
    }

    setModel(model) {
        this.model = model;
        this.topology = null;
        this.selection = new Uint8Array(model?.faceCount ?? 0);
        this.#selectedCount = 0;
        this.#region = null;
        this.lines = [];
        this.pattern = null;
        this.analysis = null;
        this.print = null;
        this.#hub.emit(EVENTS.modelChanged, {});
        this.#hub.emit(EVENTS.selectionChanged, { faces: null });
        this.#hub.emit(EVENTS.linesChanged, {});
        this.#hub.emit(EVENTS.patternChanged, {});
        this.#hub.emit(EVENTS.analysisChanged, {});
    }

    setTopology(topology) {
        this.topology = topology;
        this.#hub.emit(EVENTS.topologyReady, {});
    }

    /**
     * Sets the selection bit of each face in `faces` (Uint32Array) to `bits` (one value
     * for all, or a Uint8Array beside `faces`) and announces the change.
     */
    writeSelection(faces, bits) {
        const selection = this.selection;
        let count = this.#selectedCount;
        const single = typeof bits === 'number';
        for (let i = 0; i < faces.length; i++) {
            const face = faces[i];
            const bit = single ? bits : bits[i];
            count += bit - selection[face];
            selection[face] = bit;
        }
        this.#selectedCount = count;
        this.#selectionChanged(faces);
    }

    /** Replaces the whole selection (a Uint8Array of the model's face count). */
    replaceSelection(bits) {
        this.selection.set(bits);
        let count = 0;
        for (let i = 0; i < bits.length; i++) count += bits[i];
        this.#selectedCount = count;
        this.#selectionChanged(null);
    }

    /**
     * The region as the geometry endpoints take it: { vertices, faces, faceIds, rims,
     * area }, vertices welded by exact position. Kept until the selection changes.
     */
    region() {
        if (!this.model) return null;
        this.#region ??= region.extract(this.model.positions, this.selection, this.topology);
        return this.#region;
    }

    setLines(lines) {
        this.lines = lines;
        this.#hub.emit(EVENTS.linesChanged, {});
    }

    setUnit(unit) {
        this.unit = unit;
        this.#hub.emit(EVENTS.unitChanged, {});
    }

    setFlattening(flattening) {
        this.flattening = flattening;
        this.#hub.emit(EVENTS.flatteningChanged, {});
    }

    setMatchSeams(on) {
        this.matchSeams = Boolean(on);
        this.#hub.emit(EVENTS.flatteningChanged, {});
    }

    setPattern(pattern) {
        this.pattern = pattern;
        this.#hub.emit(EVENTS.patternChanged, {});
    }

    setAnalysis(analysis) {
        this.analysis = analysis;
        this.#hub.emit(EVENTS.analysisChanged, {});
    }

    setPrint(print) {
        this.print = print;
        this.#hub.emit(EVENTS.printChanged, {});
    }

    setMaterial(material) {
        this.material = material;
        this.#hub.emit(EVENTS.materialChanged, {});
    }

    /** Marks the shown pattern out of date (its inputs were edited). */
    markPatternStale() {
        if (!this.pattern || this.pattern.stale) return;
        this.pattern.stale = true;
        this.#hub.emit(EVENTS.patternChanged, {});
    }

    #selectionChanged(faces) {
        this.#region = null;
        this.#hub.emit(EVENTS.selectionChanged, { faces });
        this.markPatternStale();
    }
}
