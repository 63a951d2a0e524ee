import { describe, expect, it, vi } from 'vitest';
import { getInterpolatedValueWithFades } from '../keyframes';
import { clip, speedKeyframes } from '../test-support/clips';
import { lameInfoFrame } from '../test-support/mp3';
import type { Effect } from '../types';
import { ExportAborted, mixExportAudio, planClipMix, volumeCurve, type MixContext, type MixDeps } from './mix';

describe('volumeCurve', () => {
  it('samples every 0.01 s of clip time, at least two values, as gains', () => {
    const c = clip({ start: 10, duration: 1 });
    const curve = volumeCurve(c, getInterpolatedValueWithFades, 1);
    expect(curve.length).toBe(101);
    expect([...curve].every((g) => g === 1)).toBe(true);
    expect(volumeCurve(c, getInterpolatedValueWithFades, 0).length).toBe(2);
    expect(volumeCurve(c, getInterpolatedValueWithFades, 0.001).length).toBe(2);
  });

  it('follows keyframes and the audio fade-in from the clip start on the timeline', () => {
    const c = clip({ start: 10, duration: 2, fadeinAudio: 1, keyframes: { volume: [{ id: 'k', time: 0, value: 6 }] } });
    const curve = volumeCurve(c, getInterpolatedValueWithFades, 2);
    expect(curve[0]).toBeCloseTo(1e-5, 8); // -100 dB at the fade's start
    expect(curve[50]).toBeCloseTo(Math.pow(10, (6 + 20 * Math.log10(0.5)) / 20), 5);
    expect(curve[200]).toBeCloseTo(Math.pow(10, 6 / 20), 5);
  });

  it('replaces a gain that is not a finite number of at least 0 with 1', () => {
    const curve = volumeCurve(clip(), () => 'loud', 0.02);
    expect([...curve]).toEqual([1, 1, 1]);
  });
});

describe('planClipMix', () => {
  it('plays a speed-2 clip for its whole length on the timeline', () => {
    const p = planClipMix(clip({ start: 1, duration: 5, originalduration: 10, keyframes: speedKeyframes([0, 2]) }), 60);
    expect(p).toMatchObject({ ok: true, start: 1, offset: 0, span: 5, sourceSeconds: 10, playbackRate: 2 });
  });

  it('at speed 1 plays min(duration, sound left) as written', () => {
    expect(planClipMix(clip({ duration: 5, beginmoment: 57 }), 60)).toMatchObject({ ok: true, span: 3, sourceSeconds: 3, offset: 57 });
    expect(planClipMix(clip({ duration: 5 }), 60)).toMatchObject({ ok: true, span: 5, sourceSeconds: 5 });
  });

  it('a fast clip stops where its sound ends', () => {
    const p = planClipMix(clip({ duration: 5, beginmoment: 54, keyframes: speedKeyframes([0, 2]) }), 60);
    expect(p).toMatchObject({ ok: true, span: 3, sourceSeconds: 6 });
  });

  it('skips a clip whose in-point lies at or beyond the end of its sound', () => {
    expect(planClipMix(clip({ beginmoment: 60 }), 60)).toMatchObject({ ok: false, offset: 60, soundLength: 60 });
    expect(planClipMix(clip({ beginmoment: 70 }), 60).ok).toBe(false);
  });

  it('counts a missing in-point as 0', () => {
    const c = clip();
    delete c.beginmoment;
    expect(planClipMix(c, 60)).toMatchObject({ ok: true, offset: 0 });
  });

  it('takes the rate at half the clip, limited to [0.1, 10], and detunes by the pitch', () => {
    const fx: Effect[] = [
      { id: 'p', name: 'pitch', category: 'audio', instanceId: 'p', intensity: 12 },
      { id: 'm', name: 'microphone', category: 'audio', instanceId: 'm', active: true },
    ];
    const p = planClipMix(clip({ duration: 4, effects: fx, keyframes: speedKeyframes([0, 1], [4, 30]) }), 600);
    expect(p).toMatchObject({ ok: true, playbackRate: 10, detuneCents: 1200, semitones: 12, mic: true });
    // one octave up doubles the source speed too: 4 s of timeline use 4 × 10 × 2 s of sound
    if (p.ok) expect(p.sourceSeconds).toBeCloseTo(80);
  });
});

