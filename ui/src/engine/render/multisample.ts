// Whether multisampling can change any pixel of a draw. It only ever changes pixels that an edge
// of a drawn shape crosses; a picture that fills the frame, or sits on whole pixels, has none
// inside the frame. Four samples lie at least an eighth of a pixel from its sides, and a pixel's
// centre in the middle: an edge less than that from a pixel boundary covers all of a pixel's
// samples or none of them, as it covers its centre or not, so drawn with or without samples
// every pixel is the same (but for a rare step of rounding on the diagonal between a plane's two
// triangles, whose samples take each triangle's own interpolation of the texture's place). The
// monitor draws such frames without them: on a software rasterizer resolving the samples holds
// the page's thread for the whole of the draw.
import { Vector3, type Camera, type Mesh, type Object3D, type PlaneGeometry, type Scene } from 'three';

/** An edge this close to a pixel boundary leaves every sample of the standard four on one side. */
export const EDGE_SLACK = 1 / 16;
const SAME = 1e-6;

const corner = new Vector3();
const inView = new Vector3();

function nearBoundary(v: number, size: number): boolean {
  return v <= EDGE_SLACK || v >= size - EDGE_SLACK || Math.abs(v - Math.round(v)) <= EDGE_SLACK;
}

/** Whether a plane mesh lands on screen as an upright rectangle with its sides on pixel boundaries. */
function planeOnPixels(mesh: Mesh, camera: Camera, W: number, H: number): boolean {
  const geometry = mesh.geometry as PlaneGeometry;
  if (geometry.type !== 'PlaneGeometry') return false;
  const { width, height } = geometry.parameters;
  const xs: number[] = [];
  const ys: number[] = [];
  for (const [sx, sy] of [[-1, -1], [1, -1], [-1, 1], [1, 1]]) {
    corner.set((sx * width) / 2, (sy * height) / 2, 0).applyMatrix4(mesh.matrixWorld);
    // a corner at or behind the camera has no place on screen
    if (inView.copy(corner).applyMatrix4(camera.matrixWorldInverse).z >= 0) return false;
    corner.project(camera);
    xs.push(((corner.x + 1) / 2) * W);
    ys.push(((1 - corner.y) / 2) * H);
  }
  // upright: two distinct x and two distinct y values, each shared by two corners
  const upright = (v: number[]) => {
    const lo = Math.min(...v);
    const hi = Math.max(...v);
    return v.every((x) => Math.abs(x - lo) <= SAME || Math.abs(x - hi) <= SAME) && v.filter((x) => Math.abs(x - lo) <= SAME).length === 2;
  };
  if (!upright(xs) || !upright(ys)) return false;
  return [Math.min(...xs), Math.max(...xs)].every((x) => nearBoundary(x, W)) && [Math.min(...ys), Math.max(...ys)].every((y) => nearBoundary(y, H));
}

/**
 * Whether drawing `scene` into a W × H buffer with four samples a pixel may give any pixel other
 * than drawing it with one: true for anything but upright planes on whole pixels (or outside).
 */
export function needsMultisampling(scene: Scene, camera: Camera, W: number, H: number): boolean {
  scene.updateMatrixWorld();
  camera.updateMatrixWorld();
  let needs = false;
  const walk = (o: Object3D) => {
    if (needs || !o.visible) return;
    const r = o as Object3D & { isMesh?: boolean; isLine?: boolean; isPoints?: boolean; isSprite?: boolean };
    if (r.isLine || r.isPoints || r.isSprite) needs = true;
    else if (r.isMesh) {
      const mats = (o as Mesh).material;
      const shown = (Array.isArray(mats) ? mats : [mats]).filter((m) => m.visible);
      // coverage turned into alpha differs with the samples, whatever the shape
      if (shown.some((m) => m.alphaToCoverage)) needs = true;
      else if (shown.length && !planeOnPixels(o as Mesh, camera, W, H)) needs = true;
    }
    for (const c of o.children) walk(c);
  };
  walk(scene);
  return needs;
}
