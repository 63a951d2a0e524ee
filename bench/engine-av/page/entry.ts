// Page side of the picture and sound benchmarks: the compositor, the export loop and the offline
// mix with the host faked, each next to the bare browser work it is built on.
import { getInterpolatedValueWithFades } from '../../../ui/src/engine/keyframes';
import type { Clip, Effect } from '../../../ui/src/engine/types';
import { defaultProjectSettings } from '../../../ui/src/engine/types';
import { loadEngine } from '../../../ui/src/engine/render/browser';
import { frameContext, viewRefs } from '../../../ui/src/engine/test-support/render';
import { createPreviewView } from '../../../ui/src/engine/render/scene';
import type { FrameContext, Invoke } from '../../../ui/src/engine/render/context';
import { renderExport } from '../../../ui/src/engine/export/renderExport';
import { browserExportEngine, createExportSurface } from '../../../ui/src/engine/export/surface';
import { convertFileSrc } from '../../../ui/src/host';
import { exportClipList } from '../../../ui/src/engine/export/clipList';
import { flipRows } from '../../../ui/src/engine/export/pixels';
import { mixExportAudio } from '../../../ui/src/engine/audio/mix';
import { bytesToBase64, encodeWav } from '../../../ui/src/engine/audio/wav';

const pngCache = new Map<string, string>();
/** A picture with a gradient and a colour of its own, so layers differ (what get_image_data answers). */
function picture(w: number, h: number, hue: number): string {
  const key = `${w}x${h}@${hue}`;
  const hit = pngCache.get(key);
  if (hit) return hit;
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const g = c.getContext('2d')!;
  const grad = g.createLinearGradient(0, 0, w, h);
  grad.addColorStop(0, `hsl(${hue},80%,50%)`);
  grad.addColorStop(1, `hsl(${(hue + 90) % 360},80%,30%)`);
  g.fillStyle = grad;
  g.fillRect(0, 0, w, h);
  const url = c.toDataURL('image/jpeg', 0.9);
  pngCache.set(key, url);
  return url;
}

function stats(ms: number[]) {
  const s = [...ms].sort((a, b) => a - b);
  const q = (p: number) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { p50: q(0.5), p95: q(0.95), mean: s.reduce((a, b) => a + b, 0) / s.length };
}

const base = { originalduration: 600, color: 'x', maxduration: 600, scale: 1, dimensions: null, beginmoment: 0, start: 0, duration: 600 };

interface SceneSpec {
  layers: number;
  kind: 'picture' | 'video';
  effects?: Effect[];
  text?: boolean;
}

function sceneClips(scene: SceneSpec): Clip[] {
  const clips: Clip[] = [];
  if (scene.text) clips.push({ ...base, id: 'text', name: 'Title\nSecond line', type: 'text', trackId: 0, font: 'sans-serif', font_size: 30, font_color: '#fff' } as Clip);
  for (let i = 0; i < scene.layers; i++) {
    clips.push({
      ...base,
      id: 'L' + i,
      name: scene.kind === 'picture' ? `pic${i}.jpg` : `video${i}.mp4`,
      trackId: i + 1,
      effects: scene.effects,
      // smaller and shifted so every layer shows
      keyframes: i === scene.layers - 1 ? undefined : { zoom: [{ id: 'z', time: 0, value: 1 - i * 0.08 }], opacity: [{ id: 'o', time: 0, value: 0.9 }] },
    } as Clip);
  }
  return clips;
}

/** The host, faked: pictures per name; videos give a new frame per time (3 distinct ones turn). */
function fakeHost(W: number, H: number) {
  return async (cmd: string, args: Record<string, unknown> = {}) => {
    const path = String(args.path ?? '');
    const n = Number(/(\d+)\.\w+$/.exec(path)?.[1] ?? 0);
    if (cmd === 'get_image_data') return picture(W, H, n * 40);
    if (cmd === 'get_video_frame') return picture(W, H, n * 40 + (Math.round(Number(args.timeMs) / 100) % 3) * 10);
    return null;
  };
}

