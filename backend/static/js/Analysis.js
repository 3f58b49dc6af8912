import * as THREE from 'three';

import { EVENTS } from './events.js';
import { lineGeometry } from './Lines.Geometry.js';
import { strokeLine } from './Lines.Stroke.js';
import { isAbort } from './Tasks.js';

/** Five steps of cividis (colour-blind safe, even in lightness), low risk to high. */
const RISK_STEPS = [
    [0, 34, 78], [64, 77, 107], [124, 123, 120], [187, 175, 113], [253, 231, 55],
];
const STRATEGIES = [
    { name: 'strain', label: 'Strain', colour: 0xcc79a7 },
    { name: 'balanced', label: 'Balanced', colour: 0x009e73 },
    { name: 'curvature', label: 'Curvature', colour: 0x56b4e9 },
];
const REFRESH_MS = 500;
/** Screen distance within which a click takes a ghost. */
const GHOST_PX = 8;

/**
 * The analysis of the region: the heat map of where flattening will distort it
 * ("/api/pattern-risk"), coloured on the region's faces in five numbered steps, and the
 * dart suggestions ("/api/suggest-dart", all strategies in one request), drawn as dashed
 * ghosts on the model. One ghost is picked at a time (↑ / ↓); Enter, a click on a ghost or
 * the panel's Accept adds it as a dart (one undo step); Esc dismisses them.
 *
 * Commands (their keys in Shortcuts.js): "heatmap" (H) toggles the heat map,
 * "suggest-dart" (Shift+D) suggests, "pick-previous-suggestion" (↑),
 * "pick-next-suggestion" (↓), "accept-suggestion" (Enter), "dismiss-suggestions" (Esc).
 * State: workspace.analysis = { risk, suggestions: [{ strategy, label, answer | error }],
 * picked }. Body attribute for tests: data-analysis-state, words from "heatmap" and
 * "suggestions" (or "none").
 */
export class Analysis {
    /** The heat map's colours, step 1 (low risk) to 5 (high), sRGB bytes. */
    static RISK_STEPS = RISK_STEPS;

    /** Step 0…4 of a risk value in [0, 1]. */
    static riskStep(value) {
        const clamped = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
        return Math.min(RISK_STEPS.length - 1, Math.floor(clamped * RISK_STEPS.length));
    }

    #hub;
    #api;
    #tasks;
    #workspace;
    #viewport;
    #lines;
    #heatmapOn = false;
    #risk = null; // { region, answer }
    #suggestions = []; // [{ strategy, label, colour, answer?, error? }]
    #picked = -1;
    #ghosts = new THREE.Group();
    #refreshTimer = null;

