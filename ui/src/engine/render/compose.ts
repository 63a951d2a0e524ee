// Places every visible clip's plane in the scene: picture, size, position, rotation, opacity,
// blend mode, then its video effects.
import { CanvasTexture, LinearFilter, LinearMipmapLinearFilter, NearestFilter, SRGBColorSpace, Texture, type Group, type Mesh, type MeshBasicMaterial, type PlaneGeometry } from 'three';
import type { Clip } from '../types';
import { applyBlend } from './blend';
import { num, type FrameContext, type ImageLike, type RenderDeps, type VisibleFrame } from './context';
import { applyVideoEffects, type EffectDeps } from './effects';
import { cameraDistance, clipPlaneOf, createClipGroup, disposeGroup, STACK_STEP } from './scene';
import { drawTextCanvas, textKey, textLayout } from './text';

export const FIT_TOLERANCE = 0.01;

export interface Placement {
  /** drawn size in project pixels */
  width: number;
  height: number;
  /** group position in scene units */
  x: number;
  y: number;
  z: number;
  /** radians about the view axis (group) and the vertical axis (plane) */
  rotZ: number;
  rotY: number;
  opacity: number;
}

function vec(v: unknown, a: string, b: string): [number, number] {
  if (v && typeof v === 'object') {
    const o = v as Record<string, unknown>;
    return [num(o[a]), num(o[b])];
  }
  return [0, 0];
}

/**
 * Where and how big a clip is drawn at time t; `stack` is its index from the bottom. A text
 * clip is drawn at the size of its text box (`textSize`, else its layout unmeasured): one canvas
 * pixel to one project pixel.
 */
export function placeClip(
  clip: Clip,
  img: ImageLike | null,
  stack: number,
  t: number,
  W: number,
  H: number,
  interp: FrameContext['getInterpolatedValueWithFades'],
  textSize?: { width: number; height: number },
): Placement {
  const isText = img === null;
  const [rot, rot3d] = vec(interp(t, clip, 'rotation3d'), 'rot', 'rot3d');
  let srcW: number;
  let srcH: number;
  if (isText) {
    const box = textSize ?? textLayout(clip);
    srcW = box.width;
    srcH = box.height;
  } else {
    srcW = clip.dimensions?.x || img?.width || W;
    srcH = clip.dimensions?.y || img?.height || H;
  }
  const fills = !isText && Math.abs(srcW / srcH - W / H) < FIT_TOLERANCE;
  const zoom = num(interp(t, clip, 'zoom'), 1) || 1;
  const [px, py] = vec(interp(t, clip, 'position'), 'x', 'y');
  const width = (fills ? W : srcW) * zoom;
  const height = (fills ? H : srcH) * zoom;
  const cx = px + W / 2;
  const cy = py + H / 2;
  const shift = rot3d ? ((clip.dimensions?.x || width) / 5) * (rot3d < 0 ? -1 : 1) : 0;
  const opacity = num(interp(t, clip, 'opacity'), 1);
  return {
    width,
    height,
    x: cx + shift,
    y: -cy,
    z: stack * STACK_STEP,
    rotZ: (-rot * Math.PI) / 180,
    rotY: (rot3d * Math.PI) / 180,
    opacity,
  };
}

export type ComposeDeps = Pick<RenderDeps, 'makeCanvas' | 'fontGeneration'> & EffectDeps;

/**
 * Pixels decoded by a worker come bottom row first, as the texture wants them; WebGL turns an
 * image element's rows itself (bitmaps are made turned, and WebGL does not touch them).
 */
const rowsFlipped = (img: ImageLike) => typeof ImageData !== 'undefined' && img instanceof ImageData;

const sameSize = (a: ImageLike | null, b: ImageLike) => !!a && a.width === b.width && a.height === b.height;

/**
 * Whether a picture is drawn smaller than its pixels anywhere: scaled below one to one, or turned
 * about the vertical axis. Planes sit at or in front of the plane that the camera shows one to
 * one, so a picture that is not is only ever magnified and never reads its mipmaps.
 */
export function pictureMinified(p: Placement, img: ImageLike): boolean {
  return p.rotY !== 0 || Math.abs(p.width) < img.width || Math.abs(p.height) < img.height;
}

