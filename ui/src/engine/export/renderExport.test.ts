import { describe, expect, it, vi } from 'vitest';
import { Scene } from 'three';
import { getInterpolatedValueWithFades } from '../keyframes';
import { clip } from '../test-support/clips';
import type { FrameContext } from '../render/context';
import { fetchVisibleFrames } from '../render/frames';
import { composeFrame } from '../render/compose';
import { renderDeps } from '../test-support/renderDeps';
import type { MixContext } from '../audio/mix';
import { defaultProjectSettings } from '../types';
import { exportClipList } from './clipList';
import type { FrameEncoder } from './encoder';
import { NO_CLIPS_MESSAGE, renderExport, type ExportDeps, type ExportRequest } from './renderExport';

type Call = [string, Record<string, unknown> | undefined];

function fakeMixContext() {
  const param = () => ({ value: 0, setValueCurveAtTime: () => {} });
  const node = () => ({ connect: (x: unknown) => x });
  let length = 0;
  return {
    create: (_c: number, l: number) => {
      length = l;
      return {
        destination: {},
        createBufferSource: () => ({ ...node(), buffer: null, detune: param(), playbackRate: param(), start: () => {} }),
        createGain: () => ({ ...node(), gain: param() }),
        createBiquadFilter: () => ({ ...node(), frequency: param(), Q: param() }),
        decodeAudioData: async () => ({ duration: 100 }) as AudioBuffer,
        startRendering: async () =>
          ({ numberOfChannels: 2, length, sampleRate: 44100, duration: length / 44100, getChannelData: () => new Float32Array(length) }) as unknown as AudioBuffer,
      } as unknown as MixContext;
    },
  };
}

interface HarnessOptions {
  reject?: Record<string, string>;
  encodeDelay?: (i: number) => number;
  onCall?: (cmd: string, args: Record<string, unknown> | undefined) => void | Promise<void>;
  onPicture?: (cmd: string, args: Record<string, unknown> | undefined) => void | Promise<void>;
  assembly?: Promise<unknown>;
}

function harness(clips: ReturnType<typeof clip>[], fps: number, opts: HarnessOptions = {}) {
  const calls: Call[] = [];
  // the pictures asked of the host, apart from the other calls
  const pictures: Call[] = [];
  const decoded: string[] = [];
  const progress: number[] = [];
  const errors: string[] = [];
  const drawn: FrameContext[] = [];
  const released = { surface: 0, encoder: 0 };
  let frameNo = 0;
  let renders = 0;
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    if (cmd === 'get_video_frame' || cmd === 'get_image_data') {
      pictures.push([cmd, args]);
      await opts.onPicture?.(cmd, args);
      return `data:image/jpeg;base64,${args?.path}@${args?.timeMs}`;
    }
    calls.push([cmd, args]);
    await opts.onCall?.(cmd, args);
    if (opts.reject?.[cmd]) throw opts.reject[cmd];
    if (cmd === 'assemble_exported_video' && opts.assembly) return opts.assembly;
    return null;
  });
  const encoder: FrameEncoder = {
    parallelism: 3,
    encode: async (pixels) => {
      const i = pixels[0];
      await new Promise((r) => setTimeout(r, opts.encodeDelay?.(i) ?? 0));
      return 'data:image/png;base64,frame' + i;
    },
    buffer: (size) => new Uint8Array(size),
    dispose: () => void released.encoder++,
  };
  const mix = fakeMixContext();
  const deps: ExportDeps = {
    invoke: invoke as unknown as ExportDeps['invoke'],
    log: { log: vi.fn(), warn: vi.fn(), error: vi.fn() },
    // draws fetch their pictures as the compositor does
    loadEngine: (o) => async (ctx) => {
      drawn.push(ctx);
      await fetchVisibleFrames(ctx.time, ctx, o);
      ctx.rendererRef.current?.render(ctx.sceneRef.current!, ctx.cameraRef.current!);
    },
    decodeImage: async (url) => {
      decoded.push(url);
      return { width: 1, height: 1 };
    },
    createSurface: () => ({
      renderer: { render: () => void renders++ },
      bind: () => {},
      render: () => void renders++,
      // the first byte carries the frame number through the fake encoder
      readPixels: (into) => {
        const px = into ?? new Uint8Array(4);
        px[0] = frameNo++;
        return px;
      },
      release: () => void released.surface++,
    }),
    createEncoder: () => encoder,
    mix: {
      createContext: mix.create,
      fetch: async () => ({ ok: true, status: 200, arrayBuffer: async () => new ArrayBuffer(1) }),
      toUrl: (p) => 'asset://' + p,
    },
  };
  const config = { ...defaultProjectSettings(), width: 1, height: 1, fps };
  const ac = new AbortController();
  const req: ExportRequest = {
    targetPath: '/out/film.mp4',
    fps,
    projectConfig: config,
    currentProjectPath: '/p',
    clips: exportClipList(clips, [{ id: 0, type: 'video' }], '/p'),
    sceneRef: { current: new Scene() },
    cameraRef: { current: null },
    groupsRef: { current: new Map() },
    getInterpolatedValueWithFades,
    settingsFolder: '/s',
    onProgress: (p) => progress.push(p),
    onError: (m) => errors.push(m),
    signal: ac.signal,
  };
  return { calls, pictures, decoded, progress, errors, drawn, released, req, deps, abort: () => ac.abort(), invoke, renders: () => renders };
}

