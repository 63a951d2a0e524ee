// The seven video effects: they move the clip's group or add planes to it that show the clip's
// own picture (tinted, shifted or faded), noise, dust shapes or an effect video's frames.
// Objects are made once per clip, found again by name, hidden when their effect is off.
import {
  CatmullRomCurve3,
  CircleGeometry,
  DataTexture,
  Group,
  LinearFilter,
  Mesh,
  MeshBasicMaterial,
  PlaneGeometry,
  RGBAFormat,
  RepeatWrapping,
  SRGBColorSpace,
  Texture,
  TubeGeometry,
  UnsignedByteType,
  Vector3,
  type BufferGeometry,
  type Object3D,
} from 'three';
import type { Clip, Effect } from '../types';
import type { VideoEffectId } from '../effectList';
import { applyBlend, type BlendName } from './blend';
import { num, type ImageLike, type Invoke, type Logger } from './context';

export const BLUR_COPIES = 64;
export const DUST_PARTICLES = 30;
export const DUST_VIDEO = 'grain_and_dust.mp4';

export interface EffectDeps {
  random(): number;
  invoke: Invoke;
  decodeImage(dataUrl: string): Promise<ImageLike>;
  log: Logger;
}

export interface EffectTarget {
  clip: Clip;
  group: Group;
  plane: Mesh<PlaneGeometry, MeshBasicMaterial>;
  width: number;
  height: number;
  /** timeline seconds */
  time: number;
  settingsFolder: string | null;
}

/** The first effect of a name on a clip. */
export function firstEffect(clip: Clip, name: VideoEffectId): Effect | undefined {
  return clip.effects?.find((e) => e.name === name);
}

/** The intensity of an effect that is on, or 0 when it is off or absent. */
export function effectIntensity(clip: Clip, name: VideoEffectId): number {
  const e = firstEffect(clip, name);
  const i = e ? num(e.intensity, 0) : 0;
  return i > 0 ? i : 0;
}

function child<T extends Object3D>(group: Group, name: string): T | undefined {
  return group.getObjectByName(name) as T | undefined;
}

function hide(group: Group, ...names: string[]) {
  for (const n of names) {
    const o = group.getObjectByName(n);
    if (o) o.visible = false;
  }
}

function effectMaterial(blend: BlendName, opts: { ownsMap?: boolean; color?: number } = {}): MeshBasicMaterial {
  const m = new MeshBasicMaterial({ transparent: true, depthTest: false, depthWrite: false });
  if (opts.color !== undefined) m.color.setHex(opts.color);
  m.userData.ownsMap = opts.ownsMap ?? false;
  applyBlend(m, blend);
  return m;
}

/** A plane of the clip plane's shape, added to the group under a name. */
function addPlane(group: Group, name: string, material: MeshBasicMaterial): Mesh<PlaneGeometry, MeshBasicMaterial> {
  const mesh = new Mesh(new PlaneGeometry(1, 1), material);
  mesh.name = name;
  mesh.rotation.order = 'YXZ';
  group.add(mesh);
  return mesh;
}

/** Shows the clip plane's texture of this draw. */
function showPlaneTexture(copy: Mesh<PlaneGeometry, MeshBasicMaterial>, plane: Mesh<PlaneGeometry, MeshBasicMaterial>) {
  const map = plane.material.map;
  if (copy.material.map !== map) {
    if ((copy.material.map === null) !== (map === null)) copy.material.needsUpdate = true;
    copy.material.map = map;
  }
}

/** Scale, rotation and texture of the clip plane. */
function copyPlane(copy: Mesh<PlaneGeometry, MeshBasicMaterial>, plane: Mesh<PlaneGeometry, MeshBasicMaterial>) {
  copy.scale.copy(plane.scale);
  copy.rotation.copy(plane.rotation);
  showPlaneTexture(copy, plane);
}

function cameraShake(t: EffectTarget) {
  const e = firstEffect(t.clip, 'camera_shake');
  if (!e) return;
  const w = 2 * Math.PI * num(e.frequency);
  t.group.position.x += (num(e.hIntensity) / 100) * t.width * Math.sin(w * t.time);
  t.group.position.y += (num(e.vIntensity) / 100) * t.height * Math.cos(w * t.time);
}

function chromaticAberration(t: EffectTarget) {
  const I = effectIntensity(t.clip, 'chromatic_aberration');
  if (I <= 0 || !t.plane.material.map) return hide(t.group, 'effect_ca_red', 'effect_ca_blue');
  const layers: [string, number, number][] = [
    ['effect_ca_red', 0xff0000, -0.2 * I],
    ['effect_ca_blue', 0x0000ff, 0.2 * I],
  ];
  for (const [name, color, x] of layers) {
    const m = child<Mesh<PlaneGeometry, MeshBasicMaterial>>(t.group, name) ?? addPlane(t.group, name, effectMaterial('add', { color }));
    copyPlane(m, t.plane);
    m.material.opacity = 1;
    m.position.set(x, 0, 0);
    m.visible = true;
  }
}