// How far off a whole pixel a picture's corner may be for its texels to be read alone: the
// drawing's own rounding, so that a picture moving across pixels changes nothing it can show as it
// starts or stops being read so.
const ON_PIXELS = 1 / 256;
// How far the camera may carry a texel from its pixel in front of depth 0 (the stack's planes sit
// a tenth of a unit apart, for their order only): well within the texel's own pixel.
const STACKED_SHIFT = 0.25;

const isWhole = (v: number) => Math.abs(v - Math.round(v)) <= ON_PIXELS;

/**
 * Whether the clip's picture lands texel on pixel in a W × H frame: drawn at its own size,
 * unturned, its corners on pixels' corners, no farther in front of the one-to-one depth than a
 * quarter pixel of magnification at its edges, and no effect plane showing it too. Sampled between
 * texels (a drawn plane's pixels always land a hair off their centres), a dark pixel beside a
 * bright one would take a trace of it in linear light; such a picture is read texel by texel
 * instead, and comes out as it was decoded.
 */
export function pictureOnPixels(group: Group, plane: Mesh<PlaneGeometry, MeshBasicMaterial>, W: number, H: number): boolean {
  const map = plane.material.map;
  const img = map?.image as ImageLike | null | undefined;
  if (!map || !img || (map as CanvasTexture).isCanvasTexture) return false;
  const turned = (o: { rotation: { x: number; y: number; z: number } }) => o.rotation.x !== 0 || o.rotation.y !== 0 || o.rotation.z !== 0;
  if (turned(group) || turned(plane) || group.scale.x !== 1 || group.scale.y !== 1 || group.scale.z !== 1) return false;
  if (Math.abs(plane.scale.x) !== img.width || Math.abs(plane.scale.y) !== img.height) return false;
  const o = map.offset;
  const r = map.repeat;
  if (o.x !== 0 || o.y !== 0 || Math.abs(r.x) !== 1 || Math.abs(r.y) !== 1 || map.rotation !== 0) return false;
  for (const child of group.children) if (child !== plane && child.visible && (child as Mesh).isMesh && ((child as Mesh).material as MeshBasicMaterial).map === map) return false;
  // Frame pixel (px, py) is scene point (px, −py).
  const left = group.position.x + plane.position.x - img.width / 2;
  const top = -(group.position.y + plane.position.y) - img.height / 2;
  if (!isWhole(left) || !isWhole(top)) return false;
  // In front of depth 0 the camera magnifies about the frame's centre.
  const d = cameraDistance(H);
  const z = group.position.z + plane.position.z;
  if (!(z < d)) return false;
  const grown = Math.abs(d / (d - z) - 1);
  const reach = Math.max(Math.abs(left - W / 2), Math.abs(left + img.width - W / 2), Math.abs(top - H / 2), Math.abs(top + img.height - H / 2));
  return grown * reach <= STACKED_SHIFT;
}

/** The picture's texels read alone when it lands on pixels, else blended as its size needs. */
function sampleForPlacement(map: Texture | null, onPixels: boolean): void {
  if (!map || (map as CanvasTexture).isCanvasTexture) return;
  const mag = onPixels ? NearestFilter : LinearFilter;
  const min = onPixels ? NearestFilter : map.generateMipmaps ? LinearMipmapLinearFilter : LinearFilter;
  if (map.magFilter === mag && map.minFilter === min) return;
  map.magFilter = mag;
  map.minFilter = min;
  // The filters go to the GPU with an upload.
  map.needsUpdate = true;
}

/** A texture whose storage takes `img`: a picture's, of its size, made with or without mipmaps alike. */
function takes(t: Texture | null | undefined, img: ImageLike, mipmaps: boolean): t is Texture {
  return !!t && !(t as CanvasTexture).isCanvasTexture && t.generateMipmaps === mipmaps && sameSize(t.image as ImageLike | null, img);
}

function pictureTexture(img: ImageLike, mipmaps: boolean): Texture {
  const tex = new Texture(img as unknown as HTMLImageElement);
  tex.generateMipmaps = mipmaps;
  tex.minFilter = mipmaps ? LinearMipmapLinearFilter : LinearFilter;
  return tex;
}