// A recording stand-in for OfflineAudioContext.
function fakeContext(soundLengths: Record<string, number>) {
  const calls: string[] = [];
  const param = (name: string) => ({
    value: 0,
    setValueCurveAtTime: (curve: Float32Array, t: number, d: number) => calls.push(`${name}.curve(${curve.length},${t},${d})`),
  });
  const node = (kind: string) => ({
    kind,
    connect(to: { kind: string }) {
      calls.push(`${kind}->${to.kind}`);
      return to;
    },
  });
  let created: { channels: number; length: number; rate: number } | null = null;
  const ctx = {
    destination: { kind: 'out' },
    createBufferSource: () => {
      const src = {
        ...node('source'),
        buffer: null as unknown,
        detune: param('detune'),
        playbackRate: param('rate'),
        start: (when: number, offset: number, dur: number) => calls.push(`start(${when},${offset},${dur})`),
      };
      return src;
    },
    createGain: () => ({ ...node('gain'), gain: param('gain') }),
    createBiquadFilter: () => ({ ...node('filter'), type: '', frequency: param('f'), Q: param('q') }),
    decodeAudioData: async (buf: ArrayBuffer) => {
      const name = new TextDecoder().decode(buf);
      if (!(name in soundLengths)) throw new Error('undecodable');
      return { duration: soundLengths[name] } as AudioBuffer;
    },
    startRendering: async () => {
      calls.push('render');
      const frames = created!.length;
      return { numberOfChannels: 2, length: frames, sampleRate: 44100, duration: frames / 44100, getChannelData: () => new Float32Array(frames) } as unknown as AudioBuffer;
    },
  };
  const deps = (over: Partial<MixDeps> = {}): MixDeps & { invoke: ReturnType<typeof vi.fn> } => ({
    createContext: (channels, length, rate) => {
      created = { channels, length, rate };
      return ctx as unknown as MixContext;
    },
    fetch: async (url) => {
      const name = url.slice(url.lastIndexOf('/') + 1);
      if (name === 'missing.mp3') return { ok: false, status: 404, arrayBuffer: async () => new ArrayBuffer(0) };
      return { ok: true, status: 200, arrayBuffer: async () => new TextEncoder().encode(name).buffer as ArrayBuffer };
    },
    toUrl: (p) => 'asset://' + p,
    invoke: vi.fn(async () => null),
    log: { log: vi.fn(), warn: vi.fn(), error: vi.fn() },
    ...over,
  }) as MixDeps & { invoke: ReturnType<typeof vi.fn> };
  return { calls, deps, created: () => created };
}

