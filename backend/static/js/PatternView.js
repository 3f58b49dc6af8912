import { EVENTS } from './events.js';
import { patternFigures } from './PatternView.Figures.js';
import { packColour, rasterizeTriangles } from './PatternView.Raster.js';
import { Units } from './Units.js';

// Stretch classes: upper bounds, and a sequential colour-blind-safe map (cividis) beside them.
const STRETCH_BOUNDS = [1.02, 1.05, 1.1, 1.2, 1.5, 2];
const STRETCH_COLOURS = [
    '#00224e', '#233e6c', '#575d6d', '#7c7b78', '#a59c74', '#d3c064', '#fee838',
];
const CLOTH_COLOUR = '#e9dcc2';
const RIM_COLOUR = '#8a8f96';
const SEAM_COLOUR = '#1f5fbf';
const DART_COLOUR = '#d9731a';
const UNMEASURED_COLOUR = '#cfd3d8';
const OVERLAP_COLOUR = '#d55e00'; // vermilion, as the overlap faces on the 3-D view
const BEYOND_LIMIT_FILL = 'rgba(204, 121, 167, 0.55)'; // reddish purple, as on the 3-D view
const WARNED_COLOUR = '#b3261e';
const FIT_MARGIN_PX = 28;
const MIN_DRAW_PX = 48; // below this (the collapsed strip) nothing is fitted or drawn
const SCALE_BAR_PX = 110;
const WHEEL_ZOOM_RATE = 0.0015;
// Above this many triangles, a moving view shows the last fill moved along and fills anew
// once the view rests for REFILL_DELAY_MS.
const LARGE_TRIANGLE_COUNT = 50_000;
const REFILL_DELAY_MS = 200;
const pathCache = new WeakMap(); // figures -> paths: marking a pattern stale rebuilds nothing

/**
 * The flat view: the pattern's pieces in 2-D on a canvas, each at its layout offset.
 * Outlines, seams, dart legs and notches in their own colours (rims grey), piece numbers,
 * a scale bar in the model's unit, an optional fill of each triangle by its stretch with a
 * legend, and an "out of date" mark when the pattern's inputs changed. The wheel zooms at
 * the cursor, dragging pans, a double click fits; the view fits itself when a pattern
 * first shows and while the user has not moved it.
 *
 * The flaws the unwrap found show on the pieces: a piece with warnings has its number in a
 * red ring with a "!", the places a piece covers twice are outlined (dashed, vermilion, from
 * the answer's "overlapRegions"), turned-over triangles are hatched red and triangles
 * stretching beyond the material's limit are tinted purple. The stretch fill leaves out triangles with no 3-D counterpart (hatched
 * grey, as those a notch clipped).
 *
 * Pattern y points up. Data attributes on the container for tests: data-pieces,
 * data-notches (dart notches drawn), data-stretch-fill ("on" | "off"), data-frames (draws),
 * data-overlap-regions (rings outlined), data-warned-pieces (pieces with warnings, their
 * numbers), data-beyond-limit (triangles tinted).
 * Performance measures "pattern.figures", "pattern.paths", "pattern.fill" (rasterising the
 * triangles) and "pattern.draw" (a whole frame) time the work.
 */
export class PatternView {
    #container;
    #workspace;
    #canvas;
    #context;
    #elements;
    #figures = null;
    #paths = null;
    #scale = 1; // CSS px per model unit
    #tx = 0; // CSS px of the pattern origin
    #ty = 0;
    #needsFit = true;
    #userMoved = false;
    #stretchFill = false;
    #frameRequested = false;
    #frames = 0;
    #drag = null;
    #hatch = null;
    #fill = null; // { canvas, key, figures, mode, scale, tx, ty } of the last filled triangles
    #refillTimer = 0;
    #refillDue = false;

