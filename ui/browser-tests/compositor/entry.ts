// A bare page for the compositor's pixel tests: the engine's picture and sound code, a fake host
// that answers pictures made in the page, and read-back helpers. Built by compositor.pw.ts.
import { getInterpolatedValueWithFades } from '../../src/engine/keyframes';
import type { Clip, ProjectSettings } from '../../src/engine/types';
import { defaultProjectSettings } from '../../src/engine/types';
import { decodeVideoFrameUrl, loadEngine } from '../../src/engine/render/browser';
import { createPreviewView, type PreviewView } from '../../src/engine/render/scene';
import type { FrameContext, Invoke } from '../../src/engine/render/context';
import { renderExport } from '../../src/engine/export/renderExport';
import { browserExportEngine } from '../../src/engine/export/surface';
import { convertFileSrc } from '../../src/host';
import { exportClipList } from '../../src/engine/export/clipList';
import { mixExportAudio } from '../../src/engine/audio/mix';
import { createLiveAudio } from '../../src/engine/audio/live';
import { toneToolkit } from '../../src/engine/audio/tone';
import { composeFrame } from '../../src/engine/render/compose';
import { createCamera } from '../../src/engine/render/scene';
import { createExportSurface } from '../../src/engine/export/surface';
import { directPixels } from '../../src/engine/export/direct';
import { needsMultisampling } from '../../src/engine/render/multisample';
import { frameContext, viewRefs } from '../../src/engine/test-support/render';
import { Scene } from 'three';

type RGBA = [number, number, number, number];

/** A solid picture as a PNG data URL (what get_image_data answers for a picture file). */
function solidPng(w: number, h: number, css: string): string {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const g = c.getContext('2d')!;
  g.fillStyle = css;
  g.fillRect(0, 0, w, h);
  return c.toDataURL('image/png');
}

/** pictures by file name: "red_320x180.png" is a solid red 320 × 180 picture */
function pictureFor(path: string): string {
  const m = /([a-z]+)_(\d+)x(\d+)\.png$/.exec(path);
  if (!m) throw 'No such file (os error 2)';
  return solidPng(Number(m[2]), Number(m[3]), m[1]);
}

const calls: { cmd: string; args: Record<string, unknown> }[] = [];
const savedFrames = new Map<number, string>();
let savedWav: string | null = null;

const fakeInvoke: Invoke = (async (cmd: string, args: Record<string, unknown> = {}) => {
  calls.push({ cmd, args: cmd === 'save_export_frame' || cmd === 'save_export_audio' ? { ...args, pngBase64: undefined, wavBase64: undefined } : args });
  switch (cmd) {
    case 'get_image_data':
      return pictureFor(String(args.path));
    case 'get_video_frame':
      // a "video" is a picture whose colour changes with the source time: below 1 s cyan, after it magenta
      return solidPng(320, 180, Number(args.timeMs) < 1000 ? 'cyan' : 'magenta');
    case 'save_export_frame':
      savedFrames.set(Number(args.frameIndex), String(args.pngBase64));
      return null;
    case 'save_export_audio':
      savedWav = String(args.wavBase64);
      return null;
    case 'assemble_exported_video':
      return null;
    default:
      throw `Command ${cmd} not found`;
  }
}) as Invoke;

let view: PreviewView | null = null;
const drawFrame = loadEngine();

function config(w: number, h: number): ProjectSettings {
  return { ...defaultProjectSettings(), width: w, height: h, fps: 10 };
}

function context(time: number, clips: Clip[], cfg: ProjectSettings): FrameContext {
  return frameContext({ time, projectConfig: cfg, ...viewRefs(view!), invoke: fakeInvoke, topAudios: [] }, clips);
}

