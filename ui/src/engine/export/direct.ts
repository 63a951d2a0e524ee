// A frame whose scene is a single opaque picture of the frame's own size, drawn one to one with
// nothing over, under or on it, is that picture: each pixel centre samples its texel's centre,
// and the colour goes through the texture's sRGB decoding and the output's encoding back to the
// same byte (drawn, a dark pixel beside a bright one may come out a step brighter, as the renderer
// samples a hair off the centres). Such a frame, an untouched stretch of a video and the most
// common frame of an export, is taken from the picture without drawing it and reading it back.
import { SRGBColorSpace, type Camera, type Material, type Mesh, type MeshBasicMaterial, type Object3D, type Scene } from 'three';
import { blendNameOf } from '../render/blend';
import { placeClip } from '../render/compose';
import type { ImageLike, Interpolate } from '../render/context';
import { effectVideoFrame } from '../render/effects';
import { clipsAt, framePlan } from '../render/frames';
import { cameraDistance, CAMERA_FOV } from '../render/scene';
import type { Clip } from '../types';

const EPS = 1e-6;
const near = (a: number, b: number) => Math.abs(a - b) <= EPS * Math.max(1, Math.abs(b));

/** The meshes the renderer would draw: visible, under visible parents. */
function drawnMeshes(scene: Scene): Mesh[] {
  const out: Mesh[] = [];
  const walk = (o: Object3D) => {
    if (!o.visible) return;
    if ((o as Mesh).isMesh) out.push(o as Mesh);
    for (const c of o.children) walk(c);
  };
  walk(scene);
  return out;
}

function isIdentity(o: Object3D, scale: [number, number, number] = [1, 1, 1], at: [number, number, number] = [0, 0, 0]): boolean {
  return (
    near(o.position.x, at[0]) &&
    near(o.position.y, at[1]) &&
    near(o.position.z, at[2]) &&
    o.rotation.x === 0 &&
    o.rotation.y === 0 &&
    o.rotation.z === 0 &&
    near(o.scale.x, scale[0]) &&
    near(o.scale.y, scale[1]) &&
    near(o.scale.z, scale[2])
  );
}

/** The camera the compositor places for a W × H frame. */
function framesOneToOne(camera: Camera, W: number, H: number): boolean {
  const c = camera as Camera & { isPerspectiveCamera?: boolean; fov?: number; aspect?: number; zoom?: number };
  if (!c.isPerspectiveCamera || c.fov !== CAMERA_FOV || !near(c.aspect ?? 0, W / H) || (c.zoom ?? 1) !== 1) return false;
  const q = camera.quaternion;
  return near(camera.position.x, W / 2) && near(camera.position.y, -H / 2) && near(camera.position.z, cameraDistance(H)) && q.x === 0 && q.y === 0 && q.z === 0;
}

function plainOpaque(m: Material): boolean {
  const b = m as MeshBasicMaterial;
  return (
    !!b.isMeshBasicMaterial &&
    b.visible &&
    b.opacity === 1 &&
    m.userData.blendName === 'normal' &&
    b.color.r === 1 &&
    b.color.g === 1 &&
    b.color.b === 1 &&
    !b.alphaMap &&
    !b.vertexColors &&
    b.alphaTest === 0
  );
}

/** Every pixel's alpha is 255. */
function opaque(data: Uint8ClampedArray): boolean {
  const words = data.byteOffset % 4 === 0 ? new Uint32Array(data.buffer, data.byteOffset, data.length >> 2) : null;
  if (!words || new Uint8Array(new Uint32Array([1]).buffer)[0] !== 1) {
    for (let i = 3; i < data.length; i += 4) if (data[i] !== 255) return false;
    return true;
  }
  for (let i = 0; i < words.length; i++) if (words[i] >>> 24 !== 255) return false;
  return true;
}

/**
 * The frame's pixels, bottom row first as the renderer reads them back, when the scene is one such
 * picture (decoded pixels, rows already turned for the texture); null when it has to be drawn.
 */
