// Helpers for browser tests that draw lines on an example model: load it, set the region,
// point the camera, find where model points show on the screen, click there, and read back
// the lines, the live piece count and the unwrapped pattern.

/** Loads an example by its start-page button and waits until it can be picked. */
export async function loadExample(page, filename) {
    await page.waitForSelector(`button[data-example="${filename}"]`);
    await page.click(`button[data-example="${filename}"]`);
    await page.waitForFunction((name) =>
        document.body.dataset.modelState === 'shown' &&
        document.body.dataset.topology === 'ready' &&
        document.body.dataset.picking === 'ready' &&
        window.gorewright.workspace.model?.record.filename === name, filename);
}

/**
 * Selects the faces whose centroid passes `keep`, page code over x, y, z (painting the
 * region is the selection tests' part). Resolves to the number of faces selected.
 */
export async function selectWhere(page, keep) {
    await page.evaluate((source) => {
        const keepFace = new Function('x', 'y', 'z', source);
        const { workspace } = window.gorewright;
        const { positions, faceCount } = workspace.model;
        const bits = new Uint8Array(faceCount);
        for (let f = 0; f < faceCount; f++) {
            const c = [0, 1, 2].map((axis) => (positions[9 * f + axis] +
                positions[9 * f + 3 + axis] + positions[9 * f + 6 + axis]) / 3);
            bits[f] = keepFace(...c) ? 1 : 0;
        }
        workspace.replaceSelection(bits);
    }, `return (${keep});`);
    await page.waitForFunction(() => document.body.dataset.regionFaces ===
        String(window.gorewright.workspace.selectedCount));
    return Number(await page.getAttribute('body', 'data-region-faces'));
}

/** Looks at `target` from `position` and draws the view. */
export function lookFrom(page, position, target = [0, 0, 0]) {
    return page.evaluate(([at, centre]) => {
        const { viewport } = window.gorewright;
        viewport.camera.position.set(...at);
        viewport.controls.target.set(...centre);
        viewport.controls.update();
        viewport.renderNow();
    }, [position, target]);
}

/** Where a model point shows on the page: { x, y } in client pixels. */
export function onScreen(page, point) {
    return page.evaluate(([px, py, pz]) => {
        const { viewport } = window.gorewright;
        const rect = viewport.canvas.getBoundingClientRect();
        const v = viewport.camera.position.clone().set(px, py, pz).project(viewport.camera);
        return { x: rect.left + ((v.x + 1) / 2) * rect.width,
            y: rect.top + ((1 - v.y) / 2) * rect.height };
    }, point);
}

/**
 * The page position `pixels` from where model point `from` shows, towards where `towards`
 * shows (negative: away from it).
 */
export async function stepTowards(page, from, towards, pixels) {
    const a = await onScreen(page, from);
    const b = await onScreen(page, towards);
    const length = Math.hypot(b.x - a.x, b.y - a.y);
    return { x: a.x + ((b.x - a.x) / length) * pixels, y: a.y + ((b.y - a.y) / length) * pixels };
}

/** Clicks a page position, or the place a model point shows when given [x, y, z]. */
export async function clickAt(page, where, options = {}) {
    const { x, y } = Array.isArray(where) ? await onScreen(page, where) : where;
    await page.mouse.click(x, y, options);
}

/** The drawn lines as { kind, points: [[x, y, z], …] }. */
/**
 * Sets the lines of the workspace: each { id, kind, targets: [[x, y, z], …] } with its points
 * the model corners nearest to its targets (with a face they are a corner of); a line given
 * with `points` instead (one read back from the page) is kept as it is.
 */
export function setLinesNear(page, lines) {
    return page.evaluate((wanted) => {
        const { workspace } = window.gorewright;
        const { positions, faceCount } = workspace.model;
        const near = (target) => {
            let best = 0;
            let bestDistance = Infinity;
            for (let c = 0; c < 3 * faceCount; c++) {
                const d = Math.hypot(...[0, 1, 2].map((a) => positions[3 * c + a] - target[a]));
                if (d < bestDistance) [best, bestDistance] = [c, d];
            }
            return { position: [...positions.subarray(3 * best, 3 * best + 3)],
                face: Math.floor(best / 3) };
        };
        workspace.setLines(wanted.map(({ id, kind, targets, points }) =>
            ({ id, kind, points: points ?? targets.map(near) })));
    }, lines);
}

export function drawnLines(page) {
    return page.evaluate(() => window.gorewright.workspace.lines.map((line) =>
        ({ kind: line.kind, points: line.points.map((p) => p.position) })));
}

/** Picks a tool by its key and waits until it is active. */
export async function pickTool(page, key, name) {
    await page.keyboard.press(key);
    await page.waitForFunction((tool) => window.gorewright.tools.active === tool, name);
}

/** Waits for the live tint of the current lines and resolves to its piece count. */
export async function settledPieceCount(page) {
    await page.waitForFunction(() => document.body.dataset.pieceTint !== 'pending');
    return Number(await page.getAttribute('body', 'data-piece-count'));
}

/**
 * Unwraps (U) and resolves to the pattern's pieces as the page holds them: each with its
 * darts ({ name, legLengths, length3d }), its warnings, the number of its flat triangles
 * and cut edges, and its flat and 3-D areas.
 */
export async function unwrap(page) {
    await page.keyboard.press('Escape');
    await page.keyboard.press('u');
    await page.waitForSelector('body[data-pattern-state="fresh"]');
    return page.evaluate(async () => {
        const { patternFigures } = await import('/static/js/PatternView.Figures.js');
        const { pattern } = window.gorewright.workspace;
        return patternFigures(pattern).pieces.map((figures, i) => ({
            hasDart: figures.darts.length > 0,
            darts: figures.darts.map(({ name, legLengths, length3d }) =>
                ({ name, legLengths, length3d })),
            warnings: figures.warnings,
            triangles: pattern.pieces[i].answer.triangles.length,
            cutEdges: pattern.pieces[i].answer.cutEdges.length,
            flatArea: figures.stretch.flatArea,
            sourceArea: figures.stretch.sourceArea,
            islands: pattern.answer.debug?.islandCount,
        }));
    });
}

/**
 * Where a maker aims at a rim seen edge-on: `inset` pixels inside the model's outline, on
 * the line from where `inner` shows through where `rim` shows. The outline is the last
 * pixel on that line, within 40 pixels beyond the rim's point, that shows the model.
 */
export async function insideOutline(page, inner, rim, inset) {
    const a = await onScreen(page, inner);
    const b = await onScreen(page, rim);
    const length = Math.hypot(b.x - a.x, b.y - a.y);
    const [ux, uy] = [(b.x - a.x) / length, (b.y - a.y) / length];
    const last = await page.evaluate(([x0, y0, dx, dy, from, to]) => {
        let found = null;
        for (let step = from; step <= to; step += 0.5) {
            if (window.gorewright.viewport.pick(x0 + dx * step, y0 + dy * step)) found = step;
        }
        return found;
    }, [a.x, a.y, ux, uy, length - 40, length + 40]);
    if (last === null) throw new Error('no outline near the rim');
    return { x: a.x + ux * (last - inset), y: a.y + uy * (last - inset) };
}

/** Orbits the camera by a left drag on the canvas, from the navigate tool. */
export async function dragToOrbit(page, dx, dy) {
    await page.keyboard.press('Escape');
    const box = await page.locator('.view-canvas').boundingBox();
    const [x, y] = [box.x + box.width * 0.8, box.y + box.height * 0.1];
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(x + (dx * i) / 10, y + (dy * i) / 10);
    await page.mouse.up();
}