/** Draws the preview at t and answers the pixels at the given frame points (y downwards). */
async function previewPixels(clips: Clip[], t: number, points: [number, number][], w = 320, h = 180): Promise<RGBA[]> {
  const cfg = config(w, h);
  if (!view) {
    const canvas = document.createElement('canvas');
    document.body.appendChild(canvas);
    view = createPreviewView(canvas, w, h);
  }
  await drawFrame(context(t, clips, cfg));
  // Read the drawing buffer right after a render, before the page composites it away.
  view.renderer.render(view.scene, view.camera);
  const gl = view.renderer.getContext();
  return points.map(([x, y]) => {
    const px = new Uint8Array(4);
    gl.readPixels(x, h - 1 - y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    return [...px] as RGBA;
  });
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The box of the lit pixels of an RGBA buffer, top row first (null when nothing is lit). */
function litBox(data: Uint8Array | Uint8ClampedArray, w: number, h: number, topFirst = true): Box | null {
  let box: Box | null = null;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      if (data[i] < 128 || data[i + 3] < 128) continue;
      const row = topFirst ? y : h - 1 - y;
      box = box
        ? { left: Math.min(box.left, x), top: Math.min(box.top, row), right: Math.max(box.right, x + 1), bottom: Math.max(box.bottom, row + 1) }
        : { left: x, top: row, right: x + 1, bottom: row + 1 };
    }
  }
  return box;
}

/** The lit box of the preview drawn at t, on a monitor of its own at w × h. */
/** A paused preview draw of `clips` at `time` on view `v`, as the program monitor asks for it. */
function previewContext(v: PreviewView, clips: Clip[], time: number, w: number, h: number, projectPath: string, invoke: Invoke): FrameContext {
  return frameContext({ time, projectConfig: config(w, h), currentProjectPath: projectPath, ...viewRefs(v), invoke, topAudios: [] }, clips);
}

async function previewLitBox(clips: Clip[], t: number, w: number, h: number): Promise<Box | null> {
  const canvas = document.createElement('canvas');
  const v = createPreviewView(canvas, w, h);
  await drawFrame(previewContext(v, clips, t, w, h, '/p', fakeInvoke));
  v.renderer.render(v.scene, v.camera);
  const gl = v.renderer.getContext();
  const px = new Uint8Array(w * h * 4);
  gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
  v.renderer.dispose();
  return litBox(px, w, h, false);
}

/** The lit box of white lines written on a w × h canvas at `px` pixels, centred as one block. */
function referenceTextBox(lines: string[], font: string, px: number, w: number, h: number): Box | null {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const g = c.getContext('2d')!;
  g.fillStyle = 'white';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.font = `${px}px "${font}"`;
  const L = 1.2 * px;
  lines.forEach((line, k) => g.fillText(line, w / 2, (h - L * lines.length) / 2 + L / 2 + k * L));
  return litBox(g.getImageData(0, 0, w, h).data, w, h);
}

/** The lit box of the first frame an export of the clips saves, drawn through a scene of its own. */
async function exportLitBox(clips: Clip[], w: number, h: number): Promise<Box | null> {
  savedFrames.clear();
  const v = createPreviewView(document.createElement('canvas'), w, h);
  const errors: string[] = [];
  await renderExport(
    {
      targetPath: '/out.mp4',
      fps: 10,
      projectConfig: { ...config(w, h), fps: 10 },
      currentProjectPath: '/p',
      clips: exportClipList(clips, [{ id: 0, type: 'video' }], '/p'),
      sceneRef: { current: v.scene },
      cameraRef: { current: v.camera },
      groupsRef: { current: v.groups },
      getInterpolatedValueWithFades,
      settingsFolder: null,
      onProgress: () => {},
      onError: (m) => errors.push(m),
    },
    { ...browserExportEngine(convertFileSrc), invoke: fakeInvoke, log: console },
  );
  v.renderer.dispose();
  if (errors.length) throw new Error(errors.join('; '));
  const img = new Image();
  img.src = savedFrames.get(0)!;
  await img.decode();
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const g = c.getContext('2d')!;
  g.drawImage(img, 0, 0);
  return litBox(g.getImageData(0, 0, w, h).data, w, h);
}

async function pngPixels(url: string, points: [number, number][]): Promise<RGBA[]> {
  const img = new Image();
  img.src = url;
  await img.decode();
  const c = document.createElement('canvas');
  c.width = img.width;
  c.height = img.height;
  const g = c.getContext('2d')!;
  g.drawImage(img, 0, 0);
  return points.map(([x, y]) => [...g.getImageData(x, y, 1, 1).data] as RGBA);
}