    constructor({ hub, api, tasks, workspace, viewport, tools, lines }) {
        this.#hub = hub;
        this.#api = api;
        this.#tasks = tasks;
        this.#workspace = workspace;
        this.#viewport = viewport;
        this.#lines = lines;
        this.#ghosts.name = 'dart suggestions';
        viewport?.addOverlay(this.#ghosts);
        hub.on(EVENTS.modelChanged, () => {
            this.#heatmapOn = false;
            this.#risk = null;
            this.#suggestions = [];
            this.#picked = -1;
            this.#changed();
        });
        hub.on(EVENTS.selectionChanged, () => {
            if (this.#suggestions.length > 0) this.dismiss();
            if (!this.#heatmapOn) return;
            clearTimeout(this.#refreshTimer);
            this.#refreshTimer = setTimeout(() => this.#showRisk(), REFRESH_MS);
        });
        hub.on(EVENTS.command, ({ name }) => {
            const action = {
                heatmap: () => this.toggleHeatmap(),
                'suggest-dart': () => this.suggest(),
                'pick-previous-suggestion': () => this.pick(this.#picked - 1),
                'pick-next-suggestion': () => this.pick(this.#picked + 1),
                'accept-suggestion': () => this.accept(),
                'dismiss-suggestions': () => this.dismiss(),
            }[name];
            action?.();
        });
        // A click on a ghost accepts it (in Navigate; a drawing tool keeps its clicks).
        viewport?.canvas.parentElement.addEventListener('pointerdown', (event) => {
            if (this.#suggestions.length === 0 || event.button !== 0 || tools?.active ||
                event.target !== viewport.canvas) return;
            const index = this.#ghostAt(event.clientX, event.clientY);
            if (index < 0) return;
            event.stopPropagation();
            event.preventDefault();
            this.accept(index);
        }, { capture: true });
        this.#changed();
    }

    /** The suggestion whose ghost passes within GHOST_PX of a page position, or -1. */
    #ghostAt(clientX, clientY) {
        const rect = this.#viewport.canvas.getBoundingClientRect();
        const camera = this.#viewport.camera;
        const screen = (point) => {
            const v = new THREE.Vector3(...point).project(camera);
            return [rect.left + ((v.x + 1) / 2) * rect.width,
                rect.top + ((1 - v.y) / 2) * rect.height, 0];
        };
        let best = -1;
        let bestDistance = GHOST_PX;
        this.#suggestions.forEach((suggestion, index) => {
            const points = suggestion.answer?.points.map(({ point }) => screen(point)) ?? [];
            for (let i = 1; i < points.length; i += 1) {
                const { distance } = lineGeometry.closestOnSegment([clientX, clientY, 0],
                    points[i - 1], points[i]);
                if (distance <= bestDistance) {
                    bestDistance = distance;
                    best = index;
                }
            }
        });
        return best;
    }

    get heatmapOn() {
        return this.#heatmapOn;
    }

    get suggestions() {
        return this.#suggestions;
    }

    get picked() {
        return this.#picked;
    }

    async toggleHeatmap() {
        if (this.#heatmapOn) {
            this.#heatmapOn = false;
            this.#viewport?.setFaceLayer('risk', null);
            this.#changed();
            return;
        }
        this.#heatmapOn = true;
        this.#changed();
        await this.#showRisk();
    }

    async #showRisk() {
        const region = this.#workspace.region();
        if (!region || region.faces.length === 0) {
            this.#heatmapOn = false;
            this.#changed();
            this.#hub.emit(EVENTS.error, { title: 'No heat map',
                detail: 'Select a region of the model first.' });
            return;
        }
        try {
            const answer = this.#risk?.region === region ? this.#risk.answer
                : await this.#tasks.run({ label: 'Computing the heat map',
                    failureTitle: 'Heat map failed', key: 'pattern-risk' },
                (signal) => this.#api.patternRisk(
                    { vertices: region.vertices, faces: region.faces }, signal));
            if (!this.#heatmapOn || this.#workspace.region() !== region) return;
            this.#risk = { region, answer };
            this.#viewport?.setFaceLayer('risk', this.#riskColours(region, answer.values));
            this.#changed();
        } catch (error) {
            if (isAbort(error)) return;
            this.#heatmapOn = false;
            this.#changed();
            if (!error.reported) throw error;
        }
    }

    /** Per model face: the risk step of the mean of its corners' values. */
    #riskColours(region, values) {
        const bytes = new Uint8Array(3 * this.#workspace.model.faceCount);
        region.faces.forEach(([a, b, c], i) => {
            const mean = ((values[a] ?? 0) + (values[b] ?? 0) + (values[c] ?? 0)) / 3;
            bytes.set(RISK_STEPS[Analysis.riskStep(mean)], 3 * region.faceIds[i]);
        });
        return bytes;
    }

    /** Asks for a dart suggestion for each strategy and shows them as ghosts. */
    async suggest() {
        const region = this.#workspace.region();
        if (!region || region.faces.length === 0) {
            this.#hub.emit(EVENTS.error, { title: 'No dart suggested',
                detail: 'Select a region of the model first.' });
            return;
        }
        const cutSegments = this.#workspace.lines
            .filter((line) => line.points.length >= 2)
            .map((line) => line.points.map((p) => p.position));
        const body = { vertices: region.vertices, faces: region.faces, cut_segments: cutSegments };
        try {
            const results = await this.#tasks.run({ label: 'Suggesting darts',
                failureTitle: 'No dart could be suggested', key: 'suggest-dart' },
            async (signal) => {
                // One request for all strategies: the region is sent, read and welded once.
                const { suggestions } = await this.#api.suggestDarts(body,
                    STRATEGIES.map((strategy) => strategy.name), signal);
                if (suggestions.every((entry) => entry.detail !== undefined)) {
                    throw Object.assign(new Error(suggestions[0].detail),
                        { detail: suggestions[0].detail });
                }
                return suggestions;
            });
            if (this.#workspace.region() !== region) return;
            this.#suggestions = STRATEGIES.map((strategy, i) => ({
                strategy: strategy.name, label: strategy.label, colour: strategy.colour,
                answer: results[i].detail === undefined ? results[i] : null,
                error: results[i].detail !== undefined ? String(results[i].detail) : null,
            }));
            this.#picked = this.#suggestions
                .findIndex((s) => s.strategy === 'balanced' && s.answer);
            if (this.#picked < 0) this.#picked = this.#suggestions.findIndex((s) => s.answer);
            this.#changed();
        } catch (error) {
            if (!isAbort(error) && !error.reported) throw error;
        }
    }

    /** Picks the suggestion `index` (wrapping; only those with an answer). */
    pick(index) {
        const count = this.#suggestions.length;
        if (count === 0) return;
        for (let step = 0; step < count; step += 1) {
            const candidate = (((index + step) % count) + count) % count;
            if (this.#suggestions[candidate].answer) {
                this.#picked = candidate;
                this.#changed();
                return;
            }
        }
    }

    /** Adds the picked suggestion as a dart (mouth first) and clears the ghosts. */
    accept(index = this.#picked) {
        const suggestion = this.#suggestions[index];
        if (!suggestion?.answer) return false;
        const points = suggestion.answer.points.map(({ point }) => {
            const snapped = this.#viewport?.closestPoint(new THREE.Vector3(...point));
            return { position: [...point], face: snapped?.face ?? -1 };
        });
        this.#lines.add('dart', points, `Accept ${suggestion.label.toLowerCase()} dart`);
        this.dismiss();
        return true;
    }

    dismiss() {
        this.#suggestions = [];
        this.#picked = -1;
        this.#changed();
    }

    #changed() {
        const words = [];
        if (this.#heatmapOn && this.#risk) words.push('heatmap');
        if (this.#suggestions.length > 0) words.push('suggestions');
        document.body.dataset.analysisState = words.length ? words.join(' ') : 'none';
        this.#drawGhosts();
        this.#workspace.setAnalysis({
            risk: this.#heatmapOn ? this.#risk?.answer ?? null : null,
            suggestions: this.#suggestions,
            picked: this.#picked,
        });
    }

    #drawGhosts() {
        for (const child of [...this.#ghosts.children]) {
            this.#ghosts.remove(child);
            child.geometry.dispose();
            child.material.dispose();
        }
        const model = this.#workspace.model;
        if (!model || !this.#viewport) return;
        const diagonal = lineGeometry.modelDiagonal(model);
        this.#suggestions.forEach((suggestion, index) => {
            if (!suggestion.answer) return;
            const picked = index === this.#picked;
            const points = suggestion.answer.points.map(({ point, normal }) =>
                new THREE.Vector3(...point).addScaledVector(new THREE.Vector3(...normal),
                    diagonal * 1.5e-3));
            const ghost = strokeLine(points, { colour: suggestion.colour,
                width: picked ? 4 : 2, opacity: picked ? 1 : 0.6, depthTest: !picked,
                dash: diagonal * 0.01 });
            ghost.renderOrder = picked ? 13 : 9;
            const tip = new THREE.Points(
                new THREE.BufferGeometry().setFromPoints([points[points.length - 1]]),
                new THREE.PointsMaterial({ color: suggestion.colour, size: picked ? 11 : 7,
                    sizeAttenuation: false, depthTest: false, transparent: true,
                    opacity: picked ? 1 : 0.55 }));
            this.#ghosts.add(ghost, tip);
        });
        this.#viewport.requestRender();
    }
}