describe('mixExportAudio', () => {
  it('sends nothing when there are no clips', async () => {
    const f = fakeContext({});
    const d = f.deps();
    expect(await mixExportAudio([], 5, '/p', getInterpolatedValueWithFades, d)).toBe(false);
    expect(d.invoke).not.toHaveBeenCalled();
    expect(d.log.log).toHaveBeenCalledWith('[AudioExport] Sem clips de áudio, pulando.');
  });

  it('places each clip, skips what cannot be loaded or placed, and sends one 44.1 kHz stereo WAV', async () => {
    const f = fakeContext({ 'a.mp3': 60, 'b.wav': 2 });
    const d = f.deps();
    const clips = [
      clip({ name: 'a.mp4', start: 1, duration: 2, beginmoment: 0.5 }),
      clip({ name: 'missing.mp4', start: 0, duration: 1 }),
      clip({ name: 'b.wav', start: 0, duration: 1, beginmoment: 3 }),
      clip({ name: 'b.wav', start: 2, duration: 1, effects: [{ id: 'm', name: 'microphone', category: 'audio', instanceId: 'm', active: true }] }),
    ];
    expect(await mixExportAudio(clips, 3.5, '/p', getInterpolatedValueWithFades, d)).toBe(true);
    expect(f.created()).toEqual({ channels: 2, length: Math.ceil(3.5 * 44100), rate: 44100 });
    expect(f.calls).toEqual([
      'gain.curve(201,1,2)', 'source->gain', 'gain->out', 'start(1,0.5,2)',
      'source->filter', 'gain.curve(101,2,1)', 'filter->gain', 'gain->out', 'start(2,0,1)',
      'render',
    ]);
    expect(d.log.warn).toHaveBeenCalledWith('[AudioExport] Falha ao carregar "missing.mp4":', expect.any(Error));
    expect(d.log.warn).toHaveBeenCalledWith('[AudioExport] "b.wav" beginmoment 3s excede asset 2s');
    expect(d.invoke).toHaveBeenCalledTimes(1);
    const [cmd, args] = d.invoke.mock.calls[0];
    expect(cmd).toBe('save_export_audio');
    expect(args.projectPath).toBe('/p');
    const wav = Buffer.from(args.wavBase64, 'base64');
    expect(wav.subarray(0, 4).toString()).toBe('RIFF');
    expect(wav.length).toBe(44 + Math.ceil(3.5 * 44100) * 4);
  });

  it('starts an MP3 from its own first sample whether or not the decoder cut the priming, at any speed', async () => {
    // 48 kHz: 576 samples of the encoder's delay and 529 of the decoder's; 0.5 s of sound in all
    const mp3 = lameInfoFrame({ rate: 48000, frames: 22, delay: 576, padding: 768 });
    const whole = (22 * 1152) / 48000;
    const lead = 1105 / 48000;
    for (const [decoded, cut] of [[whole, lead], [0.5, 0]]) {
      const f = fakeContext({});
      const d = f.deps({
        fetch: async () => ({ ok: true, status: 200, arrayBuffer: async () => mp3.slice().buffer }),
      });
      const create = d.createContext;
      d.createContext = (c, l, r) => ({ ...create(c, l, r), decodeAudioData: async () => ({ duration: decoded }) as AudioBuffer });
      const clips = [
        clip({ name: 'a.mp4', start: 0.1, duration: 0.2, beginmoment: 0.1 }),
        clip({ name: 'a.mp4', start: 0.2, duration: 0.1, beginmoment: 0.2, keyframes: speedKeyframes([0, 2]) }),
        // the sound ends at 0.5 s: its last frame's padding is not sound
        clip({ name: 'a.mp4', start: 0.3, duration: 1, beginmoment: 0.45 }),
        clip({ name: 'a.mp4', start: 0.4, duration: 1, beginmoment: 0.5 }),
      ];
      // a short mix: the fake renders silence, and encoding it costs time on a busy machine
      expect(await mixExportAudio(clips, 0.05, '/p', getInterpolatedValueWithFades, d)).toBe(true);
      const starts = f.calls.filter((c) => c.startsWith('start(')).map((c) => c.slice(6, -1).split(',').map(Number));
      expect(starts.length).toBe(3);
      const want = [[0.1, 0.1, 0.2], [0.2, 0.2, 0.2], [0.3, 0.45, 0.05]];
      starts.forEach((got, i) => {
        expect(got[0]).toBe(want[i][0]);
        expect(got[1]).toBeCloseTo(cut + want[i][1], 9);
        expect(got[2]).toBeCloseTo(want[i][2], 9);
      });
      expect(d.log.warn).toHaveBeenCalledWith('[AudioExport] "a.mp4" beginmoment 0.5s excede asset 0.5s');
    }
  });

  it('stops before sending when aborted', async () => {
    const f = fakeContext({ 'a.mp3': 60 });
    const ac = new AbortController();
    const d = f.deps({ signal: ac.signal });
    const p = mixExportAudio([clip({ name: 'a.mp3' })], 1, '/p', getInterpolatedValueWithFades, {
      ...d,
      fetch: async (url) => {
        ac.abort();
        return d.fetch(url);
      },
    });
    await expect(p).rejects.toBeInstanceOf(ExportAborted);
    expect(d.invoke).not.toHaveBeenCalled();
  });

  it('a rejected save is thrown to the caller', async () => {
    const f = fakeContext({ 'a.mp3': 60 });
    const d = f.deps({ invoke: vi.fn(async () => Promise.reject('Erro ao salvar WAV: disk full')) });
    await expect(mixExportAudio([clip({ name: 'a.mp3' })], 1, '/p', getInterpolatedValueWithFades, d)).rejects.toBe('Erro ao salvar WAV: disk full');
  });
});