describe('renderExport', () => {
  it('2.5 s at 30 fps: 75 frames in order, the mix, the assembly, and progress …69, 70, 85, 100', async () => {
    const h = harness([clip({ name: 'v.mp4', start: 0, duration: 2.5 }), clip({ name: 'T', type: 'text', start: 1, duration: 1 })], 30, {
      encodeDelay: (i) => (i % 3 === 0 ? 4 : 0), // encodes finish out of order
    });
    expect(await renderExport(h.req, h.deps)).toBe('done');
    const frames = h.calls.filter(([c]) => c === 'save_export_frame');
    expect(frames.length).toBe(75);
    frames.forEach(([, args], i) => expect(args).toEqual({ projectPath: '/p', frameIndex: i, pngBase64: 'data:image/png;base64,frame' + i }));
    expect(h.drawn.map((c) => c.time)).toEqual(Array.from({ length: 75 }, (_, i) => i / 30));
    expect(h.renders()).toBe(75); // one render a frame, the one read back
    expect(h.drawn[0]).toMatchObject({ isPlaying: false, topAudios: [], settingsFolder: '/s', currentProjectPath: '/p' });
    expect(h.drawn[0].topClips.current.length).toBe(2);
    const rest = h.calls.slice(75).map(([c, a]) => [c, c === 'save_export_audio' ? Object.keys(a!) : a]);
    expect(rest).toEqual([
      ['save_export_audio', ['projectPath', 'wavBase64']],
      ['assemble_exported_video', { projectPath: '/p', targetPath: '/out/film.mp4', fps: 30, duration: 2.5, width: 1, height: 1 }],
    ]);
    expect(h.progress.slice(-5)).toEqual([68, 69, 70, 85, 100]);
    expect(h.errors).toEqual([]);
    expect(h.released).toEqual({ surface: 1, encoder: 1 });
  });

  it('frame 0 is answered before another is sent; later frames go without waiting for the answers before them, in order', async () => {
    const events: string[] = [];
    const h = harness([clip({ name: 'v.mp4', duration: 1 })], 10, {
      encodeDelay: (i) => (i % 2 ? 3 : 0),
      onCall: async (cmd, args) => {
        if (cmd !== 'save_export_frame') return;
        events.push('send ' + args!.frameIndex);
        await new Promise((r) => setTimeout(r, 10));
        events.push('answer ' + args!.frameIndex);
      },
    });
    expect(await renderExport(h.req, h.deps)).toBe('done');
    const sends = events.filter((e) => e.startsWith('send'));
    expect(sends).toEqual(Array.from({ length: 10 }, (_, i) => 'send ' + i));
    expect(events.indexOf('answer 0')).toBeLessThan(events.indexOf('send 1'));
    expect(events.indexOf('send 2')).toBeLessThan(events.indexOf('answer 1'));
    expect(h.progress).toEqual([0, 7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 85, 100]);
  });

  it('reads ahead: the next frames\' pictures are asked for before their draw, each once, and decoded for it', async () => {
    const askedAt: number[] = [];
    let h!: ReturnType<typeof harness>;
    h = harness([clip({ name: 'v.mp4', start: 0, duration: 2 })], 10, { onPicture: () => void askedAt.push(h.drawn.length) });
    expect(await renderExport(h.req, h.deps)).toBe('done');
    expect(h.pictures.map(([, a]) => a!.timeMs)).toEqual(Array.from({ length: 20 }, (_, i) => i * 100));
    expect(askedAt[5]).toBeLessThan(5); // frame 5's picture was asked for while an earlier frame was drawn
    expect(h.decoded.length).toBe(20);
  });

  it('pictures and text only: no WAV is sent; a fractional fps reaches the assembly as it is', async () => {
    const h = harness([clip({ name: 'p.png', duration: 0.5 }), clip({ name: 'Hi', type: 'text', duration: 0.5 })], 23.976);
    expect(await renderExport(h.req, h.deps)).toBe('done');
    const cmds = h.calls.map(([c]) => c);
    expect(cmds.filter((c) => c === 'save_export_frame').length).toBe(Math.ceil(0.5 * 23.976));
    expect(cmds).not.toContain('save_export_audio');
    expect(h.calls.at(-1)![1]).toMatchObject({ fps: 23.976 });
  });

  it('a muted clip is not mixed; a clip on a muted track is', async () => {
    const h = harness([clip({ name: 'a.mp3', mute: true, duration: 0.1 })], 10);
    await renderExport(h.req, h.deps);
    expect(h.calls.map(([c]) => c)).not.toContain('save_export_audio');
  });

  it('no clip (or all ending at 0): "Nenhum clip na timeline." and nothing sent', async () => {
    for (const clips of [[], [clip({ start: 0, duration: 0 })]]) {
      const h = harness(clips, 30);
      expect(await renderExport(h.req, h.deps)).toBe('failed');
      expect(h.errors).toEqual([NO_CLIPS_MESSAGE]);
      expect(h.calls).toEqual([]);
    }
  });

  it.each([
    ['save_export_frame', 'Erro ao salvar frame 0: disk full'],
    ['save_export_audio', 'Erro ao salvar WAV: disk full'],
    ['assemble_exported_video', 'FFmpeg (frames→video) erro: bad'],
  ])('a rejected %s ends the export as a failure with its text, sending nothing later', async (cmd, text) => {
    const h = harness([clip({ name: 'v.mp4', duration: 1 })], 10, { reject: { [cmd]: text } });
    expect(await renderExport(h.req, h.deps)).toBe('failed');
    expect(h.errors).toEqual([text]);
    const cmds = h.calls.map(([c]) => c);
    expect(cmds.at(-1)).toBe(cmd);
    if (cmd === 'save_export_frame') expect(cmds.length).toBeLessThanOrEqual(4); // the frames already drawn
    expect(h.progress).not.toContain(100);
    expect(h.released).toEqual({ surface: 1, encoder: 1 });
  });

  it('an abort during the frames stops the loop: no later frame, no mix, no assembly', async () => {
    let h!: ReturnType<typeof harness>;
    h = harness([clip({ name: 'v.mp4', duration: 10 })], 30, {
      onCall: (cmd, args) => {
        if (cmd === 'save_export_frame' && args!.frameIndex === 5) h.abort();
      },
    });
    expect(await renderExport(h.req, h.deps)).toBe('aborted');
    const cmds = h.calls.map(([c]) => c);
    expect(cmds.every((c) => c === 'save_export_frame')).toBe(true);
    expect(cmds.length).toBe(6);
    expect(h.drawn.length).toBeLessThanOrEqual(5 + 7); // frame 5 and the 2 × 3 + 1 in flight after it
    expect(h.errors).toEqual([]);
    expect(h.released.surface).toBe(1);
  });

  it('the sound is mixed while the frames are drawn and sent after the last; a failed mix waits for the frames', async () => {
    for (const fails of [false, true]) {
      let h!: ReturnType<typeof harness>;
      h = harness([clip({ name: 'v.mp4', duration: 1 })], 10);
      let framesAtRender = -1;
      const create = h.deps.mix.createContext;
      h.deps.mix.createContext = (c, l, r) => {
        const ctx = create(c, l, r);
        const render = ctx.startRendering.bind(ctx);
        ctx.startRendering = async () => {
          framesAtRender = h.calls.filter(([c]) => c === 'save_export_frame').length;
          if (fails) throw new Error('render failed');
          return render();
        };
        return ctx;
      };
      expect(await renderExport(h.req, h.deps)).toBe(fails ? 'failed' : 'done');
      expect(framesAtRender).toBeLessThan(10);
      const cmds = h.calls.map(([c]) => c);
      expect(cmds.slice(0, 10)).toEqual(Array(10).fill('save_export_frame'));
      expect(cmds.slice(10)).toEqual(fails ? [] : ['save_export_audio', 'assemble_exported_video']);
      expect(h.errors).toEqual(fails ? ['render failed'] : []);
      expect(h.progress).toContain(70);
    }
  });

  it('an abort during the mix sends no WAV and asks for no assembly', async () => {
    let h!: ReturnType<typeof harness>;
    h = harness([clip({ name: 'a.mp3', duration: 0.2 })], 10);
    h.deps.mix.fetch = async () => {
      h.abort();
      return { ok: true, status: 200, arrayBuffer: async () => new ArrayBuffer(1) };
    };
    expect(await renderExport(h.req, h.deps)).toBe('aborted');
    expect(h.calls.map(([c]) => c).filter((c) => c !== 'save_export_frame')).toEqual([]);
  });

  it('an abort while the host assembles answers at once; the host work is handed over', async () => {
    let finish!: (v: unknown) => void;
    const assembly = new Promise((r) => (finish = r));
    let h!: ReturnType<typeof harness>;
    h = harness([clip({ name: 'p.png', duration: 0.1 })], 10, {
      assembly,
      onCall: (cmd) => {
        if (cmd === 'assemble_exported_video') setTimeout(() => h.abort(), 1);
      },
    });
    let handed: Promise<unknown> | null = null;
    expect(await renderExport(h.req, h.deps, (p) => (handed = p))).toBe('aborted');
    expect(h.progress).not.toContain(100);
    expect(handed).not.toBeNull();
    finish(null);
    await handed;
  });
});