/** Compositor frame time: drawFrame + a 1-pixel read (waits for the GPU); bare = render + read only. */
async function benchCompositor(scene: SceneSpec, W: number, H: number, draws: number) {
  const canvas = document.createElement('canvas');
  const view = createPreviewView(canvas, W, H);
  const gl = view.renderer.getContext();
  const px = new Uint8Array(4);
  const drawFrame = loadEngine({ log: { log() {}, warn() {}, error: console.error } });
  const clips = sceneClips(scene);
  const invoke = fakeHost(W, H) as Invoke;
  const ctx = (t: number): FrameContext =>
    frameContext({ time: t, projectConfig: { ...defaultProjectSettings(), width: W, height: H }, ...viewRefs(view), invoke, topAudios: [] }, clips);
  for (let i = 0; i < 2; i++) {
    await drawFrame(ctx(i * 0.1));
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
  }
  const times: number[] = [];
  for (let i = 0; i < draws; i++) {
    const t0 = performance.now();
    await drawFrame(ctx(1 + i * 0.1));
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    times.push(performance.now() - t0);
  }
  const bare: number[] = [];
  for (let i = 0; i < Math.min(draws, 8); i++) {
    const t0 = performance.now();
    view.renderer.render(view.scene, view.camera);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    bare.push(performance.now() - t0);
  }
  let planes = 0;
  view.scene.traverse((o) => void ((o as { isMesh?: boolean }).isMesh && o.visible && planes++));
  view.renderer.dispose();
  view.renderer.forceContextLoss();
  return { draw: stats(times), bare: stats(bare), planes };
}

/** Export loop frames per second with the host's saves answered at once; bare = the same frames drawn,
 * read and encoded one after another on the page's thread (canvas.toDataURL), as a plain loop would. */
async function benchExport(scene: SceneSpec, W: number, H: number, frames: number, fps = 30) {
  const canvas = document.createElement('canvas');
  const view = createPreviewView(canvas, W, H);
  const clips = sceneClips(scene);
  const host = fakeHost(W, H);
  let saved = 0;
  const invoke = (async (cmd: string, args: Record<string, unknown> = {}) => {
    if (cmd === 'save_export_frame') {
      saved++;
      return null;
    }
    return host(cmd, args);
  }) as Invoke;
  const engine = browserExportEngine(convertFileSrc);
  const M = frames / fps;
  const list = exportClipList(clips.map((c) => ({ ...c, duration: M })), [], '/p');
  const t0 = performance.now();
  await renderExport(
    {
      targetPath: '/out.mp4',
      fps,
      projectConfig: { ...defaultProjectSettings(), width: W, height: H, fps },
      currentProjectPath: '/p',
      clips: list.map((c) => ({ ...c, name: c.name })),
      sceneRef: { current: view.scene },
      cameraRef: { current: view.camera },
      groupsRef: { current: view.groups },
      getInterpolatedValueWithFades,
      settingsFolder: null,
      onProgress: () => {},
      onError: (m) => console.error(m),
      signal: (() => {
        // stop before the mix and assembly: only the frame loop is measured
        const ac = new AbortController();
        const watch = setInterval(() => saved >= frames && (ac.abort(), clearInterval(watch)), 1);
        return ac.signal;
      })(),
    },
    { ...engine, invoke, log: { log() {}, warn() {}, error: console.error } },
  );
  const loopMs = performance.now() - t0;

  // bare: draw with the same engine, then read, flip and toDataURL on this thread
  const surface = createExportSurface(W, H);
  const drawFrame = loadEngine({ log: { log() {}, warn() {}, error: console.error } });
  const c2 = document.createElement('canvas');
  c2.width = W;
  c2.height = H;
  const g2 = c2.getContext('2d')!;
  const bareFrames = Math.min(frames, 10);
  const t1 = performance.now();
  for (let i = 0; i < bareFrames; i++) {
    await drawFrame(
      frameContext(
        { time: i / fps, projectConfig: { ...defaultProjectSettings(), width: W, height: H }, ...viewRefs({ ...view, renderer: surface.renderer }), invoke, topAudios: [] },
        list,
      ),
    );
    const pxs = flipRows(surface.readPixels(), W, H);
    g2.putImageData(new ImageData(new Uint8ClampedArray(pxs.buffer as ArrayBuffer), W, H), 0, 0);
    c2.toDataURL('image/png');
  }
  const bareMs = performance.now() - t1;
  surface.release();
  view.renderer.dispose();
  view.renderer.forceContextLoss();
  return { fps: (saved / loopMs) * 1000, saved, bareFps: (bareFrames / bareMs) * 1000 };
}

