import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { CONTAINED, INTERSECTED, MeshBVH, NOT_INTERSECTED } from 'three-mesh-bvh';

import { EVENTS } from './events.js';
import { FaceColours } from './Viewport.FaceColours.js';

const INSIDE_COLOUR = 0x7f93ab; // inside of open surfaces, so holes read as holes
const WIRE_COLOUR = 0x27303a;
const GRID_COLOUR = 0xb4bcc6;
const GRID_CENTRE_COLOUR = 0x8a95a3;
const VIEW_DIRECTION = new THREE.Vector3(0.9, -1.5, 0.95).normalize(); // from the front left
const FIT_MARGIN = 1.15;

/**
 * The 3-D view: owns the three.js renderer, scene, camera and orbit controls, the shown
 * model and its ground grid. Draws on demand (after a change), not every frame.
 *
 * The scene is z-up, as STL files usually are. The model keeps its own coordinates; the
 * grid lies under it at its lowest z, with cells of a round size in model units.
 *
 * Face ids are the model's: the shown mesh is the file's triangle soup in file order, and
 * the ray and sphere queries (three-mesh-bvh, built indirect so that order is kept) answer
 * in those ids. The face colours compose the base colour, the selection and the face
 * layers (Viewport.FaceColours.js). Other modules add their own objects as overlays.
 *
 * Emits EVENTS.pickingReady on the hub once the model can be picked.
 *
 * Throws from the constructor when WebGL cannot start.
 */
export class Viewport {
    #container;
    #renderer;
    #scene = new THREE.Scene();
    #camera = new THREE.PerspectiveCamera(35, 1, 0.1, 1000);
    #controls;
    #model = null; // THREE.Group with the outside, inside and wire meshes
    #outside = null;
    #wire = null;
    #colours = null;
    #bvh = null;
    #hub;
    #helpers = new THREE.Group();
    #overlays = new THREE.Group();
    #frameRequested = false;
    #wireframe = false;
    #raycaster = new THREE.Raycaster();

    constructor(container, hub = null) {
        this.#container = container;
        this.#hub = hub;
        this.#renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true });
        this.#renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
        this.#renderer.setClearColor(0x000000, 0); // the page's gradient shows through
        this.#renderer.domElement.classList.add('view-canvas');
        container.prepend(this.#renderer.domElement);

        this.#camera.up.set(0, 0, 1);
        this.#camera.position.copy(VIEW_DIRECTION).multiplyScalar(300);
        this.#scene.add(this.#camera);

        // Lights ride with the camera, so the side facing the user is always lit.
        this.#scene.add(new THREE.HemisphereLight(0xffffff, 0x8f897f, 0.9));
        const key = new THREE.DirectionalLight(0xffffff, 2.4);
        key.position.set(-1.0, 1.1, 0.7); // high on the left, partly from the side
        const fill = new THREE.DirectionalLight(0xffffff, 0.5);
        fill.position.set(1.0, -0.2, 0.5); // low right
        for (const light of [key, fill]) {
            this.#camera.add(light);
            this.#camera.add(light.target); // at the camera; lights shine along its view
            light.target.position.set(0, 0, -1);
        }

        this.#scene.add(this.#helpers, this.#overlays);
        this.#placeHelpers(new THREE.Box3(new THREE.Vector3(-100, -100, 0),
            new THREE.Vector3(100, 100, 0)));

