import * as THREE from 'three';

import { EVENTS } from './events.js';
import { lineGeometry } from './Lines.Geometry.js';
import { strokeLine } from './Lines.Stroke.js';
import { patternFigures } from './PatternView.Figures.js';
import { pieceFlaws } from './PieceFlaws.js';
import { Stretch } from './Stretch.js';
import { unwrapPlan } from './UnwrapPlan.js';

/**
 * Faces under a place the pattern covers twice (vermilion), turned over in the flattening
 * (red, as their hatching in the flat view) and beyond the limit (purple).
 */
const OVERLAP_COLOUR = [213, 94, 0];
const FLIPPED_COLOUR = [179, 38, 30];
const BEYOND_LIMIT_COLOUR = [204, 121, 167];
const PROPOSED_COLOUR = 0xb3261e;

/**
 * The flaws of an up-to-date pattern on the 3-D view: the model faces under its pieces'
 * overlap regions, the faces turned over on pieces that warn of them and the faces that
 * stretch beyond the material's limit, coloured (the 'flaws' face layer), and each piece's proposed seam as a dashed line on the surface.
 * A stale pattern shows none of them.
 *
 * A flat triangle is a face through the answer's vertex map: its three corners' 3-D points
 * give a centroid, and the region face nearest to it is the face it came from (a seam on the
 * surface splits faces, so a flat triangle may be part of one).
 *
 * Accepting (A, "accept-proposed-seams"; or EVENTS.acceptProposedSeam from the pieces
 * table) adds the proposed seams as seams of the drawing and unwraps again.
 *
 * Body attributes for tests: data-overlap-faces, data-flipped-faces,
 * data-beyond-limit-faces (model faces marked), data-proposed-seams (dashed lines shown).
 */
export class FlawMarks {
    #hub;
    #workspace;
    #viewport;
    #lines;
    #unwrapper;
    #group = new THREE.Group();