    constructor(container, { hub, workspace }) {
        this.#container = container;
        this.#workspace = workspace;
        this.#elements = buildElements();
        container.append(this.#elements.root);
        this.#canvas = this.#elements.canvas;
        this.#context = this.#canvas.getContext('2d');
        container.dataset.pieces = '0';
        container.dataset.notches = '0';
        container.dataset.stretchFill = 'off';

        this.#elements.stretch.addEventListener('click', () =>
            this.setStretchFill(!this.#stretchFill));
        this.#elements.fit.addEventListener('click', () => this.fit());
        this.#elements.reunwrap.addEventListener('click',
            () => hub.emit(EVENTS.command, { name: 'unwrap' }));
        this.#installNavigation();

        hub.on(EVENTS.patternChanged, () => this.#patternChanged());
        hub.on(EVENTS.unitChanged, () => this.requestDraw());
        new ResizeObserver(() => {
            if (!this.#userMoved) this.#needsFit = true;
            this.requestDraw();
        }).observe(this.#canvas);
        this.#patternChanged();
    }

    /** Turns the fill of triangles by their stretch on or off. */
    setStretchFill(on) {
        this.#stretchFill = Boolean(on);
        this.#container.dataset.stretchFill = on ? 'on' : 'off';
        this.#elements.stretch.setAttribute('aria-pressed', String(this.#stretchFill));
        this.#elements.legend.hidden = !this.#stretchFill || !this.#figures;
        this.requestDraw();
    }

    /** Fits every piece into the view. */
    fit() {
        this.#needsFit = true;
        this.#userMoved = false;
        this.requestDraw();
    }

    requestDraw() {
        if (this.#frameRequested) return;
        this.#frameRequested = true;
        requestAnimationFrame(() => {
            this.#frameRequested = false;
            this.#draw();
        });
    }

    #patternChanged() {
        const pattern = this.#workspace.pattern;
        const previousCount = this.#figures?.pieces.length ?? 0;
        this.#figures = pattern && pattern.pieces?.length > 0
            ? timed('pattern.figures', () => patternFigures(pattern))
            : null;
        if (this.#figures && !pathCache.has(this.#figures)) {
            pathCache.set(this.#figures, timed('pattern.paths', () => buildPaths(this.#figures)));
        }
        this.#paths = this.#figures ? pathCache.get(this.#figures) : null;
        const count = this.#figures?.pieces.length ?? 0;
        if (count !== previousCount || previousCount === 0) {
            this.#needsFit = true;
            this.#userMoved = false;
        }

        const notches = this.#figures?.pieces.reduce((sum, piece) => sum + piece.darts.length, 0);
        this.#container.dataset.pieces = String(count);
        this.#container.dataset.notches = String(notches ?? 0);
        this.#container.dataset.overlapRegions = String(this.#paths?.overlapCount ?? 0);
        this.#container.dataset.beyondLimit = String(this.#paths?.beyondLimitCount ?? 0);
        this.#container.dataset.warnedPieces = (this.#figures?.pieces ?? [])
            .filter((piece) => piece.warnings.length > 0).map((piece) => piece.number).join(' ');
        this.#elements.empty.hidden = this.#figures !== null;
        this.#elements.stale.hidden = !(this.#figures && pattern.stale);
        this.#elements.controls.hidden = this.#figures === null;
        this.#elements.scale.hidden = this.#figures === null;
        this.#elements.legend.hidden = !this.#stretchFill || !this.#figures;
        this.#fillLegend();
        this.requestDraw();
    }

    #draw() {
        timed('pattern.draw', () => this.#drawFrame());
    }

    #drawFrame() {
        const canvas = this.#canvas;
        const width = canvas.clientWidth;
        const height = canvas.clientHeight;
        const ratio = window.devicePixelRatio || 1;
        const deviceWidth = Math.max(1, Math.round(width * ratio));
        const deviceHeight = Math.max(1, Math.round(height * ratio));
        if (canvas.width !== deviceWidth || canvas.height !== deviceHeight) {
            canvas.width = deviceWidth;
            canvas.height = deviceHeight;
        }
        const context = this.#context;
        context.setTransform(1, 0, 0, 1, 0, 0);
        context.clearRect(0, 0, canvas.width, canvas.height);
        if (!this.#figures || width < MIN_DRAW_PX || height < MIN_DRAW_PX) {
            this.#finishFrame();
            return;
        }
        if (this.#needsFit) {
            this.#fitTo(width, height);
            this.#needsFit = false;
        }

        const paths = this.#paths;
        this.#drawFill(context, ratio, paths);
        const s = this.#scale * ratio;
        context.setTransform(s, 0, 0, -s, this.#tx * ratio, this.#ty * ratio);
        const pixel = 1 / this.#scale; // one CSS pixel in model units

        // Turned-over triangles are a flaw to see in any fill; unmeasured ones only matter
        // beside the stretch.
        context.fillStyle = this.#hatchPattern(context);
        if (this.#stretchFill) context.fill(paths.unmeasured);
        context.fill(paths.flipped);

        context.fillStyle = BEYOND_LIMIT_FILL;
        context.fill(paths.beyondLimit);

        context.lineJoin = 'round';
        context.lineCap = 'round';
        context.fillStyle = 'rgba(213, 94, 0, 0.22)';
        context.fill(paths.overlap, 'evenodd');
        context.setLineDash([6 * pixel, 4 * pixel]);
        strokePath(context, paths.overlap, OVERLAP_COLOUR, 2 * pixel);
        context.setLineDash([]);
        context.fillStyle = 'rgba(217, 115, 26, 0.18)';
        context.fill(paths.notches);
        strokePath(context, paths.rim, RIM_COLOUR, 1.25 * pixel);
        strokePath(context, paths.seam, SEAM_COLOUR, 2.25 * pixel);
        strokePath(context, paths.dart, DART_COLOUR, 2.25 * pixel);
        context.fillStyle = DART_COLOUR;
        for (const dart of paths.tips) {
            context.beginPath();
            context.arc(dart[0], dart[1], 3 * pixel, 0, 2 * Math.PI);
            context.fill();
        }

        context.setTransform(ratio, 0, 0, ratio, 0, 0);
        this.#drawLabels(context);
        this.#updateScaleBar();
        this.#finishFrame();
    }

    /**
     * The triangles' fill (cloth, or stretch classes), rasterised at the current view and
     * kept; a large pattern in motion reuses the kept one moved and scaled to the view.
     */
    #drawFill(context, ratio, paths) {
        const canvas = this.#canvas;
        const mode = this.#stretchFill ? 'stretch' : 'cloth';
        const key = [mode, this.#scale, this.#tx, this.#ty, canvas.width, canvas.height].join();
        const fill = this.#fill;
        const reusable = fill && fill.figures === this.#figures && fill.mode === mode;
        if (!(reusable && fill.key === key)) {
            if (reusable && paths.triangleCount > LARGE_TRIANGLE_COUNT && !this.#refillDue) {
                const k = this.#scale / fill.scale;
                context.setTransform(k, 0, 0, k, (this.#tx - fill.tx * k) * ratio,
                    (this.#ty - fill.ty * k) * ratio);
                context.drawImage(fill.canvas, 0, 0);
                context.setTransform(1, 0, 0, 1, 0, 0);
                clearTimeout(this.#refillTimer);
                this.#refillTimer = setTimeout(() => {
                    this.#refillDue = true;
                    this.requestDraw();
                }, REFILL_DELAY_MS);
                return;
            }
            this.#fill = timed('pattern.fill', () => this.#rasterize(mode, key, ratio, paths));
            this.#refillDue = false;
        }
        context.setTransform(1, 0, 0, 1, 0, 0);
        context.drawImage(this.#fill.canvas, 0, 0);
    }

    #rasterize(mode, key, ratio, paths) {
        const { width, height } = this.#canvas;
        const target = this.#fill?.canvas ?? document.createElement('canvas');
        target.width = width;
        target.height = height;
        const image = new ImageData(width, height);
        rasterizeTriangles(new Uint32Array(image.data.buffer), width, height, paths.coordinates,
            mode === 'stretch' ? paths.stretchColours : paths.clothColours,
            { scale: this.#scale * ratio, offsetX: this.#tx * ratio, offsetY: this.#ty * ratio });
        target.getContext('2d').putImageData(image, 0, 0);
        return { canvas: target, key, figures: this.#figures, mode, scale: this.#scale,
            tx: this.#tx, ty: this.#ty };
    }

    #finishFrame() {
        this.#frames += 1;
        this.#container.dataset.frames = String(this.#frames);
    }

    #drawLabels(context) {
        context.font = '600 12px system-ui, sans-serif';
        context.textAlign = 'center';
        context.textBaseline = 'middle';
        for (const piece of this.#figures.pieces) {
            if (!piece.bounds) continue;
            const [x, y] = this.#toScreen((piece.bounds.minX + piece.bounds.maxX) / 2,
                (piece.bounds.minY + piece.bounds.maxY) / 2);
            const warned = piece.warnings.length > 0;
            const text = warned ? `${piece.number} !` : String(piece.number);
            const radius = Math.max(10, context.measureText(text).width / 2 + 6);
            context.beginPath();
            context.arc(x, y, radius, 0, 2 * Math.PI);
            context.fillStyle = 'rgba(255, 255, 255, 0.92)';
            context.fill();
            context.lineWidth = warned ? 2.5 : 1.5;
            context.strokeStyle = warned ? WARNED_COLOUR : '#27303a';
            context.stroke();
            context.fillStyle = warned ? WARNED_COLOUR : '#27303a';
            context.fillText(text, x, y + 0.5);
        }
    }

    #updateScaleBar() {
        const unit = this.#workspace.unit;
        const length = Units.niceLength(SCALE_BAR_PX / this.#scale);
        this.#elements.scaleBar.style.width = `${Math.round(length * this.#scale)}px`;
        this.#elements.scaleLabel.textContent = Units.length(length, unit);
        this.#elements.scale.title = `Scale in ${Units.name(unit)} (the model's unit)`;
    }

    #fillLegend() {
        const legend = this.#elements.legendList;
        const rows = STRETCH_COLOURS.map((colour, k) => {
            const low = k === 0 ? 1 : STRETCH_BOUNDS[k - 1];
            const text = k < STRETCH_BOUNDS.length
                ? `${low.toFixed(2)} – ${STRETCH_BOUNDS[k].toFixed(2)}`
                : `≥ ${low.toFixed(2)}`;
            return legendRow(colour, text);
        });
        const unmeasured = this.#figures?.pieces.some((p) => p.stretch.unmappedCount > 0);
        const flipped = this.#figures?.pieces.some((p) => p.stretch.flippedCount > 0);
        if (unmeasured) rows.push(legendRow(null, 'not measured (dart clip)', 'hatched grey'));
        if (flipped) rows.push(legendRow(null, 'flipped', 'hatched'));
        if (this.#paths?.beyondLimitCount > 0) {
            rows.push(legendRow(BEYOND_LIMIT_FILL, 'beyond the material\'s limit'));
        }
        if (this.#paths?.overlapCount > 0) {
            rows.push(legendRow(OVERLAP_COLOUR, 'covered twice (overlap)'));
        }
        legend.replaceChildren(...rows);
    }

    #hatchPattern(context) {
        if (!this.#hatch) {
            const tile = document.createElement('canvas');
            tile.width = 8;
            tile.height = 8;
            const tileContext = tile.getContext('2d');
            tileContext.strokeStyle = '#b3261e';
            tileContext.lineWidth = 1.5;
            tileContext.beginPath();
            tileContext.moveTo(-2, 10);
            tileContext.lineTo(10, -2);
            tileContext.stroke();
            this.#hatch = tile;
        }
        const pattern = context.createPattern(this.#hatch, 'repeat');
        // Hatching stays the same size on screen whatever the zoom.
        pattern.setTransform(context.getTransform().inverse());
        return pattern;
    }

    #fitTo(width, height) {
        const bounds = this.#figures.bounds;
        const spanX = Math.max(bounds.maxX - bounds.minX, 1e-9);
        const spanY = Math.max(bounds.maxY - bounds.minY, 1e-9);
        const scale = Math.min((width - 2 * FIT_MARGIN_PX) / spanX,
            (height - 2 * FIT_MARGIN_PX) / spanY);
        this.#scale = scale > 0 && Number.isFinite(scale) ? scale : 1;
        this.#tx = width / 2 - ((bounds.minX + bounds.maxX) / 2) * this.#scale;
        this.#ty = height / 2 + ((bounds.minY + bounds.maxY) / 2) * this.#scale;
    }

    /** A fit still waiting for the next frame happens now, so that a move starts from it. */
    #settleFit() {
        const width = this.#canvas.clientWidth;
        const height = this.#canvas.clientHeight;
        if (!this.#needsFit || width < MIN_DRAW_PX || height < MIN_DRAW_PX) return;
        this.#fitTo(width, height);
        this.#needsFit = false;
    }

    #toScreen(x, y) {
        return [this.#tx + x * this.#scale, this.#ty - y * this.#scale];
    }

    #installNavigation() {
        const canvas = this.#canvas;
        canvas.addEventListener('wheel', (event) => {
            if (!this.#figures) return;
            event.preventDefault();
            this.#settleFit();
            const rect = canvas.getBoundingClientRect();
            const cx = event.clientX - rect.left;
            const cy = event.clientY - rect.top;
            const factor = Math.exp(-event.deltaY * WHEEL_ZOOM_RATE *
                (event.deltaMode === 1 ? 16 : 1));
            const scale = Math.min(Math.max(this.#scale * factor, 1e-6), 1e6);
            // The pattern point under the cursor stays under it.
            this.#tx = cx - ((cx - this.#tx) / this.#scale) * scale;
            this.#ty = cy - ((cy - this.#ty) / this.#scale) * scale;
            this.#scale = scale;
            this.#userMoved = true;
            this.requestDraw();
        }, { passive: false });

        canvas.addEventListener('pointerdown', (event) => {
            if (!this.#figures || (event.button !== 0 && event.button !== 1)) return;
            this.#settleFit();
            canvas.setPointerCapture(event.pointerId);
            this.#drag = { id: event.pointerId, x: event.clientX, y: event.clientY };
            canvas.classList.add('panning');
        });
        canvas.addEventListener('pointermove', (event) => {
            if (!this.#drag || event.pointerId !== this.#drag.id) return;
            this.#tx += event.clientX - this.#drag.x;
            this.#ty += event.clientY - this.#drag.y;
            this.#drag.x = event.clientX;
            this.#drag.y = event.clientY;
            this.#userMoved = true;
            this.requestDraw();
        });
        const endDrag = (event) => {
            if (!this.#drag || event.pointerId !== this.#drag.id) return;
            this.#drag = null;
            canvas.classList.remove('panning');
        };
        canvas.addEventListener('pointerup', endDrag);
        canvas.addEventListener('pointercancel', endDrag);
        canvas.addEventListener('dblclick', () => this.fit());
    }
}

/** Runs `work` and keeps its duration as the one performance measure named `name`. */
function timed(name, work) {
    const start = performance.now();
    const result = work();
    performance.clearMeasures(name);
    performance.measure(name, { start, end: performance.now() });
    return result;
}

/** Which stretch class a value falls in (NaN never gets here). */
function stretchClass(value) {
    for (let k = 0; k < STRETCH_BOUNDS.length; k++) if (value < STRETCH_BOUNDS[k]) return k;
    return STRETCH_BOUNDS.length;
}

/**
 * What a frame draws, in pattern coordinates, built once per pattern: every triangle with its
 * cloth and stretch colour for the rasteriser, and Path2D objects for the few triangles that
 * get hatched and for the edges and notches.
 */
function buildPaths(figures) {
    const triangleCount = figures.pieces.reduce((n, piece) => n + piece.stretch.triangleCount, 0);
    const cloth = packColour(CLOTH_COLOUR);
    const classColours = STRETCH_COLOURS.map(packColour);
    const unmeasuredColour = packColour(UNMEASURED_COLOUR);
    const paths = {
        triangleCount,
        coordinates: new Float64Array(6 * triangleCount),
        clothColours: new Uint32Array(triangleCount).fill(cloth),
        stretchColours: new Uint32Array(triangleCount),
        unmeasured: new Path2D(),
        flipped: new Path2D(),
        rim: new Path2D(),
        seam: new Path2D(),
        dart: new Path2D(),
        notches: new Path2D(),
        overlap: new Path2D(),
        overlapCount: 0,
        beyondLimit: new Path2D(),
        beyondLimitCount: 0,
        tips: [],
    };
    let first = 0;
    for (const piece of figures.pieces) {
        const { triangles } = piece;
        const { stretches, flipped } = piece.stretch;
        paths.coordinates.set(triangles, 6 * first);
        for (let t = 0; t < stretches.length; t++) {
            const value = stretches[t];
            if (Number.isNaN(value)) {
                paths.stretchColours[first + t] = unmeasuredColour;
                addTriangle(paths.unmeasured, triangles, 6 * t);
            } else {
                paths.stretchColours[first + t] = classColours[stretchClass(value)];
            }
            if (flipped[t]) addTriangle(paths.flipped, triangles, 6 * t);
            if (piece.marks.beyondLimit[t]) {
                addTriangle(paths.beyondLimit, triangles, 6 * t);
                paths.beyondLimitCount += 1;
            }
        }
        for (const ring of piece.overlapRings) {
            if (ring.length < 3) continue;
            paths.overlap.moveTo(...ring[0]);
            for (let i = 1; i < ring.length; i++) paths.overlap.lineTo(...ring[i]);
            paths.overlap.closePath();
            paths.overlapCount += 1;
        }
        first += stretches.length;
        addEdges(paths.rim, piece.edges.rim);
        addEdges(paths.seam, piece.edges.seam);
        addEdges(paths.dart, piece.edges.dart);
        for (const dart of piece.darts) {
            paths.notches.moveTo(...dart.mouthA);
            paths.notches.lineTo(...dart.tip);
            paths.notches.lineTo(...dart.mouthB);
            paths.notches.closePath();
            paths.tips.push(dart.tip);
        }
    }
    return paths;
}

// No closePath: filling closes each subpath anyway, and closed subpaths make a large
// Path2D very slow to build.
function addTriangle(path, coordinates, i) {
    path.moveTo(coordinates[i], coordinates[i + 1]);
    path.lineTo(coordinates[i + 2], coordinates[i + 3]);
    path.lineTo(coordinates[i + 4], coordinates[i + 5]);
}

function addEdges(path, coordinates) {
    for (let i = 0; i < coordinates.length; i += 4) {
        path.moveTo(coordinates[i], coordinates[i + 1]);
        path.lineTo(coordinates[i + 2], coordinates[i + 3]);
    }
}

function strokePath(context, path, colour, width) {
    context.strokeStyle = colour;
    context.lineWidth = width;
    context.stroke(path);
}

function legendRow(colour, text, swatchKind) {
    const item = document.createElement('li');
    const swatch = document.createElement('span');
    swatch.className = 'pattern-swatch';
    if (colour) swatch.style.background = colour;
    else swatch.classList.add('hatched');
    if (swatchKind === 'hatched grey') swatch.classList.add('grey');
    swatch.setAttribute('aria-hidden', 'true');
    const label = document.createElement('span');
    label.textContent = text;
    item.append(swatch, label);
    return item;
}

function buildElements() {
    const root = document.createElement('div');
    root.className = 'pattern-view';
    root.innerHTML = `
      <canvas class="pattern-canvas" aria-label="Flat pattern pieces"></canvas>
      <p class="pattern-empty">Unwrap a region to see its pattern pieces here.</p>
      <div class="pattern-stale" role="status" hidden>
        <span>Out of date</span> —
        <button type="button" class="button small" data-command="reunwrap">Re-unwrap</button>
      </div>
      <div class="pattern-controls" hidden>
        <button type="button" class="button small" data-command="stretch"
                aria-pressed="false"
                title="Colour each triangle by how much the flattening stretches it"
                >Stretch</button>
        <button type="button" class="button small" data-command="fit-pattern"
                title="Fit the pieces in view (or double-click)">Fit</button>
      </div>
      <div class="pattern-legend" hidden>
        <p class="pattern-legend-title">Stretch (1 = none)</p>
        <ol class="pattern-legend-list"></ol>
      </div>
      <div class="pattern-scale" hidden>
        <div class="pattern-scale-bar"></div>
        <span class="pattern-scale-label"></span>
      </div>`;
    const find = (selector) => root.querySelector(selector);
    return {
        root,
        canvas: find('canvas'),
        empty: find('.pattern-empty'),
        stale: find('.pattern-stale'),
        reunwrap: find('[data-command="reunwrap"]'),
        controls: find('.pattern-controls'),
        stretch: find('[data-command="stretch"]'),
        fit: find('[data-command="fit-pattern"]'),
        legend: find('.pattern-legend'),
        legendList: find('.pattern-legend-list'),
        scale: find('.pattern-scale'),
        scaleBar: find('.pattern-scale-bar'),
        scaleLabel: find('.pattern-scale-label'),
    };
}
