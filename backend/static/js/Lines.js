/**
 * Edits of the drawn seams and darts (workspace.lines), each one a history command. A
 * command keeps the whole list before and after (lines are a few points each), so undo
 * and redo only swap lists. A drag moves a point unrecorded and is recorded once it ends.
 *
 * A line is { id, kind: 'seam' | 'dart', points: [{ position: [x, y, z], face }] }; a
 * point's face is the model face it lies on.
 */
export class Lines {
    #workspace;
    #history;
    #nextId = 1;

    constructor({ workspace, history }) {
        this.#workspace = workspace;
        this.#history = history;
    }

    get all() {
        return this.#workspace.lines;
    }

    find(id) {
        return this.all.find((line) => line.id === id) ?? null;
    }

    /** Starts a new line at one point; resolves to its id. */
    start(kind, point) {
        const id = `${kind}-${Date.now().toString(36)}-${this.#nextId++}`;
        this.#change(`Start ${kind}`, 'line-add', (lines) =>
            [...lines, { id, kind, points: [copyPoint(point)] }]);
        return id;
    }

    /** Adds a whole line at once (an accepted suggestion); returns its id. */
    add(kind, points, label = `Add ${kind}`) {
        const id = `${kind}-${Date.now().toString(36)}-${this.#nextId++}`;
        this.#change(label, 'line-add', (lines) =>
            [...lines, { id, kind, points: points.map(copyPoint) }]);
        return id;
    }

    appendPoint(id, point) {
        this.#change('Add point', 'line-point', (lines) => lines.map((line) =>
            line.id === id ? { ...line, points: [...line.points, copyPoint(point)] } : line));
    }

    insertPoint(id, index, point) {
        this.#change('Insert point', 'line-point', (lines) => lines.map((line) => {
            if (line.id !== id) return line;
            const points = [...line.points];
            points.splice(index, 0, copyPoint(point));
            return { ...line, points };
        }));
    }

    /**
     * Moves one point without recording it: the steps of a drag. `commitMoves` records
     * the whole drag as one step.
     */
    previewMove(id, index, point) {
        this.#workspace.setLines(this.all.map((line) => {
            if (line.id !== id) return line;
            const points = [...line.points];
            points[index] = copyPoint(point);
            return { ...line, points };
        }));
    }

    /** Records the drag that began with the lines `before` as one undo step. */
    commitMoves(before) {
        const workspace = this.#workspace;
        const after = workspace.lines;
        if (after === before) return;
        this.#history.execute({
            type: 'line-move', label: 'Move point',
            do: () => workspace.setLines(after),
            undo: () => workspace.setLines(before),
        });
    }

    /** Removes one point; a line left without points goes too. */
    deletePoint(id, index) {
        this.#change('Delete point', 'line-delete', (lines) => lines
            .map((line) => (line.id === id
                ? { ...line, points: line.points.filter((_, i) => i !== index) } : line))
            .filter((line) => line.points.length > 0));
    }

    /** Drops the last point of a line (Backspace while drawing). */
    dropLastPoint(id) {
        const line = this.find(id);
        if (line) this.deletePoint(id, line.points.length - 1);
    }

    deleteLine(id) {
        const line = this.find(id);
        if (!line) return;
        this.#change(`Delete ${line.kind}`, 'line-delete',
            (lines) => lines.filter((candidate) => candidate.id !== id));
    }

    #change(label, type, edit) {
        const workspace = this.#workspace;
        const before = workspace.lines;
        const after = edit(before);
        this.#history.execute({
            type, label,
            do: () => workspace.setLines(after),
            undo: () => workspace.setLines(before),
        });
    }
}

function copyPoint(point) {
    return { position: [...point.position], face: point.face };
}