function blur(t: EffectTarget) {
  const I = effectIntensity(t.clip, 'blur');
  const names = Array.from({ length: BLUR_COPIES }, (_, k) => 'effect_mblur_' + k);
  if (I <= 0 || !t.plane.material.map) return hide(t.group, ...names);
  for (let k = 0; k < BLUR_COPIES; k++) {
    const f = k / (BLUR_COPIES - 1);
    const m = child<Mesh<PlaneGeometry, MeshBasicMaterial>>(t.group, names[k]) ?? addPlane(t.group, names[k], effectMaterial('normal'));
    copyPlane(m, t.plane);
    m.position.set(f * 5 * I, 0, 0.001);
    m.material.opacity = Math.max(0.01, 0.3 * (1 - f));
    m.visible = true;
  }
}

function makeGrainTexture(random: () => number): DataTexture {
  const size = 256;
  const data = new Uint8Array(size * size * 4);
  for (let i = 0; i < size * size; i++) {
    const v = Math.floor(random() * 255);
    data[i * 4] = v;
    data[i * 4 + 1] = v;
    data[i * 4 + 2] = v;
    data[i * 4 + 3] = 255;
  }
  const tex = new DataTexture(data, size, size, RGBAFormat, UnsignedByteType);
  tex.wrapS = RepeatWrapping;
  tex.wrapT = RepeatWrapping;
  tex.magFilter = LinearFilter;
  tex.minFilter = LinearFilter;
  tex.needsUpdate = true;
  return tex;
}

function makeDustGroup(random: () => number): Group {
  const g = new Group();
  g.name = 'effect_dust_group';
  for (let k = 0; k < DUST_PARTICLES; k++) {
    const r = random();
    let geometry: BufferGeometry;
    if (r > 0.4) {
      const pts = Array.from({ length: 5 }, () => new Vector3((random() - 0.5) * 0.25, (random() - 0.5) * 0.25, 0));
      geometry = new TubeGeometry(new CatmullRomCurve3(pts, false, 'centripetal', 0.5), 12, 0.004, 3, false);
    } else if (r > 0.15) {
      geometry = new CircleGeometry(0.02, 12);
    } else {
      geometry = new PlaneGeometry(0.003, 2);
    }
    const m = effectMaterial('normal', { color: random() > 0.4 ? 0x000000 : 0xffffff });
    m.opacity = 0.8;
    const mesh = new Mesh(geometry, m);
    mesh.name = 'part_' + k;
    g.add(mesh);
  }
  return g;
}

function filmGrain(t: EffectTarget, random: () => number) {
  const I = effectIntensity(t.clip, 'film_grain');
  if (I <= 0) return hide(t.group, 'effect_grain', 'effect_dust_group');
  let grain = child<Mesh<PlaneGeometry, MeshBasicMaterial>>(t.group, 'effect_grain');
  if (!grain) {
    const m = effectMaterial('normal', { ownsMap: true });
    m.map = makeGrainTexture(random);
    grain = addPlane(t.group, 'effect_grain', m);
  }
  grain.visible = true;
  const map = grain.material.map!;
  map.offset.set(random(), random());
  map.repeat.set(4, 4);
  grain.material.opacity = (I / 100) * 0.2;
  grain.scale.copy(t.plane.scale);
  grain.position.set(0, 0, 0.01);

  let dust = child<Group>(t.group, 'effect_dust_group');
  if (!dust) {
    dust = makeDustGroup(random);
    t.group.add(dust);
  }
  dust.visible = true;
  const w = t.plane.scale.x;
  const h = t.plane.scale.y;
  for (const part of dust.children) {
    if (random() < I / 160) {
      part.visible = true;
      part.position.set((random() - 0.5) * w * 1.4, (random() - 0.5) * h * 1.4, 0.02);
      part.rotation.z = random() * Math.PI * 2;
      const s = 0.3 + random() * 2.5;
      part.scale.set(s, s, 1);
    } else {
      part.visible = false;
    }
  }
}

function glitchFlash(t: EffectTarget, random: () => number) {
  const I = effectIntensity(t.clip, 'glitch_flash');
  if (I <= 0 || !t.plane.material.map) return hide(t.group, 'effect_glitch');
  const m = child<Mesh<PlaneGeometry, MeshBasicMaterial>>(t.group, 'effect_glitch') ?? addPlane(t.group, 'effect_glitch', effectMaterial('add'));
  showPlaneTexture(m, t.plane);
  if (random() < I / 100) {
    m.visible = true;
    m.position.set((random() - 0.5) * 2 * I, (random() - 0.5) * 0.4 * I, 0.02);
    m.scale.copy(t.plane.scale);
    m.material.opacity = random() * 0.8;
  } else {
    m.visible = false;
  }
}