        this.#controls = new OrbitControls(this.#camera, this.#renderer.domElement);
        this.#controls.zoomToCursor = true;
        // Middle drag orbits as the left does (the wheel zooms), so tools keep the left.
        this.#controls.mouseButtons = {
            LEFT: THREE.MOUSE.ROTATE, MIDDLE: THREE.MOUSE.ROTATE, RIGHT: THREE.MOUSE.PAN,
        };
        this.#controls.addEventListener('change', () => this.requestRender());

        new ResizeObserver(() => this.#resize()).observe(container);
        this.#resize();
    }

    get scene() {
        return this.#scene;
    }

    get camera() {
        return this.#camera;
    }

    get renderer() {
        return this.#renderer;
    }

    get canvas() {
        return this.#renderer.domElement;
    }

    get controls() {
        return this.#controls;
    }

    /** True while a model is shown. */
    get hasModel() {
        return this.#model !== null;
    }

    /** True once the shown model answers pick(), closestPoint() and facesInSphere(). */
    get canPick() {
        return this.#bvh !== null;
    }

    /**
     * Shows a geometry (from geometryFromStl) in place of the current model, fits the
     * camera to it and draws it before returning. The ray-query tree is built just after
     * that first frame.
     */
    showModel(geometry) {
        this.clearModel();
        const faceCount = geometry.getAttribute('position').count / 3;
        this.#colours = new FaceColours(geometry, faceCount);
        const outside = new THREE.Mesh(geometry, new THREE.MeshStandardMaterial({
            color: 0xffffff, vertexColors: true, roughness: 0.85, metalness: 0,
            polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1,
        }));
        this.#outside = outside;
        const inside = new THREE.Mesh(geometry, new THREE.MeshStandardMaterial({
            color: insideTint(), vertexColors: true, roughness: 0.9, metalness: 0,
            side: THREE.BackSide,
            polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1,
        }));
        this.#wire = new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({
            color: WIRE_COLOUR, wireframe: true, transparent: true, opacity: 0.35,
        }));
        this.#wire.visible = this.#wireframe;
        this.#model = new THREE.Group();
        this.#model.add(outside, inside, this.#wire);
        this.#scene.add(this.#model);
        this.#placeHelpers(geometry.boundingBox);
        this.fit();
        this.renderNow();
        const model = this.#model;
        setTimeout(() => {
            if (this.#model !== model) return;
            const start = performance.now();
            this.#bvh = new MeshBVH(geometry, { indirect: true });
            performance.measure('model: ray tree', { start });
            this.#hub?.emit(EVENTS.pickingReady, {});
        }, 0);
    }

    /** Shows `selection` (Uint8Array per face, kept by reference) as the region tint. */
    showSelection(selection) {
        if (!this.#colours) return;
        this.#colours.setSelection(selection);
        this.updateFaces(null);
    }

    /** Recolours the faces whose selection or layer changed (Uint32Array; null: all). */
    updateFaces(faces) {
        if (!this.#colours) return;
        this.#colours.update(faces);
        this.requestRender();
    }

    /**
     * Colours the region's faces by a layer, 'pieces', 'risk' or 'flaws': `colours` is a
     * Uint8Array of sRGB bytes, 3 per model face; null clears the layer. With `marked`
     * (Uint8Array per model face) the layer covers only the marked faces.
     */
    setFaceLayer(name, colours, marked = null) {
        if (!this.#colours) return;
        this.#colours.setLayer(name, colours, marked);
        this.requestRender();
    }

    addOverlay(object) {
        this.#overlays.add(object);
        this.requestRender();
    }

    removeOverlay(object) {
        this.#overlays.remove(object);
        this.requestRender();
    }

    /** The ray from the camera through a point of the page (client pixels). */
    rayAt(clientX, clientY) {
        const rect = this.canvas.getBoundingClientRect();
        const ndc = new THREE.Vector2(
            ((clientX - rect.left) / rect.width) * 2 - 1,
            -((clientY - rect.top) / rect.height) * 2 + 1);
        this.#raycaster.setFromCamera(ndc, this.#camera);
        return this.#raycaster.ray.clone();
    }

    /**
     * The model's surface under a point of the page: null, or { point, face, normal }
     * (the face's geometric normal, turned towards the camera).
     */
    pick(clientX, clientY) {
        if (!this.#model) return null;
        const ray = this.rayAt(clientX, clientY);
        let hit = null;
        if (this.#bvh) {
            hit = this.#bvh.raycastFirst(ray, THREE.DoubleSide);
        } else {
            this.#raycaster.ray.copy(ray);
            hit = this.#raycaster.intersectObject(this.#outside, false)[0] ?? null;
        }
        if (!hit) return null;
        const normal = hit.face.normal.clone();
        if (normal.dot(ray.direction) > 0) normal.negate();
        return { point: hit.point.clone(), face: hit.faceIndex, normal };
    }

    /**
     * Whether the camera sees `point`: no face of the model lies on the way to it more than
     * `slack` model units in front of it. True while the ray tree is not built yet.
     */
    isVisible(point, slack = 0) {
        if (!this.#bvh) return true;
        const camera = this.#camera;
        const ray = new THREE.Ray();
        if (camera.isOrthographicCamera) {
            camera.getWorldDirection(ray.direction);
            ray.origin.copy(point).addScaledVector(ray.direction, -camera.far);
        } else {
            ray.origin.copy(camera.position);
            ray.direction.subVectors(point, camera.position).normalize();
        }
        const reach = ray.origin.distanceTo(point);
        const hit = this.#bvh.raycastFirst(ray, THREE.DoubleSide);
        return !hit || hit.distance >= reach - slack;
    }

    /** The surface point nearest to `point`: null, or { point, face }. */
    closestPoint(point) {
        if (!this.#bvh) return null;
        const result = this.#bvh.closestPointToPoint(point, {});
        if (!result) return null;
        return { point: result.point.clone(), face: result.faceIndex };
    }

    /**
     * Which face shows at each pixel of the canvas: { ids: Int32Array (row 0 at the top,
     * -1 where no face shows), width, height } in device pixels. Renders the model once
     * more off screen, each face in a colour that spells its id.
     */
    faceIdsOnScreen() {
        if (!this.#outside) return null;
        const size = this.#renderer.getDrawingBufferSize(new THREE.Vector2());
        const target = new THREE.WebGLRenderTarget(size.x, size.y, {
            type: THREE.UnsignedByteType, format: THREE.RGBAFormat, depthBuffer: true,
        });
        const scene = new THREE.Scene();
        const material = faceIdMaterial();
        scene.add(new THREE.Mesh(this.#outside.geometry, material));
        const clear = new THREE.Color();
        this.#renderer.getClearColor(clear);
        const clearAlpha = this.#renderer.getClearAlpha();
        this.#renderer.setClearColor(0x000000, 0);
        this.#renderer.setRenderTarget(target);
        this.#renderer.render(scene, this.#camera);
        const bytes = new Uint8Array(size.x * size.y * 4);
        this.#renderer.readRenderTargetPixels(target, 0, 0, size.x, size.y, bytes);
        this.#renderer.setRenderTarget(null);
        this.#renderer.setClearColor(clear, clearAlpha);
        target.dispose();
        material.dispose();
        const ids = new Int32Array(size.x * size.y);
        for (let row = 0; row < size.y; row++) {
            const from = (size.y - 1 - row) * size.x; // the target's rows run bottom up
            for (let column = 0; column < size.x; column++) {
                const at = 4 * (from + column);
                ids[row * size.x + column] = (bytes[at] | (bytes[at + 1] << 8) |
                    (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) - 1;
            }
        }
        return { ids, width: size.x, height: size.y };
    }

    /** Ids of the faces that reach into the sphere, as a Uint32Array. */
    facesInSphere(centre, radius) {
        if (!this.#bvh) return new Uint32Array(0);
        const sphere = new THREE.Sphere(centre, radius);
        const corner = new THREE.Vector3();
        const found = [];
        this.#bvh.shapecast({
            intersectsBounds: (box) => {
                if (!sphere.intersectsBox(box)) return NOT_INTERSECTED;
                corner.set(
                    Math.max(centre.x - box.min.x, box.max.x - centre.x),
                    Math.max(centre.y - box.min.y, box.max.y - centre.y),
                    Math.max(centre.z - box.min.z, box.max.z - centre.z));
                return corner.lengthSq() <= radius * radius ? CONTAINED : INTERSECTED;
            },
            intersectsTriangle: (triangle, face, contained) => {
                if (contained || triangle.intersectsSphere(sphere)) found.push(face);
                return false;
            },
        });
        return Uint32Array.from(found);
    }

    /** Removes the shown model and frees its GPU buffers. */
    clearModel() {
        if (!this.#model) return;
        this.#scene.remove(this.#model);
        const geometries = new Set();
        this.#model.traverse((object) => {
            if (!object.isMesh) return;
            geometries.add(object.geometry);
            object.material.dispose();
        });
        geometries.forEach((geometry) => geometry.dispose());
        this.#model = null;
        this.#outside = null;
        this.#wire = null;
        this.#colours = null;
        this.#bvh = null;
        this.requestRender();
    }

    /** Points the camera at the whole model from the default direction. */
    fit() {
        if (!this.#model) return;
        const sphere = this.#model.children[0].geometry.boundingSphere;
        const radius = Math.max(sphere.radius, 1e-9);
        const halfFov = THREE.MathUtils.degToRad(this.#camera.fov) / 2;
        const halfFovX = Math.atan(Math.tan(halfFov) * this.#camera.aspect);
        const distance = (FIT_MARGIN * radius) / Math.sin(Math.min(halfFov, halfFovX));
        this.#camera.position.copy(sphere.center).addScaledVector(VIEW_DIRECTION, distance);
        this.#camera.near = distance / 100;
        this.#camera.far = distance * 100;
        this.#camera.updateProjectionMatrix();
        this.#controls.target.copy(sphere.center);
        this.#controls.minDistance = radius / 50;
        this.#controls.maxDistance = distance * 20;
        this.#controls.update();
        this.requestRender();
    }

    /** Shows or hides the triangle edges over the shaded model. */
    setWireframe(on) {
        this.#wireframe = on;
        if (this.#wire) this.#wire.visible = on;
        this.requestRender();
    }

    /** Draws once on the next animation frame (several requests share one frame). */
    requestRender() {
        if (this.#frameRequested) return;
        this.#frameRequested = true;
        requestAnimationFrame(() => {
            this.#frameRequested = false;
            this.renderNow();
        });
    }

    /** Draws immediately. */
    renderNow() {
        this.#renderer.render(this.#scene, this.#camera);
    }

    #resize() {
        const width = Math.max(1, this.#container.clientWidth);
        const height = Math.max(1, this.#container.clientHeight);
        this.#renderer.setSize(width, height, false);
        this.#camera.aspect = width / height;
        this.#camera.updateProjectionMatrix();
        this.renderNow();
    }

    /** A grid under the box, about 20 round-sized cells across, and axes at the origin. */
    #placeHelpers(box) {
        this.#helpers.clear();
        const size = box.getSize(new THREE.Vector3());
        const span = Math.max(size.x, size.y, size.z, 1e-9);
        const cell = roundStep(span / 10);
        const cells = 2 * Math.ceil((0.75 * Math.max(size.x, size.y) + 2 * cell) / cell / 2) + 2;
        const grid = new THREE.GridHelper(cells * cell, cells, GRID_CENTRE_COLOUR, GRID_COLOUR);
        grid.rotation.x = Math.PI / 2; // the helper lies in xz; the scene is z-up
        const centre = box.getCenter(new THREE.Vector3());
        grid.position.set(snap(centre.x, cell), snap(centre.y, cell), box.min.z);
        grid.material.transparent = true;
        grid.material.opacity = 0.8;
        const axes = new THREE.AxesHelper(cell * 2);
        axes.position.z = box.min.z;
        this.#helpers.add(grid, axes);
    }
}

/** Draws face k (of the triangle soup, 3 vertices each) in the colour of k + 1. */
function faceIdMaterial() {
    return new THREE.ShaderMaterial({
        glslVersion: THREE.GLSL3,
        side: THREE.DoubleSide,
        blending: THREE.NoBlending,
        vertexShader: `
            flat out highp uint vFace;
            void main() {
                vFace = uint(gl_VertexID / 3 + 1);
                gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
            }`,
        fragmentShader: `
            flat in highp uint vFace;
            out highp vec4 faceColour;
            void main() {
                faceColour = vec4(float(vFace & 255u), float((vFace >> 8) & 255u),
                    float((vFace >> 16) & 255u), float((vFace >> 24) & 255u)) / 255.0;
            }`,
    });
}

/**
 * The inside shares the face colours; this factor turns the base colour into the inside
 * colour (so holes read as holes) and leaves the region's faces a deeper tint of theirs.
 */
function insideTint() {
    const inside = new THREE.Color(INSIDE_COLOUR);
    const base = new THREE.Color(FaceColours.BASE_COLOUR);
    return new THREE.Color(inside.r / base.r, inside.g / base.g, inside.b / base.b);
}

/** The smallest of 1, 2 or 5 times a power of ten that is at least `value`. */
function roundStep(value) {
    const power = 10 ** Math.floor(Math.log10(value));
    for (const factor of [1, 2, 5, 10]) {
        if (factor * power >= value) return factor * power;
    }
    return 10 * power;
}

function snap(value, step) {
    return Math.round(value / step) * step;
}