/** Runs a whole export through the real renderer, target, read-back and PNG workers. */
async function exportPixels(clips: Clip[], fps: number, points: [number, number][], w = 320, h = 180) {
  calls.length = 0;
  savedFrames.clear();
  savedWav = null;
  const errors: string[] = [];
  const progress: number[] = [];
  const engine = browserExportEngine(convertFileSrc);
  engine.mix.fetch = async () => {
    throw new Error('no sound in this test');
  };
  const outcome = await renderExport(
    {
      targetPath: '/out.mp4',
      fps,
      projectConfig: { ...config(w, h), fps },
      currentProjectPath: '/p',
      clips: exportClipList(clips, [{ id: 0, type: 'video' }, { id: 1, type: 'video' }], '/p'),
      sceneRef: { current: view!.scene },
      cameraRef: { current: view!.camera },
      groupsRef: { current: view!.groups },
      getInterpolatedValueWithFades,
      settingsFolder: null,
      onProgress: (p) => progress.push(p),
      onError: (m) => errors.push(m),
    },
    { ...engine, invoke: fakeInvoke, log: console },
  );
  const frames: RGBA[][] = [];
  for (let i = 0; i < savedFrames.size; i++) frames.push(await pngPixels(savedFrames.get(i)!, points));
  const first = savedFrames.get(0) ?? '';
  return { outcome, errors, progress, frames, cmds: calls.map((c) => c.cmd), pngPrefix: first.slice(0, 22) };
}

/** A WAV of a sine tone made in the page, as a blob URL for the mix's fetch. */
function toneWav(seconds: number, freq: number, amp: number, rate = 44100): string {
  const n = Math.round(seconds * rate);
  const buf = new ArrayBuffer(44 + n * 2);
  const v = new DataView(buf);
  const s = (o: number, t: string) => [...t].forEach((ch, i) => v.setUint8(o + i, ch.charCodeAt(0)));
  s(0, 'RIFF'); v.setUint32(4, 36 + n * 2, true); s(8, 'WAVE'); s(12, 'fmt ');
  v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true); v.setUint32(24, rate, true);
  v.setUint32(28, rate * 2, true); v.setUint16(32, 2, true); v.setUint16(34, 16, true); s(36, 'data'); v.setUint32(40, n * 2, true);
  for (let i = 0; i < n; i++) v.setInt16(44 + i * 2, Math.round(amp * 32767 * Math.sin((2 * Math.PI * freq * i) / rate)), true);
  return URL.createObjectURL(new Blob([buf], { type: 'audio/wav' }));
}

/** Mixes clips with the real OfflineAudioContext; answers samples of the sent WAV. */
async function mixSamples(clips: Clip[], M: number, sounds: Record<string, [number, number, number]>, at: number[]) {
  const urls: Record<string, string> = {};
  for (const [name, [sec, f, a]] of Object.entries(sounds)) urls['/p/videos/' + name] = toneWav(sec, f, a);
  let wav = '';
  const t0 = performance.now();
  await mixExportAudio(clips, M, '/p', getInterpolatedValueWithFades, {
    createContext: (c, l, r) => new OfflineAudioContext(c, l, r),
    fetch: (url) => (url in urls ? fetch(urls[url]) : Promise.reject(new Error('404'))),
    toUrl: (p) => p,
    invoke: (async (_cmd: string, args: Record<string, unknown>) => void (wav = String(args.wavBase64))) as Invoke,
    log: console,
  });
  const ms = performance.now() - t0;
  const bytes = Uint8Array.from(atob(wav), (c) => c.charCodeAt(0));
  const dv = new DataView(bytes.buffer);
  const frames = dv.getUint32(40, true) / 4;
  // peak of |left| and |right| in a 10 ms window after each time
  const peaks = at.map((t) => {
    const from = Math.round(t * 44100);
    let l = 0;
    let r = 0;
    for (let i = from; i < Math.min(frames, from + 441); i++) {
      l = Math.max(l, Math.abs(dv.getInt16(44 + i * 4, true)));
      r = Math.max(r, Math.abs(dv.getInt16(44 + i * 4 + 2, true)));
    }
    return [l / 32768, r / 32768];
  });
  return { frames, rate: dv.getUint32(24, true), channels: dv.getUint16(22, true), bits: dv.getUint16(34, true), peaks, ms };
}

