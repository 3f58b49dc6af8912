import { ApiError } from './ApiError.js';

/**
 * The service's HTTP API: the only module that calls fetch. Every call resolves to the
 * parsed answer or rejects with an ApiError that carries the service's "detail".
 */
async function request(method, path, { body, as = 'json', signal } = {}) {
    let response;
    try {
        response = await fetch(path, { method, body, signal });
    } catch (error) {
        if (error?.name === 'AbortError') throw error;
        throw new ApiError(0, 'The Gorewright service does not answer. Is it still running?');
    }
    if (!response.ok) throw await ApiError.fromResponse(response);
    try {
        if (as === 'attachment') {
            const disposition = response.headers.get('Content-Disposition') ?? '';
            return { bytes: await response.arrayBuffer(), disposition };
        }
        return as === 'json' ? await response.json() : await response.arrayBuffer();
    } catch (error) {
        if (error?.name === 'AbortError') throw error;
        throw new ApiError(response.status, `Unreadable answer from ${path}: ${error.message}`);
    }
}

export const api = {
    /** @returns {Promise<string[]>} the example models' file names */
    async listExamples(signal) {
        const body = await request('GET', '/api/examples', { signal });
        return (body.examples ?? []).map((example) => example.filename);
    },

    /** Registers an example model; resolves to its model record. */
    loadExample(filename, signal) {
        return request('POST', `/api/examples/${encodeURIComponent(filename)}/load`, { signal });
    },

    /**
     * Uploads an STL file (a File or Blob); resolves to its model record. With `onProgress`
     * it is told the share of the bytes sent so far (0 to 1), which fetch cannot report.
     */
    uploadStl(file, signal, onProgress = null) {
        const form = new FormData();
        form.append('file', file, file.name ?? 'model.stl');
        if (onProgress) return sendWithProgress('/api/upload-stl', form, signal, onProgress);
        return request('POST', '/api/upload-stl', { body: form, signal });
    },

    /** The model's STL bytes as an ArrayBuffer. */
    modelFile(modelId, signal) {
        return request('GET', `/api/models/${encodeURIComponent(modelId)}/file`,
            { as: 'arrayBuffer', signal });
    },

    /**
     * The project archive of a registered model and a workspace object: resolves to
     * { bytes: ArrayBuffer, disposition: the Content-Disposition header }.
     */
    saveProject(body, signal) {
        return request('POST', '/api/save-project',
            { body: JSON.stringify(body), as: 'attachment', signal });
    },

    /** Opens a project file (a File or Blob): resolves to { model: record, workspace }. */
    openProject(file, signal) {
        const form = new FormData();
        form.append('file', file, file.name ?? 'project.gorewright');
        return request('POST', '/api/open-project', { body: form, signal });
    },

    /** Cuts a region open along seam polylines; resolves to the cut mesh answer. */
    cutPatternMesh(body, signal) {
        return postJson('/api/cut-pattern-mesh', body, signal);
    },

    /** Flattens one piece; resolves to the unwrap answer. */
    unwrapPattern(body, signal) {
        return postJson('/api/unwrap-pattern', body, signal);
    },

    /** Per-vertex flattening risk of a region, in [0, 1]. */
    patternRisk(body, signal) {
        return postJson('/api/pattern-risk', body, signal);
    },

    /**
     * Proposed darts (paths mouth first) for several strategies of one region, in one request:
     * { suggestions: [the answer of each strategy, or { strategy, status, detail } where it was
     * refused] }.
     */
    suggestDarts(body, strategies, signal) {
        return postJson('/api/suggest-dart', { ...body, strategies }, signal);
    },

    /** Registers a copy of a model with fewer triangles; resolves to the preview record. */
    reducePreview(modelId, targetFaceCount, signal) {
        return postJson(`/api/models/${encodeURIComponent(modelId)}/reduce-preview`,
            { target_face_count: targetFaceCount }, signal);
    },

    /** Registers a copy of a model scaled by [x, y, z] about its centre; the preview record. */
    scalePreview(modelId, scale, signal) {
        return postJson(`/api/models/${encodeURIComponent(modelId)}/scale-preview`,
            { scale }, signal);
    },

    /**
     * A print-ready pattern file ("pdf" or "svg" as the body's format): resolves to
     * { bytes: ArrayBuffer, disposition: the Content-Disposition header }.
     */
    exportPattern(body, signal) {
        return request('POST', '/api/export-pattern',
            { body: JSON.stringify(body), as: 'attachment', signal });
    },

    /** The seam report of a pattern (the export body with format "report"). */
    seamReport(body, signal) {
        return postJson('/api/export-pattern', body, signal);
    },

    /** Whether a newer release exists; never fails on the service's side. */
    versionCheck(signal) {
        return request('GET', '/api/version-check', { signal });
    },
};

function sendWithProgress(path, body, signal, onProgress) {
    return new Promise((resolve, reject) => {
        const xhr = new XMLHttpRequest();
        const aborted = () => reject(signal?.reason ?? new DOMException('Cancelled', 'AbortError'));
        if (signal?.aborted) {
            aborted();
            return;
        }
        signal?.addEventListener('abort', () => xhr.abort(), { once: true });
        xhr.upload.addEventListener('progress', (event) => {
            if (event.lengthComputable && event.total > 0) onProgress(event.loaded / event.total);
        });
        xhr.addEventListener('abort', aborted);
        xhr.addEventListener('error', () => reject(
            new ApiError(0, 'The Gorewright service does not answer. Is it still running?')));
        xhr.addEventListener('load', async () => {
            const response = new Response(xhr.responseText,
                { status: xhr.status, statusText: xhr.statusText });
            if (!response.ok) {
                reject(await ApiError.fromResponse(response));
                return;
            }
            try {
                resolve(await response.json());
            } catch (error) {
                reject(new ApiError(xhr.status, `Unreadable answer from ${path}: ${error.message}`));
            }
        });
        xhr.open('POST', path);
        xhr.send(body);
    });
}

function postJson(path, body, signal) {
    return request('POST', path, { body: JSON.stringify(body), signal });
}
