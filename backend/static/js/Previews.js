import * as THREE from 'three';

import { EVENTS } from './events.js';
import { isAbort } from './Tasks.js';
import { geometryFromStl } from './Viewport.Geometry.js';

const PREVIEW_COLOUR = 0xd9a441; // amber, so the copy never passes for the source
const GAP_SHARE = 0.15; // space between source and copy, as a share of the wider one
const FIT_MARGIN = 1.15;

/**
 * Reduced and scaled copies of the workspace's model. The service registers each copy as a
 * model of its own; the page shows it in the same 3-D scene to the right of the source (one
 * camera sees both) until the user continues with it, keeps the original or loads another
 * model. Only one preview exists at a time: a new one replaces the last.
 *
 * Continuing with a preview replaces the workspace's model, which clears the region, the
 * lines and the pattern and forgets the undo history (as loading any model does); the
 * caller confirms that first when there is work to lose.
 *
 * Emits EVENTS.previewChanged whenever the preview appears, goes or is replaced.
 * <body data-preview> is "none" or "shown".
 */
export class Previews {
    #api;
    #hub;
    #tasks;
    #workspace;
    #viewport;
    #session;
    #object = null;

    /** null or { record, positions: Float32Array (9 per face), bounds: THREE.Box3 as shown } */
    preview = null;

    constructor({ api, hub, tasks, workspace, viewport, session }) {
        this.#api = api;
        this.#hub = hub;
        this.#tasks = tasks;
        this.#workspace = workspace;
        this.#viewport = viewport;
        this.#session = session;
        document.body.dataset.preview = 'none';
        hub.on(EVENTS.modelChanged, () => this.#clear());
    }

    /** Asks for a copy with about `targetFaceCount` triangles (the service keeps a minimum). */
    reduce(targetFaceCount) {
        return this.#make(`Reducing to ${targetFaceCount.toLocaleString('en-US')} faces…`,
            'Reduce preview failed',
            (modelId, signal) => this.#api.reducePreview(modelId, targetFaceCount, signal));
    }

    /** Asks for a copy scaled by [x, y, z] about the centre of the model's bounds. */
    scale(factors) {
        return this.#make('Scaling…', 'Scale preview failed',
            (modelId, signal) => this.#api.scalePreview(modelId, factors, signal));
    }

    /**
     * Makes the preview the workspace's model. Resolves to true once it is shown, false when
     * there is no preview or loading it failed (the task runner shows why).
     */
    async continueWithPreview() {
        const preview = this.preview;
        if (!preview) return false;
        await this.#session.showRecord(preview.record);
        return this.#session.record === preview.record;
    }

    /** Drops the preview and points the camera at the source again. */
    keepOriginal() {
        if (!this.preview) return;
        this.#clear();
        this.#viewport?.fit();
    }

    async #make(label, failureTitle, request) {
        const source = this.#workspace.model;
        if (!source) return null;
        try {
            const task = { label, failureTitle, key: 'preview' };
            return await this.#tasks.run(task, async (signal) => {
                const record = await request(source.record.model_id, signal);
                const bytes = await this.#api.modelFile(record.model_id, signal);
                signal.throwIfAborted();
                if (this.#workspace.model !== source) return null; // another model came in
                this.#show(record, geometryFromStl(bytes));
                return record;
            });
        } catch (error) {
            if (isAbort(error) || error?.reported) return null;
            throw error;
        }
    }

    #show(record, geometry) {
        this.#removeObject();
        const positions = geometry.getAttribute('position').array;
        const bounds = geometry.boundingBox.clone();
        if (this.#viewport) {
            const mesh = new THREE.Mesh(geometry, new THREE.MeshStandardMaterial({
                color: PREVIEW_COLOUR, roughness: 0.85, metalness: 0, side: THREE.DoubleSide,
            }));
            mesh.name = 'preview';
            const source = sourceBounds(this.#workspace.model.positions);
            const gap = GAP_SHARE * Math.max(source.max.x - source.min.x,
                bounds.max.x - bounds.min.x, 1e-9);
            // Beside the source along x, standing on the same ground.
            mesh.position.set(source.max.x + gap - bounds.min.x, 0, source.min.z - bounds.min.z);
            bounds.translate(mesh.position);
            this.#object = mesh;
            this.#viewport.addOverlay(mesh);
            fitBoxes(this.#viewport, source.union(bounds));
        } else {
            geometry.dispose();
        }
        this.preview = { record, positions, bounds };
        document.body.dataset.preview = 'shown';
        this.#hub.emit(EVENTS.previewChanged, {});
    }

    #clear() {
        this.#removeObject();
        if (!this.preview) return;
        this.preview = null;
        document.body.dataset.preview = 'none';
        this.#hub.emit(EVENTS.previewChanged, {});
    }

    #removeObject() {
        if (!this.#object) return;
        this.#viewport?.removeOverlay(this.#object);
        this.#object.geometry.dispose();
        this.#object.material.dispose();
        this.#object = null;
    }
}

function sourceBounds(positions) {
    const box = new THREE.Box3();
    const point = new THREE.Vector3();
    for (let i = 0; i < positions.length; i += 3) {
        box.expandByPoint(point.set(positions[i], positions[i + 1], positions[i + 2]));
    }
    return box;
}

/** Points the camera at `box` from its present direction, so both models are in view. */
function fitBoxes(viewport, box) {
    const camera = viewport.camera;
    const controls = viewport.controls;
    const sphere = box.getBoundingSphere(new THREE.Sphere());
    const radius = Math.max(sphere.radius, 1e-9);
    const direction = camera.position.clone().sub(controls.target);
    if (direction.lengthSq() === 0) direction.set(0, -1, 1);
    direction.normalize();
    const halfFov = THREE.MathUtils.degToRad(camera.fov) / 2;
    const halfFovX = Math.atan(Math.tan(halfFov) * camera.aspect);
    const distance = (FIT_MARGIN * radius) / Math.sin(Math.min(halfFov, halfFovX));
    camera.position.copy(sphere.center).addScaledVector(direction, distance);
    camera.near = distance / 100;
    camera.far = distance * 100;
    camera.updateProjectionMatrix();
    controls.target.copy(sphere.center);
    controls.maxDistance = Math.max(controls.maxDistance, distance * 20);
    controls.update();
    viewport.requestRender();
}