    constructor({ hub, workspace, viewport, lines, unwrapper }) {
        this.#hub = hub;
        this.#workspace = workspace;
        this.#viewport = viewport;
        this.#lines = lines;
        this.#unwrapper = unwrapper;
        this.#group.name = 'proposed seams';
        viewport?.addOverlay(this.#group);
        hub.on(EVENTS.patternChanged, () => this.#show());
        hub.on(EVENTS.modelChanged, () => this.#show());
        hub.on(EVENTS.command, ({ name }) => {
            if (name === 'accept-proposed-seams') this.accept();
        });
        hub.on(EVENTS.acceptProposedSeam, ({ piece }) => this.accept([piece]));
        this.#show();
    }

    /**
     * Adds the proposed seams of the pattern's pieces (all, or those of the piece indices
     * given) as seams, one undo step each, and unwraps again. Returns how many were added.
     */
    accept(pieceIndices = null) {
        const pattern = this.#workspace.pattern;
        if (!pattern || pattern.stale || !this.#lines) return 0;
        const figures = patternFigures(pattern);
        const chosen = figures.pieces.filter((piece) => piece.proposedSeam &&
            (pieceIndices === null || pieceIndices.includes(piece.number - 1)));
        if (chosen.length === 0) {
            if (pieceIndices === null) {
                this.#hub.emit(EVENTS.notice, { title: 'No seam proposed',
                    detail: 'The pattern has no piece that a seam would relieve.' });
            }
            return 0;
        }
        for (const piece of chosen) {
            const points = piece.proposedSeam.points.map((point) => {
                const snapped = this.#viewport?.closestPoint(new THREE.Vector3(...point));
                return { position: [...point], face: snapped?.face ?? -1 };
            });
            this.#lines.add('seam', points, `Accept the proposed seam of piece ${piece.number}`);
        }
        this.#unwrapper?.unwrap();
        return chosen.length;
    }

    #show() {
        const workspace = this.#workspace;
        const pattern = workspace.pattern;
        const model = workspace.model;
        const fresh = pattern && !pattern.stale && model && pattern.pieces?.length > 0;
        const figures = fresh ? patternFigures(pattern) : null;
        const region = fresh ? workspace.region() : null;
        let overlapFaces = 0;
        let flippedFaces = 0;
        let beyondFaces = 0;
        if (figures && region && this.#viewport) {
            const colours = new Uint8Array(3 * model.faceCount);
            const marked = new Uint8Array(model.faceCount);
            const centroidsOf = (marksOf) => figures.pieces.flatMap((piece, p) => {
                const marks = marksOf(piece);
                if (!marks?.includes(1)) return [];
                const { answer } = pattern.pieces[p];
                return pieceFlaws.markedCentroids(answer.triangles ?? [], marks,
                    Stretch.flatPointIndex(answer.vertexMap ?? []));
            });
            const overlap = centroidsOf((piece) => piece.marks.overlap);
            const flipped = centroidsOf((piece) => (piece.warningKinds.includes('flipped')
                ? piece.stretch.flipped : null));
            const beyond = centroidsOf((piece) => piece.marks.beyondLimit);
            // One face locator for all; none at all for a pattern without flaws.
            const all = [...overlap, ...flipped, ...beyond];
            const faces = all.length > 0 ? unwrapPlan.nearestFaces(region, all) : [];
            const mark = (first, end, colour) => {
                let count = 0;
                for (let i = first; i < end; i++) {
                    const face = region.faceIds[faces[i]];
                    if (faces[i] < 0 || marked[face]) continue;
                    marked[face] = 1;
                    colours.set(colour, 3 * face);
                    count += 1;
                }
                return count;
            };
            // Overlaps first: they are the flaw that keeps a piece from being cut at all.
            overlapFaces = mark(0, overlap.length, OVERLAP_COLOUR);
            const flippedEnd = overlap.length + flipped.length;
            flippedFaces = mark(overlap.length, flippedEnd, FLIPPED_COLOUR);
            beyondFaces = mark(flippedEnd, faces.length, BEYOND_LIMIT_COLOUR);
            this.#viewport.setFaceLayer('flaws',
                overlapFaces + flippedFaces + beyondFaces > 0 ? colours : null, marked);
        } else {
            this.#viewport?.setFaceLayer('flaws', null);
        }
        const seams = figures?.pieces.filter((piece) => piece.proposedSeam) ?? [];
        this.#drawSeams(seams.map((piece) => piece.proposedSeam.points));
        document.body.dataset.overlapFaces = String(overlapFaces);
        document.body.dataset.flippedFaces = String(flippedFaces);
        document.body.dataset.beyondLimitFaces = String(beyondFaces);
        document.body.dataset.proposedSeams = String(seams.length);
    }

    #drawSeams(seams) {
        for (const child of [...this.#group.children]) {
            this.#group.remove(child);
            child.geometry.dispose();
            child.material.dispose();
        }
        const model = this.#workspace.model;
        if (!model || !this.#viewport) return;
        const diagonal = lineGeometry.modelDiagonal(model);
        for (const seam of seams) {
            // Lifted off the surface along its face's normal, so the dashes are not hidden in it.
            const points = seam.map((point) => {
                const position = new THREE.Vector3(...point);
                const face = this.#viewport.closestPoint(position)?.face;
                const normal = face >= 0 ? faceNormal(model.positions, face) : null;
                return normal ? position.addScaledVector(normal, diagonal * 1.5e-3) : position;
            });
            const line = strokeLine(points, { colour: PROPOSED_COLOUR, width: 3,
                dash: diagonal * 0.01 });
            const hidden = strokeLine(points, { colour: PROPOSED_COLOUR, width: 2, opacity: 0.35,
                depthTest: false, dash: diagonal * 0.01 });
            line.renderOrder = 12;
            hidden.renderOrder = 11;
            this.#group.add(hidden, line);
        }
        this.#viewport.requestRender();
    }
}

/** Unit normal of a face of the triangle soup (9 numbers per face), or null when flat. */
function faceNormal(positions, face) {
    const at = 9 * face;
    const a = new THREE.Vector3(positions[at], positions[at + 1], positions[at + 2]);
    const b = new THREE.Vector3(positions[at + 3], positions[at + 4], positions[at + 5]);
    const c = new THREE.Vector3(positions[at + 6], positions[at + 7], positions[at + 8]);
    const normal = b.sub(a).cross(c.sub(a));
    return normal.lengthSq() > 0 ? normal.normalize() : null;
}