/**
 * Gives the plane the frame's picture; an unchanged picture or text keeps its texture. A picture
 * gets mipmaps only when it is drawn minified: making them costs more than the upload.
 *
 * Pictures of one size take turns in two textures that keep their GPU storage (`spareMap` holds
 * the one not shown): a new picture goes into the texture the previous draw did not read.
 * Writing into a texture that a draw still being rasterized reads makes the upload wait for that
 * draw, which on a software rasterizer holds the page's thread for most of a frame.
 */
function setPicture(group: Group, frame: VisibleFrame, deps: ComposeDeps, mipmaps: boolean) {
  const plane = clipPlaneOf(group)!;
  const material = plane.material;
  const isText = frame.img === null;
  const key: unknown = isText ? textKey(frame.clip, deps.fontGeneration()) : frame.img;
  const old = material.map;
  // A texture is made with or without room for mipmaps; the other need takes a new one.
  const fits = !!old && (isText || old.generateMipmaps === mipmaps);
  if (group.userData.pictureKey === key && old && fits) return;
  const spare = group.userData.spareMap as Texture | undefined;
  group.userData.spareMap = undefined;
  let tex: Texture | null = null;
  if (isText) {
    if (frame.clip.type === 'text') {
      const text = drawTextCanvas(frame.clip, deps.makeCanvas);
      tex = new CanvasTexture(text.canvas as unknown as HTMLCanvasElement);
      group.userData.textSize = { width: text.width, height: text.height };
    }
  } else {
    const img = frame.img!;
    const turn = takes(old, img, mipmaps);
    if (turn && takes(spare, img, mipmaps)) {
      tex = spare;
      tex.image = img;
    } else {
      spare?.dispose();
      tex = pictureTexture(img, mipmaps);
    }
    tex.flipY = !rowsFlipped(img);
    // The current texture waits for the next picture of this size.
    if (turn) group.userData.spareMap = old;
  }
  if (isText) spare?.dispose();
  if (tex) {
    tex.colorSpace = SRGBColorSpace;
    tex.needsUpdate = true;
  }
  if ((old === null) !== (tex === null)) material.needsUpdate = true;
  material.map = tex;
  if (group.userData.spareMap !== old) old?.dispose();
  group.userData.pictureKey = tex ? key : undefined;
}

export function composeFrame(frames: readonly VisibleFrame[], ctx: FrameContext, deps: ComposeDeps): void {
  const scene = ctx.sceneRef.current;
  if (!scene || !ctx.rendererRef.current) return;
  const W = ctx.projectConfig.width;
  const H = ctx.projectConfig.height;
  const groups = ctx.groupsRef.current;
  const present = new Set(frames.map((f) => f.id));
  for (const [id, group] of groups) {
    if (present.has(id)) continue;
    scene.remove(group);
    disposeGroup(group);
    groups.delete(id);
  }
  frames.forEach((frame, i) => {
    let group = groups.get(frame.id);
    if (!group) {
      group = createClipGroup();
      scene.add(group);
      groups.set(frame.id, group);
    }
    const plane = clipPlaneOf(group)!;
    const img = frame.img;
    let p: Placement;
    if (img) {
      p = placeClip(frame.clip, img, i, ctx.time, W, H, ctx.getInterpolatedValueWithFades);
      setPicture(group, frame, deps, pictureMinified(p, img));
    } else {
      setPicture(group, frame, deps, true);
      const textSize = group.userData.textSize as { width: number; height: number } | undefined;
      p = placeClip(frame.clip, null, i, ctx.time, W, H, ctx.getInterpolatedValueWithFades, textSize);
    }
    group.position.set(p.x, p.y, p.z);
    group.rotation.set(0, 0, p.rotZ);
    plane.rotation.set(0, p.rotY, 0);
    plane.scale.set(p.width, p.height, 1);
    plane.material.opacity = p.opacity;
    applyBlend(plane.material, frame.clip.blendmode);
    applyVideoEffects(
      { clip: frame.clip, group, plane, width: W, height: H, time: ctx.time, settingsFolder: ctx.settingsFolder },
      deps,
    );
    if (img) sampleForPlacement(plane.material.map, pictureOnPixels(group, plane, W, H));
  });
}