const fromBase64 = (b64: string) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));

/**
 * Mixes clips of one MP3 (Base64) with the real OfflineAudioContext and answers, for each
 * timeline time, how many samples from it the loudest sample within 50 ms lies. With `raw` the
 * context's decoder is handed those bytes instead: the same frames without their header, which
 * every decoder decodes with the priming left in, as WebKitGTK's does with the header too.
 */
async function mixMp3Clicks(clips: Clip[], M: number, mp3: string, raw: string | null, at: number[]) {
  const bytes = fromBase64(mp3);
  const rawBytes = raw ? fromBase64(raw) : null;
  let wav = '';
  await mixExportAudio(clips, M, '/p', getInterpolatedValueWithFades, {
    createContext: (c, l, r) => {
      const ctx = new OfflineAudioContext(c, l, r);
      if (!rawBytes) return ctx;
      return {
        destination: ctx.destination,
        createBufferSource: () => ctx.createBufferSource(),
        createGain: () => ctx.createGain(),
        createBiquadFilter: () => ctx.createBiquadFilter(),
        startRendering: () => ctx.startRendering(),
        decodeAudioData: () => ctx.decodeAudioData(rawBytes.slice().buffer),
      };
    },
    fetch: async () => new Response(bytes.slice()),
    toUrl: (p) => p,
    invoke: (async (_cmd: string, args: Record<string, unknown>) => void (wav = String(args.wavBase64))) as Invoke,
    log: { log() {}, warn: console.warn, error: console.error },
  });
  const dv = new DataView(fromBase64(wav).buffer);
  const frames = dv.getUint32(40, true) / 4;
  return at.map((t) => {
    const mid = Math.round(t * 44100);
    let best = mid;
    for (let i = Math.max(0, mid - 2205); i < Math.min(frames, mid + 2205); i++)
      if (Math.abs(dv.getInt16(44 + i * 4, true)) > Math.abs(dv.getInt16(44 + best * 4, true))) best = i;
    return best - mid;
  });
}

/**
 * An export of the timeline through the real host's commands (the test forwards `hostInvoke` to
 * the command driver); the sound files come over HTTP from the test's server.
 */
async function exportThroughHost(clips: Clip[], fps: number, w: number, h: number, projectPath: string, targetPath: string, fileBase: string) {
  const host = (window as unknown as { hostInvoke(cmd: string, args: unknown): Promise<unknown> }).hostInvoke;
  const invoke = ((cmd: string, args: Record<string, unknown> = {}) => host(cmd, args)) as Invoke;
  const errors: string[] = [];
  const progress: number[] = [];
  const engine = browserExportEngine((p) => fileBase + encodeURIComponent(p));
  const canvas = document.createElement('canvas');
  const v = createPreviewView(canvas, w, h);
  const outcome = await renderExport(
    {
      targetPath,
      fps,
      projectConfig: { ...config(w, h), fps },
      currentProjectPath: projectPath,
      clips: exportClipList(clips, [{ id: 0, type: 'video' }, { id: 1, type: 'video' }, { id: 2, type: 'audio' }], projectPath),
      sceneRef: { current: v.scene },
      cameraRef: { current: v.camera },
      groupsRef: { current: v.groups },
      getInterpolatedValueWithFades,
      settingsFolder: null,
      onProgress: (p) => progress.push(p),
      onError: (m) => errors.push(m),
    },
    { ...engine, invoke, log: console },
  );
  v.renderer.dispose();
  return { outcome, errors, progress };
}

/**
 * The number a "bars" video shows (ten bands, bit k of the frame number white in band k), read
 * off the preview drawn through the real host at each time.
 */