/** Opaque white pixels, as a frame read back from the compositor gives them. */
class FakeImageData {
  data: Uint8ClampedArray;
  constructor(public width: number, public height: number) {
    this.data = new Uint8ClampedArray(width * height * 4).fill(255);
  }
}

describe('renderExport: frames that are a video frame as the host answered it', () => {
  const W = 64;
  const H = 36;

  it('are named by the source the host was asked for; drawn, scaled and picture frames go as PNGs', async () => {
    vi.stubGlobal('ImageData', FakeImageData);
    try {
      const zoom = [{ id: 'z', time: 0, value: 1.5 }];
      const clips = [
        clip({ id: 'a', name: 'v.mp4', start: 0, duration: 0.5, beginmoment: 2 }),
        clip({ id: 'b', name: 'v.mp4', start: 0.5, duration: 0.5, keyframes: { zoom } }),
        clip({ id: 'c', name: 'still.png', start: 1, duration: 0.5 }),
        clip({ id: 'd', name: 'w.mp4', start: 1.5, duration: 0.5 }),
      ];
      const h = harness(clips, 10);
      h.req.projectConfig = { ...h.req.projectConfig, width: W, height: H };
      // Drawn by the compositor itself, with pictures of the frame's size.
      const picture = async () => new FakeImageData(W, H) as unknown as ImageData;
      h.deps.decodeImage = picture;
      h.deps.decodeVideoFrame = picture;
      h.deps.loadEngine = (o) => async (ctx) => {
        const frames = await fetchVisibleFrames(ctx.time, ctx, o);
        composeFrame(frames, { ...ctx, rendererRef: { current: { render() {} } } }, renderDeps());
      };
      let read = 0;
      h.deps.createSurface = () => ({
        renderer: { render() {} },
        bind() {},
        render() {},
        readPixels: (into) => {
          read++;
          return into ?? new Uint8Array(W * H * 4);
        },
        release() {},
      });
      const named: number[] = [];
      const encode = vi.fn(async () => 'data:image/png;base64,drawn');
      h.deps.createEncoder = () => ({ parallelism: 2, encode, buffer: (n) => new Uint8Array(n), dispose() {} });
      expect(await renderExport(h.req, h.deps)).toBe('done');
      expect(h.errors).toEqual([]);
      const saves = h.calls.filter(([c]) => c === 'save_export_frame').map(([, a]) => a!);
      expect(saves.map((a) => a.frameIndex)).toEqual(Array.from({ length: 20 }, (_, i) => i));
      const asked = (path: string, i: number) => h.pictures.find(([c, a]) => c === 'get_video_frame' && a?.path === path && a?.timeMs === i)!;
      for (const [i, a] of saves.entries()) {
        if (i < 5 || i >= 15) {
          // the same path and time its picture was asked for, and no picture
          const path = i < 5 ? '/p/videos/v.mp4' : '/p/videos/w.mp4';
          const timeMs = a.sourceTimeMs as number;
          expect(asked(path, timeMs)).toBeTruthy();
          expect(a).toEqual({ projectPath: '/p', frameIndex: i, pngBase64: '', sourcePath: path, sourceTimeMs: timeMs });
          named.push(i);
        } else {
          expect(a).toEqual({ projectPath: '/p', frameIndex: i, pngBase64: 'data:image/png;base64,drawn' });
        }
      }
      expect(saves[0].sourceTimeMs).toBe(2000);
      expect(saves[15].sourceTimeMs).toBe(0);
      expect(named).toEqual([0, 1, 2, 3, 4, 15, 16, 17, 18, 19]);
      // only the zoomed frames are drawn and read back; the still's frames are its pixels
      expect(read).toBe(5);
      expect(encode).toHaveBeenCalledTimes(10);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('renderExport: frames the timeline shows to be a video frame as it is', () => {
  const W = 64;
  const H = 36;
  const FPS = 10;

  /** An export drawn by the compositor, its video pictures decoded at `size` (the frame's by default). */
  async function exported(clips: ReturnType<typeof clip>[], opts: HarnessOptions & { size?: (url: string) => [number, number] } = {}) {
    const h = harness(clips, FPS, opts);
    h.req.projectConfig = { ...h.req.projectConfig, width: W, height: H };
    h.deps.decodeImage = async () => new FakeImageData(W, H) as unknown as ImageData;
    h.deps.decodeVideoFrame = async (url) => new FakeImageData(...(opts.size?.(url) ?? [W, H])) as unknown as ImageData;
    const drawnAt: number[] = [];
    h.deps.loadEngine = (o) => async (ctx) => {
      drawnAt.push(Math.round(ctx.time * FPS));
      const frames = await fetchVisibleFrames(ctx.time, ctx, o);
      composeFrame(frames, { ...ctx, rendererRef: { current: { render() {} } } }, renderDeps());
    };
    const readBack: { frame: number; shown: string[] }[] = [];
    h.deps.createSurface = () => ({
      renderer: { render() {} },
      bind() {},
      render() {},
      readPixels: (into) => {
        const shown = [...h.req.groupsRef.current].filter(([, g]) => g.visible).map(([id]) => id);
        readBack.push({ frame: drawnAt[drawnAt.length - 1], shown });
        return into ?? new Uint8Array(W * H * 4);
      },
      release() {},
    });
    h.deps.createEncoder = () => ({ parallelism: 2, encode: async () => 'data:image/png;base64,drawn', buffer: (n) => new Uint8Array(n), dispose() {} });
    const outcome = await renderExport(h.req, h.deps);
    const saves = h.calls.filter(([c]) => c === 'save_export_frame').map(([, a]) => a!);
    const videoAsks = h.pictures.filter(([c]) => c === 'get_video_frame').map(([, a]) => a!);
    return { h, outcome, saves, videoAsks, drawnAt, readBack };
  }

  const frames = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);
  const namedFrames = (saves: Record<string, unknown>[]) => saves.filter((a) => a.sourcePath !== undefined).map((a) => a.frameIndex);

  it('a moved, trimmed and sped-up clip: after its first frame found whole, each frame is named at its source time, neither asked for nor drawn', async () => {
    vi.stubGlobal('ImageData', FakeImageData);
    try {
      // 4 s from 0.5 s on, from 1.5 s into the file, at twice the speed.
      const speed = { speed: [{ id: 's0', time: 0, value: 2 }] };
      const c = clip({ id: 'a', name: 'v.mp4', start: 0.5, duration: 4, beginmoment: 1.5, keyframes: speed });
      const r = await exported([c, clip({ id: 'gap', name: 'music.mp3', start: 0, duration: 4.5 })]);
      expect(r.outcome).toBe('done');
      expect(r.h.errors).toEqual([]);
      const N = 45;
      expect(r.saves.map((a) => a.frameIndex)).toEqual(frames(0, N));
      // before the clip, nothing: drawn; its first frame is drawn and found whole, then named
      expect(namedFrames(r.saves)).toEqual(frames(5, N));
      expect(r.drawnAt).toEqual(frames(0, 6));
      const source = (i: number) => (1.5 + 2 * (i / FPS - 0.5)) * 1000;
      for (const a of r.saves.slice(5)) {
        expect(a.sourcePath).toBe('/p/videos/v.mp4');
        expect(a.sourceTimeMs as number).toBeCloseTo(source(a.frameIndex as number), 6);
        expect(a.pngBase64).toBe('');
      }
      // Only what the read-ahead had asked for before the first frame was found.
      expect(r.videoAsks.length).toBeLessThanOrEqual(14);
      expect(r.videoAsks.every((a) => (a.timeMs as number) < source(20))).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  // Frames told from the timeline: named, and neither drawn nor (beyond the first read-ahead) asked for.
  const toldFrames = (r: Awaited<ReturnType<typeof exported>>) => namedFrames(r.saves).filter((i) => !r.drawnAt.includes(i as number));

  it.each<[string, ReturnType<typeof clip>[], number[], ((url: string) => [number, number])?]>([
    // faded in over its first 0.5 s (frame 5 is the first whole one) and out over its last 1 s
    ['fades', [clip({ id: 'a', duration: 3, fadein: 0.5, fadeout: 1 })], frames(6, 21)],
    ['a text over it for a while', [clip({ id: 'a', duration: 3 }), clip({ id: 't', type: 'text', name: 'Hi', start: 1, duration: 0.5, trackId: 1 })], [...frames(1, 10), ...frames(15, 30)]],
    ['a picture over it for a while', [clip({ id: 'a', duration: 3 }), clip({ id: 'p', name: 'still.png', start: 1, duration: 0.5, trackId: 1 })], [...frames(1, 10), ...frames(15, 30)]],
    ['zoomed from 1 s on', [clip({ id: 'a', duration: 3, keyframes: { zoom: [{ id: 'z0', time: 1, value: 1 }, { id: 'z1', time: 2, value: 1.5 }] } })], frames(1, 11)],
    ['moved from 2 s on', [clip({ id: 'a', duration: 3, keyframes: { position: [{ id: 'p0', time: 2, value: { x: 0, y: 0 } }, { id: 'p1', time: 3, value: { x: 10, y: 0 } }] } })], frames(1, 21)],
    // an effect, even one that is off: drawn (and still found whole)
    ['an effect on it', [clip({ id: 'a', duration: 3, effects: [{ id: 'e', name: 'blur', category: 'video', instanceId: 'e', intensity: 0 }] })], []],
    ['screen-blended', [clip({ id: 'a', duration: 3, blendmode: 'screen' })], []],
    ['a turned video (its pictures are the frame turned)', [clip({ id: 'a', duration: 3, dimensions: { x: W, y: H } })], [], () => [H, W]],
    ['a video of another size', [clip({ id: 'a', duration: 3 })], [], () => [W * 2, H * 2]],
  ])('in doubt, drawn as before: %s', async (_name, clips, told, size) => {
    vi.stubGlobal('ImageData', FakeImageData);
    try {
      const r = await exported(clips, { size });
      expect(r.outcome).toBe('done');
      expect(r.saves.map((a) => a.frameIndex)).toEqual(frames(0, 30));
      expect(toldFrames(r)).toEqual(told);
      const planned = Math.max(...r.drawnAt) + 13;
      for (const a of r.saves) {
        const i = a.frameIndex as number;
        if (a.sourcePath === undefined) expect(a.pngBase64).toBe('data:image/png;base64,drawn');
        // what the read-ahead had not asked for before is never asked for
        if (told.includes(i) && i > planned) expect(r.videoAsks.some((v) => v.timeMs === a.sourceTimeMs)).toBe(false);
      }
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('a named frame the file has no picture for is the frame without its clip; any other refusal fails the export', async () => {
    vi.stubGlobal('ImageData', FakeImageData);
    try {
      const noPicture = 'Erro ao salvar frame 12: Unable to read the video frame';
      const gone = (args?: Record<string, unknown>) => args?.sourcePath !== undefined && args.frameIndex === 12;
      const r = await exported([clip({ id: 'a', duration: 2 }), clip({ id: 'b', name: 'w.mp4', start: 2, duration: 1, trackId: 1 })], {
        onCall: (cmd, args) => {
          if (cmd === 'save_export_frame' && gone(args)) throw noPicture;
        },
        onPicture: (_cmd, args) => {
          if (args?.timeMs === 1200) throw 'Unable to read the video frame';
        },
      });
      expect(r.outcome).toBe('done');
      expect(r.h.errors).toEqual([]);
      const twelve = r.saves.filter((a) => a.frameIndex === 12);
      expect(twelve).toEqual([
        { projectPath: '/p', frameIndex: 12, pngBase64: '', sourcePath: '/p/videos/v.mp4', sourceTimeMs: 1200 },
        { projectPath: '/p', frameIndex: 12, pngBase64: 'data:image/png;base64,drawn' },
      ]);
      // read back with no clip shown, and the clips shown again after
      expect(r.readBack.filter((b) => b.shown.length === 0).length).toBe(1);
      expect(r.readBack.every((b) => b.shown.length === 0 || b.shown.includes('a') || b.shown.includes('b'))).toBe(true);
      expect([...r.h.req.groupsRef.current.values()].every((g) => g.visible)).toBe(true);
      expect(r.saves.filter((a) => a.frameIndex !== 12).map((a) => a.frameIndex)).toEqual(frames(0, 30).filter((i) => i !== 12));

      // The picture is there: the refusal is the export's failure.
      const failed = await exported([clip({ id: 'a', duration: 2 })], {
        onCall: (cmd, args) => {
          if (cmd === 'save_export_frame' && gone(args)) throw 'Erro ao salvar frame 12: broken pipe';
        },
      });
      expect(failed.outcome).toBe('failed');
      expect(failed.h.errors).toEqual(['Erro ao salvar frame 12: broken pipe']);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