export function directPixels(scene: Scene, camera: Camera, W: number, H: number): Uint8ClampedArray | null {
  return directPicture(scene, camera, W, H)?.data ?? null;
}

/** The picture that is the whole frame, as directPixels finds it (its pixels are the frame's). */
export function directPicture(scene: Scene, camera: Camera, W: number, H: number): ImageData | null {
  if (!isIdentity(scene)) return null;
  const meshes = drawnMeshes(scene);
  if (meshes.length !== 1) return null;
  const plane = meshes[0];
  const group = plane.parent;
  if (!group || group.parent !== scene || Array.isArray(plane.material) || !plainOpaque(plane.material)) return null;
  if (!isIdentity(group, [1, 1, 1], [W / 2, -H / 2, 0]) || !isIdentity(plane, [W, H, 1])) return null;
  const geometry = plane.geometry as { type?: string; parameters?: { width?: number; height?: number } };
  if (geometry.type !== 'PlaneGeometry' || geometry.parameters?.width !== 1 || geometry.parameters?.height !== 1) return null;
  const map = (plane.material as MeshBasicMaterial).map;
  const img = map?.image as ImageData | undefined;
  if (!map || map.colorSpace !== SRGBColorSpace || typeof ImageData === 'undefined' || !(img instanceof ImageData) || map.flipY) return null;
  if (img.width !== W || img.height !== H || !framesOneToOne(camera, W, H)) return null;
  const o = map.offset;
  const r = map.repeat;
  if (o.x !== 0 || o.y !== 0 || r.x !== 1 || r.y !== 1 || map.rotation !== 0 || !map.matrixAutoUpdate) return null;
  return opaque(img.data) ? img : null;
}

/** Whether the scene and camera show a W × H frame one to one, as directPicture requires of them. */
export function directView(scene: Scene, camera: Camera, W: number, H: number): boolean {
  return isIdentity(scene) && framesOneToOne(camera, W, H);
}

export interface UntouchedFrameInput {
  clips: readonly Clip[];
  /** timeline seconds */
  time: number;
  width: number;
  height: number;
  interp: Interpolate;
  projectPath: string | null;
  settingsFolder: string | null;
  /**
   * Whether the file's pictures are known to be opaque and of the frame's size: one of them was
   * found to be the whole frame by directPicture in this export. Probed sizes are not enough (a
   * turned video probes at its stored size).
   */
  framesTheExport(path: string): boolean;
}

/**
 * The video frame that frame `time` is, told from the timeline alone: the frame's one visible
 * clip is a video whose pictures have the frame's size, placed, turned, faded and blended as
 * directPicture requires, with no effect on it. Null when anything is in doubt, and the frame is
 * drawn as usual.
 */
export function untouchedVideoFrame(o: UntouchedFrameInput): { path: string; timeMs: number } | null {
  let found: { clip: Clip; path: string; timeMs: number } | null = null;
  for (const clip of clipsAt(o.time, o.clips)) {
    const plan = framePlan(clip, o.time, o.projectPath);
    if (plan.kind === 'none') continue;
    if (found || plan.kind !== 'video') return null;
    found = { clip, path: plan.path, timeMs: plan.timeMs };
  }
  if (!found || !Number.isFinite(found.timeMs) || !o.framesTheExport(found.path)) return null;
  const { clip } = found;
  if ((clip.effects?.length ?? 0) > 0 || effectVideoFrame(clip, o.time, o.settingsFolder)) return null;
  if (blendNameOf(clip.blendmode) !== 'normal') return null;
  const W = o.width;
  const H = o.height;
  const p = placeClip(clip, { width: W, height: H } as ImageLike, 0, o.time, W, H, o.interp);
  const placed =
    near(p.width, W) && near(p.height, H) && near(p.x, W / 2) && near(p.y, -H / 2) && p.z === 0 && p.rotZ === 0 && p.rotY === 0 && p.opacity === 1;
  return placed ? { path: found.path, timeMs: found.timeMs } : null;
}