async function previewBarsThroughHost(clips: Clip[], times: number[], w: number, h: number, projectPath: string) {
  const host = (window as unknown as { hostInvoke(cmd: string, args: unknown): Promise<unknown> }).hostInvoke;
  const invoke = ((cmd: string, args: Record<string, unknown> = {}) => host(cmd, args)) as Invoke;
  const v = createPreviewView(document.createElement('canvas'), w, h);
  const draw = loadEngine();
  const gl = v.renderer.getContext();
  const out: number[] = [];
  for (const time of times) {
    await draw(previewContext(v, clips, time, w, h, projectPath, invoke));
    v.renderer.render(v.scene, v.camera);
    const row = new Uint8Array(w * 4);
    gl.readPixels(0, h - 1 - Math.floor(h * 0.3), w, 1, gl.RGBA, gl.UNSIGNED_BYTE, row);
    let n = 0;
    for (let k = 0; k < 10; k++) if (row[Math.floor(((k + 0.5) * w) / 10) * 4] > 128) n |= 1 << k;
    out.push(n);
  }
  v.renderer.dispose();
  return out;
}

/** Live preview sound on Tone.js: a clip's player loads, starts at its place, follows pause. */
async function liveAudioProbe() {
  const url = toneWav(4, 440, 0.3);
  const toolkit = toneToolkit();
  const live = createLiveAudio(toolkit, () => url);
  const states: string[] = [];
  // capture the chain's player through the toolkit
  let player: { loaded: boolean; state: string; playbackRate: number; volume: number } | null = null;
  const make = toolkit.createChain;
  toolkit.createChain = (u) => {
    const chain = make(u);
    player = chain.player;
    return chain;
  };
  const clip = {
    id: 'a', name: 's.wav', start: 0, duration: 4, originalduration: 4, beginmoment: 1, color: 'x', trackId: 0, maxduration: 4,
    effects: [{ id: 'p', name: 'pitch', category: 'audio', instanceId: 'p', intensity: 3 }],
    keyframes: { volume: [{ id: 'v', time: 0, value: -6 }], speed: [{ id: 's', time: 0, value: 1.5 }] },
  } as unknown as Clip;
  live.syncLiveAudio([clip], 0.5, true, '/p', getInterpolatedValueWithFades);
  for (let i = 0; i < 100 && !player!.loaded; i++) await new Promise((r) => setTimeout(r, 50));
  live.syncLiveAudio([clip], 0.6, true, '/p', getInterpolatedValueWithFades);
  states.push(player!.state);
  const loaded = player!.loaded;
  const rate = player!.playbackRate;
  const volume = player!.volume;
  live.syncLiveAudio([clip], 0.7, false, '/p', getInterpolatedValueWithFades);
  states.push(player!.state);
  live.dispose();
  return { loaded, states, rate, volume, running: toolkit.running() };
}

/** A detailed w × h picture (gradients, hard edges, noise), rows bottom first as the frame decoder gives them. */
function detailedPicture(w: number, h: number, seed = 12345): ImageData {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      const i = (y * w + x) * 4;
      data[i] = (x * 255) / (w - 1);
      data[i + 1] = ((x >> 3) + (y >> 3)) & 1 ? 250 : seed >>> 24;
      data[i + 2] = (y * 255) / (h - 1);
      data[i + 3] = 255;
    }
  return new ImageData(data, w, h);
}

/**
 * A detailed w × h picture (gradients, hard edges, noise) as the frame decoder gives it, rows
 * bottom first, composed alone for an export and both drawn and taken directly: the number of
 * bytes where the two differ, and the largest difference.
 */
