// Renderer, scene and camera of the program monitor: one scene unit is one project pixel,
// frame pixel (px, py), y downwards, is scene point (px, −py).
import {
  DoubleSide,
  Group,
  Mesh,
  MeshBasicMaterial,
  PerspectiveCamera,
  PlaneGeometry,
  SRGBColorSpace,
  Scene,
  WebGLRenderer,
  type Object3D,
  type Texture,
} from 'three';
import type { RendererLike } from './context';
import { needsMultisampling } from './multisample';
import { useFastSrgbOutput } from './srgbOutput';

export const CAMERA_FOV = 45;
export const CAMERA_NEAR = 0.1;
export const CAMERA_FAR = 10000;
export const STACK_STEP = 0.1;
export const CLIP_PLANE_NAME = 'clip_plane';

/** Distance at which a 45° vertical view spans `height` units. */
export function cameraDistance(height: number): number {
  return height / 2 / Math.tan(((CAMERA_FOV / 2) * Math.PI) / 180);
}

export function placeCamera(camera: PerspectiveCamera, width: number, height: number): void {
  camera.fov = CAMERA_FOV;
  camera.near = CAMERA_NEAR;
  camera.far = CAMERA_FAR;
  camera.aspect = width / height;
  camera.position.set(width / 2, -height / 2, cameraDistance(height));
  camera.lookAt(width / 2, -height / 2, 0);
  camera.updateProjectionMatrix();
  camera.updateMatrixWorld(true);
}

export function createCamera(width: number, height: number): PerspectiveCamera {
  const camera = new PerspectiveCamera(CAMERA_FOV, width / height, CAMERA_NEAR, CAMERA_FAR);
  placeCamera(camera, width, height);
  return camera;
}

export interface PreviewView {
  /** the monitor's renderer, multisampled, on its canvas */
  renderer: WebGLRenderer;
  /** one without samples on a canvas laid over it, for frames the samples cannot change */
  plain: WebGLRenderer | null;
  /** draws a frame with the renderer it needs and shows that one's canvas */
  draw: RendererLike;
  scene: Scene;
  camera: PerspectiveCamera;
  groups: Map<string, Group>;
}

function monitorRenderer(canvas: HTMLCanvasElement, antialias: boolean, width: number, height: number): WebGLRenderer {
  const renderer = new WebGLRenderer({
    canvas,
    alpha: true,
    antialias,
    powerPreference: 'high-performance',
  });
  renderer.setClearColor(0x000000, 0);
  renderer.setSize(width, height, false);
  renderer.outputColorSpace = SRGBColorSpace;
  return renderer;
}

/**
 * The monitor's renderer on its canvas; the canvas's shown size is the monitor's business. With
 * `plainCanvas` (the same size, over it) frames that multisampling cannot change are drawn there
 * without samples and it is shown over the cleared monitor's canvas: the same pixels, without
 * resolving the samples.
 */
export function createPreviewView(canvas: HTMLCanvasElement, width: number, height: number, plainCanvas?: HTMLCanvasElement): PreviewView {
  useFastSrgbOutput();
  const renderer = monitorRenderer(canvas, true, width, height);
  let plain: WebGLRenderer | null = null;
  const gl = renderer.getContext();
  // The judgement of which frames the samples change holds for four of them.
  if (plainCanvas && gl.getParameter(gl.SAMPLES) === 4) {
    try {
      plain = monitorRenderer(plainCanvas, false, width, height);
      plainCanvas.style.visibility = 'hidden';
    } catch {
      plain = null;
    }
  }
  const view: PreviewView = { renderer, plain, draw: renderer, scene: new Scene(), camera: createCamera(width, height), groups: new Map() };
  if (plain) {
    let shown: WebGLRenderer = renderer;
    view.draw = {
      render(scene, camera) {
        const { width: W, height: H } = renderer.domElement;
        const use = needsMultisampling(scene, camera, W, H) ? renderer : plain!;
        use.render(scene, camera);
        if (use !== shown) {
          // The monitor's own canvas stays shown, under the plain one: it is cleared while that
          // one shows, so that nothing of it comes through where the frame is transparent.
          plain!.domElement.style.visibility = use === plain ? '' : 'hidden';
          if (use === plain) renderer.clear();
          shown = use;
        }
      },
    };
  }
  return view;
}

/** Follows a change of the project's frame size. */
export function resizePreviewView(view: Pick<PreviewView, 'renderer' | 'plain' | 'camera'>, width: number, height: number): void {
  view.renderer.setSize(width, height, false);
  view.plain?.setSize(width, height, false);
  placeCamera(view.camera, width, height);
}

/** A clip's group with its 1 × 1 plane as first child. */
export function createClipGroup(): Group {
  const group = new Group();
  const material = new MeshBasicMaterial({
    transparent: true,
    side: DoubleSide,
    depthWrite: false,
  });
  const plane = new Mesh(new PlaneGeometry(1, 1), material);
  plane.name = CLIP_PLANE_NAME;
  plane.rotation.order = 'YXZ';
  group.add(plane);
  return group;
}

/** The clip's own plane: the first child whose name does not begin with "effect_". */
export function clipPlaneOf(group: Group): Mesh<PlaneGeometry, MeshBasicMaterial> | null {
  for (const child of group.children) {
    if (!child.name.startsWith('effect_') && (child as Mesh).isMesh) return child as Mesh<PlaneGeometry, MeshBasicMaterial>;
  }
  return null;
}

/** Releases the GPU objects under a group: geometries, materials and the textures they own. */
export function disposeGroup(group: Object3D, keep?: (t: Texture) => boolean): void {
  const seen = new Set<unknown>();
  group.traverse((o) => {
    const mesh = o as Mesh;
    if (!mesh.isMesh) return;
    if (mesh.geometry && !seen.has(mesh.geometry)) {
      seen.add(mesh.geometry);
      mesh.geometry.dispose();
    }
    const mats = Array.isArray(mesh.material) ? mesh.material : [mesh.material];
    for (const m of mats) {
      if (!m || seen.has(m)) continue;
      seen.add(m);
      const map = (m as MeshBasicMaterial).map;
      // Copies show the clip plane's texture; only the owner releases it.
      if (map && !seen.has(map) && m.userData.ownsMap !== false && !(keep && keep(map))) {
        seen.add(map);
        map.dispose();
      }
      m.dispose();
    }
  });
  // the clip plane's other texture, kept for its next picture
  const spare = group.userData.spareMap as Texture | undefined;
  if (spare && !(keep && keep(spare))) spare.dispose();
  group.userData.spareMap = undefined;
}