function glitchRgb(t: EffectTarget, random: () => number) {
  const I = effectIntensity(t.clip, 'glitch_rgb');
  const names = ['effect_glitch_rgb_red', 'effect_glitch_rgb_blue', 'effect_glitch_rgb_blocks_red', 'effect_glitch_rgb_blocks_blue'];
  if (I <= 0 || !t.plane.material.map) return hide(t.group, ...names);
  const [red, blue, blockRed, blockBlue] = names.map((n, k) =>
    child<Mesh<PlaneGeometry, MeshBasicMaterial>>(t.group, n) ??
    addPlane(t.group, n, effectMaterial('add', { color: k % 2 === 0 ? 0xff0000 : 0x0000ff })),
  );
  for (const m of [red, blue, blockRed, blockBlue]) showPlaneTexture(m, t.plane);
  const spread = 4 * I;
  const p = I / 100;
  const place = (m: Mesh<PlaneGeometry, MeshBasicMaterial>, z: number) => {
    m.visible = true;
    copyPlane(m, t.plane);
    m.position.set((random() - 0.5) * spread, (random() - 0.5) * spread * 0.1, z);
    m.material.opacity = 0.4 + random() * 0.5;
  };
  if (random() < p) place(red, 0.02);
  else red.visible = false;
  if (Math.sin(((t.time * 30 * I) / 50)) > 1 - p) place(blue, 0.03);
  else blue.visible = false;

  if (random() < 0.4 * p) {
    for (const [m, z] of [[blockRed, 0.04], [blockBlue, 0.05]] as const) {
      m.visible = true;
      copyPlane(m, t.plane);
      m.position.set(0, 0, z);
      m.material.opacity = 0.8 + random() * 0.2;
    }
    for (let round = 0; round < 8; round++) {
      if (random() > 0.4) {
        const d = (random() - 0.5) * 15 * I;
        if (random() < 0.5) {
          blockRed.position.x = d;
          blockBlue.position.x = -0.2 * d;
        } else {
          blockBlue.position.x = d;
          blockRed.position.x = -0.2 * d;
        }
      }
    }
  } else {
    blockRed.visible = false;
    blockBlue.visible = false;
  }
}

/** Puts a frame of an effect video on a plane; the plane keeps its last good frame on failure. */
export async function EffectVideoOverlay(
  folder: string | null,
  name: string,
  plane: Mesh<PlaneGeometry, MeshBasicMaterial>,
  t: number,
  deps: Pick<EffectDeps, 'invoke' | 'decodeImage' | 'log'>,
): Promise<void> {
  try {
    let path: string | null = null;
    if (folder) {
      try {
        await deps.invoke('sync_video_effect', { settingsFolder: folder, videoName: name });
        path = folder + '/effects/' + name;
      } catch (err) {
        deps.log.error('Sync error:', err);
      }
    }
    if (!path) {
      deps.log.warn('Efeito ainda não disponível localmente.');
      return;
    }
    const url = await deps.invoke('get_video_frame', { path, timeMs: Math.floor(t * 1000) });
    let img: ImageLike;
    try {
      img = await deps.decodeImage(url);
    } catch {
      return;
    }
    applyBlend(plane.material, 'screen');
    const old = plane.material.map;
    const tex = new Texture(img as unknown as HTMLImageElement);
    tex.colorSpace = SRGBColorSpace;
    tex.needsUpdate = true;
    plane.material.map = tex;
    plane.material.needsUpdate = true;
    old?.dispose();
  } catch (err) {
    deps.log.error('Erro no fluxo do efeito:', err);
  }
}

function filmGrainDust(t: EffectTarget, deps: EffectDeps) {
  const I = effectIntensity(t.clip, 'film_grain_dust');
  if (I <= 0 || !t.plane.material.map) return hide(t.group, 'effect_video_dust_overlay');
  let m = child<Mesh<PlaneGeometry, MeshBasicMaterial>>(t.group, 'effect_video_dust_overlay');
  if (!m) {
    const mat = effectMaterial('normal', { ownsMap: true });
    mat.opacity = 0;
    m = addPlane(t.group, 'effect_video_dust_overlay', mat);
  }
  void EffectVideoOverlay(t.settingsFolder, DUST_VIDEO, m, t.time, deps);
  if (m.material.map) {
    m.material.opacity = I / 100;
    m.visible = true;
    m.scale.copy(t.plane.scale);
    m.rotation.copy(t.plane.rotation);
    m.position.set(0, 0, 0.06);
  }
}

/** Each video effect of the effect list, drawn in the order written here (not the library's). */
const DRAW: Record<VideoEffectId, (t: EffectTarget, deps: EffectDeps) => void> = {
  camera_shake: (t) => cameraShake(t),
  chromatic_aberration: (t) => chromaticAberration(t),
  blur: (t) => blur(t),
  film_grain: (t, d) => filmGrain(t, d.random),
  glitch_flash: (t, d) => glitchFlash(t, d.random),
  glitch_rgb: (t, d) => glitchRgb(t, d.random),
  film_grain_dust: (t, d) => filmGrainDust(t, d),
};

/** Applies a clip's video effects in their fixed order, after composeFrame has placed it. */
export function applyVideoEffects(t: EffectTarget, deps: EffectDeps): void {
  for (const draw of Object.values(DRAW)) draw(t, deps);
}