function directAgainstDrawn(w: number, h: number) {
  const img = detailedPicture(w, h);
  const surface = createExportSurface(w, h);
  const scene = new Scene();
  const camera = createCamera(w, h);
  const ctx = frameContext({ projectConfig: config(w, h), ...viewRefs({ scene, renderer: surface.renderer, camera }), invoke: fakeInvoke, topAudios: [] });
  const clip = { id: 'v', name: 'v.mp4', start: 0, duration: 1, originalduration: 1, beginmoment: 0, color: 'x', trackId: 0, maxduration: 1 } as Clip;
  composeFrame([{ id: 'v', img, clip }], ctx, { makeCanvas: () => document.createElement('canvas'), fontGeneration: () => 0, random: Math.random, invoke: fakeInvoke, decodeImage: async () => img, log: console });
  const direct = directPixels(scene, camera, w, h);
  surface.render(scene, camera);
  const drawn = surface.readPixels();
  surface.release();
  if (!direct) return { direct: false, differing: -1, largest: -1 };
  let differing = 0;
  let largest = 0;
  for (let i = 0; i < drawn.length; i++) {
    const d = Math.abs(drawn[i] - direct[i]);
    if (d) differing++;
    largest = Math.max(largest, d);
  }
  return { direct: true, differing, largest };
}

/**
 * The monitor's two renderers on one scene of stacked pictures (`layers`: size, keyframes and
 * blend mode of each, bottom first): whether the frame needs the samples, the bytes where the
 * multisampled and the plain drawing differ, and which canvas the monitor's draw shows.
 */
function plainAgainstSampled(w: number, h: number, layers: { w: number; h: number; keyframes?: Clip['keyframes']; blendmode?: string }[]) {
  const main = document.createElement('canvas');
  const over = document.createElement('canvas');
  document.body.append(main, over);
  const v = createPreviewView(main, w, h, over);
  const ctx = previewContext(v, [], 0, w, h, '/p', fakeInvoke);
  const frames = layers.map((l, i) => {
    const clip = { id: `l${i}`, name: `l${i}.mp4`, start: 0, duration: 1, originalduration: 1, beginmoment: 0, color: 'x', trackId: i, maxduration: 1, dimensions: { x: l.w, y: l.h }, keyframes: { ...(i ? { opacity: [{ id: 'o', time: 0, value: 0.5 }] } : {}), ...l.keyframes }, blendmode: l.blendmode } as Clip;
    return { id: clip.id, img: detailedPicture(l.w, l.h, 777 + i), clip };
  });
  composeFrame(frames, ctx, { makeCanvas: () => document.createElement('canvas'), fontGeneration: () => 0, random: () => 0.5, invoke: fakeInvoke, decodeImage: async () => frames[0].img, log: console });
  const read = (r: NonNullable<PreviewView['plain']>) => {
    r.render(v.scene, v.camera);
    const gl = r.getContext();
    const px = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
    return px;
  };
  const sampled = read(v.renderer);
  const plain = v.plain ? read(v.plain) : null;
  let differing = 0;
  let largest = 0;
  if (plain)
    for (let i = 0; i < plain.length; i++) {
      const d = Math.abs(plain[i] - sampled[i]);
      if (d) differing++;
      largest = Math.max(largest, d);
    }
  v.draw.render(v.scene, v.camera);
  const shown = main.style.visibility === 'hidden' ? 'none' : over.style.visibility === 'hidden' ? 'sampled' : 'plain';
  // under the plain canvas the monitor's own is left empty
  const under = new Uint8Array(w * h * 4);
  const gl = v.renderer.getContext();
  gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, under);
  const underLit = under.some((b) => b !== 0);
  const needs = needsMultisampling(v.scene, v.camera, w, h);
  v.renderer.dispose();
  v.plain?.dispose();
  main.remove();
  over.remove();
  return { plain: !!plain, needs, differing, largest, shown, underLit };
}

/** A video frame's JPEG (Base64) decoded as the compositor decodes them: its RGBA at [x, y], rows top first. */
async function videoFramePixels(base64: string, points: [number, number][]): Promise<RGBA[]> {
  const p = (await decodeVideoFrameUrl(`data:image/jpeg;base64,${base64}`)) as ImageData;
  return points.map(([x, y]) => {
    const i = ((p.height - 1 - y) * p.width + x) * 4;
    return Array.from(p.data.subarray(i, i + 4)) as RGBA;
  });
}

Object.assign(window, { videoFramePixels, plainAgainstSampled, directAgainstDrawn, previewBarsThroughHost, previewPixels, previewLitBox, referenceTextBox, exportLitBox, exportPixels, mixSamples, mixMp3Clicks, exportThroughHost, liveAudioProbe, __ready: true });