function toneWav(seconds: number, freq: number, rate = 44100): ArrayBuffer {
  const n = Math.round(seconds * rate);
  const buf = new ArrayBuffer(44 + n * 2);
  const v = new DataView(buf);
  const s = (o: number, t: string) => [...t].forEach((ch, i) => v.setUint8(o + i, ch.charCodeAt(0)));
  s(0, 'RIFF'); v.setUint32(4, 36 + n * 2, true); s(8, 'WAVE'); s(12, 'fmt ');
  v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true); v.setUint32(24, rate, true);
  v.setUint32(28, rate * 2, true); v.setUint16(32, 2, true); v.setUint16(34, 16, true); s(36, 'data'); v.setUint32(40, n * 2, true);
  for (let i = 0; i < n; i++) v.setInt16(44 + i * 2, Math.round(8000 * Math.sin((2 * Math.PI * freq * i) / rate)), true);
  return buf;
}

/** A 10-minute timeline with 20 clips of 60 s (volume keyframes, 2 pitch, 1 microphone). */
async function benchMix() {
  const M = 600;
  const wavs = new Map<string, ArrayBuffer>();
  const clips: Clip[] = [];
  for (let i = 0; i < 20; i++) {
    const name = `s${i}.wav`;
    wavs.set('/p/videos/' + name, toneWav(60, 220 + i * 20));
    const effects: Effect[] = [];
    if (i === 3 || i === 7) effects.push({ id: 'p', name: 'pitch', category: 'audio', instanceId: 'p', intensity: 3 });
    if (i === 11) effects.push({ id: 'm', name: 'microphone', category: 'audio', instanceId: 'm', active: true });
    clips.push({
      ...base, id: 'a' + i, name, start: i * 29, duration: 60, trackId: i % 4, effects, fadeinAudio: 1, fadeoutAudio: 1,
      keyframes: { volume: [{ id: 'v0', time: 0, value: -3 }, { id: 'v1', time: 30, value: 3 }, { id: 'v2', time: 60, value: -6 }] },
    } as Clip);
  }
  const phases = { render: 0 };
  let wavLength = 0;
  const t0 = performance.now();
  await mixExportAudio(clips, M, '/p', getInterpolatedValueWithFades, {
    createContext: (c, l, r) => {
      const ctx = new OfflineAudioContext(c, l, r);
      const start = ctx.startRendering.bind(ctx);
      ctx.startRendering = async () => {
        const t = performance.now();
        const out = await start();
        phases.render = performance.now() - t;
        return out;
      };
      return ctx;
    },
    fetch: async (url) => new Response(wavs.get(url)!.slice(0)),
    toUrl: (p) => p,
    invoke: (async (_c: string, a: Record<string, unknown>) => void (wavLength = String(a.wavBase64).length)) as Invoke,
    log: { log() {}, warn: console.warn, error: console.error },
  });
  const total = performance.now() - t0;

  // bare: the same 20 sources summed by the context with no gain curves, filters or detune
  const bare = new OfflineAudioContext(2, M * 44100, 44100);
  const td = performance.now();
  const decoded = await Promise.all([...wavs.values()].map((b) => bare.decodeAudioData(b.slice(0))));
  const decodeMs = performance.now() - td;
  decoded.forEach((buf, i) => {
    const src = bare.createBufferSource();
    src.buffer = buf;
    src.connect(bare.destination);
    src.start(i * 29, 0, 60);
  });
  const t1 = performance.now();
  const rendered = await bare.startRendering();
  const bareRender = performance.now() - t1;
  const t2 = performance.now();
  const bytes = encodeWav(rendered);
  const encodeMs = performance.now() - t2;
  const t3 = performance.now();
  bytesToBase64(bytes);
  const base64Ms = performance.now() - t3;
  const mem = (performance as unknown as { memory?: { jsHeapSizeLimit: number; usedJSHeapSize: number } }).memory;
  return { total, render: phases.render, bareRender, decodeMs, encodeMs, base64Ms, realTime: (M * 1000) / phases.render, wavBase64Chars: wavLength, heapMB: mem ? mem.usedJSHeapSize / 1048576 : null };
}

Object.assign(window, { benchCompositor, benchExport, benchMix, __ready: true });
