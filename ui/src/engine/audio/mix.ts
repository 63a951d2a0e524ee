// The export's sound: every audible clip mixed offline into 16-bit stereo at 44,100 Hz.
import { speedAt } from '../keyframes';
import type { Clip } from '../types';
import type { Interpolate, Invoke, Logger } from '../render/context';
import { decodeSound, type DecodedSound } from './gapless';
import { audioSourceUrl, clampRate, resolveAudioEffects } from './sources';
import { bytesToBase64, encodeWav } from './wav';

export const MIX_SAMPLE_RATE = 44100;
export const MIX_CHANNELS = 2;
export const CURVE_STEP = 0.01;

/** Gain of one clip every 0.01 s of clip time over `length` seconds, from its volume in dB. */
export function volumeCurve(clip: Clip, interp: Interpolate, length: number): Float32Array {
  const n = Math.max(2, Math.ceil(length / CURVE_STEP) + 1);
  const out = new Float32Array(n);
  for (let k = 0; k < n; k++) {
    const local = Math.min(k * CURVE_STEP, length);
    const db = Number(interp(clip.start + local, clip, 'volume'));
    const g = Math.pow(10, db / 20);
    out[k] = Number.isFinite(g) && g >= 0 ? g : 1;
  }
  return out;
}

export type ClipMixPlan =
  | { ok: false; reason: 'beyond-end'; offset: number; soundLength: number }
  | {
      ok: true;
      /** timeline second the sound starts at */
      start: number;
      /** source second it starts from */
      offset: number;
      /** timeline seconds it fills */
      span: number;
      /** source seconds it plays */
      sourceSeconds: number;
      playbackRate: number;
      semitones: number;
      detuneCents: number;
      mic: boolean;
    };

/**
 * How one clip sounds in the mix. The clip gets one rate (its speed halfway through); the sound
 * fills the clip's whole span on the timeline, so a clip at speed 2 plays twice its length of
 * source, limited by the sound left after the in-point. The pitch detune speeds the source too.
 */
export function planClipMix(clip: Clip, soundLength: number): ClipMixPlan {
  const offset = clip.beginmoment ?? 0;
  const room = soundLength - offset;
  if (!(room > 0)) return { ok: false, reason: 'beyond-end', offset, soundLength };
  const L = Math.min(clip.duration, room);
  const playbackRate = clampRate(speedAt(clip, L / 2));
  const { pitchSemitons, micEffect } = resolveAudioEffects(clip);
  const detuneCents = pitchSemitons !== 0 ? pitchSemitons * 100 : 0;
  const sourcePerSecond = playbackRate * Math.pow(2, detuneCents / 1200);
  const span = Math.min(clip.duration, room / sourcePerSecond);
  return {
    ok: true,
    start: clip.start,
    offset,
    span,
    sourceSeconds: Math.min(room, span * sourcePerSecond),
    playbackRate,
    semitones: pitchSemitons,
    detuneCents,
    mic: !!micEffect,
  };
}

/** The parts of an OfflineAudioContext the mix uses (tests hand in a recording fake). */
export type MixContext = Pick<
  OfflineAudioContext,
  'createBufferSource' | 'createGain' | 'createBiquadFilter' | 'decodeAudioData' | 'startRendering' | 'destination'
>;

export interface MixDeps {
  createContext(channels: number, length: number, sampleRate: number): MixContext;
  fetch(url: string): Promise<Pick<Response, 'ok' | 'status' | 'arrayBuffer'>>;
  toUrl(path: string): string;
  invoke: Invoke;
  log: Logger;
  signal?: AbortSignal;
}

export class ExportAborted extends Error {
  constructor() {
    super('Export aborted');
    this.name = 'ExportAborted';
  }
}

function checkAbort(signal?: AbortSignal) {
  if (signal?.aborted) throw new ExportAborted();
}

const f3 = (v: number) => v.toFixed(3);

/** Mixes the clips and sends the WAV; sends nothing for no clips. Answers whether it sent one. */
export function mixExportAudio(
  clips: readonly Clip[],
  M: number,
  projectPath: string,
  interp: Interpolate,
  deps: MixDeps,
): Promise<boolean> {
  return startExportMix(clips, M, projectPath, interp, deps).send();
}

export interface ExportMix {
  /** waits for the mix and sends its WAV (nothing for no clips); answers whether it sent one */
  send(): Promise<boolean>;
}

/**
 * Starts mixing at once and sends the WAV only when asked: the export mixes while its frames are
 * drawn, and sends the mix after them, since its first frame clears an earlier export's mix.
 */
export function startExportMix(
  clips: readonly Clip[],
  M: number,
  projectPath: string,
  interp: Interpolate,
  deps: MixDeps,
): ExportMix {
  const mixed = renderMix(clips, M, projectPath, interp, deps);
  mixed.catch(() => {}); // reported by send()
  return {
    async send() {
      const wav = await mixed;
      if (wav === null) return false;
      checkAbort(deps.signal);
      await deps.invoke('save_export_audio', { projectPath, wavBase64: wav });
      deps.log.log('[AudioExport] WAV entregue ao host.');
      return true;
    },
  };
}

/** The mix as WAV in Base64; null for no clips. */
async function renderMix(
  clips: readonly Clip[],
  M: number,
  projectPath: string,
  interp: Interpolate,
  deps: Omit<MixDeps, 'invoke'>,
): Promise<string | null> {
  if (clips.length === 0) {
    deps.log.log('[AudioExport] Sem clips de áudio, pulando.');
    return null;
  }
  checkAbort(deps.signal);
  deps.log.log(`[AudioExport] ${clips.length} clips | duração ${M.toFixed(2)}s | motor: OfflineAudioContext`);
  const ctx = deps.createContext(MIX_CHANNELS, Math.ceil(M * MIX_SAMPLE_RATE), MIX_SAMPLE_RATE);
  // Clips cut from one file share its decoded sound.
  const decoded = new Map<string, Promise<DecodedSound>>();
  const load = (url: string) => {
    let p = decoded.get(url);
    if (!p) {
      p = (async () => {
        const res = await deps.fetch(url);
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        return decodeSound(await res.arrayBuffer(), (bytes) => ctx.decodeAudioData(bytes));
      })();
      decoded.set(url, p);
    }
    return p;
  };

  for (const clip of clips) {
    checkAbort(deps.signal);
    try {
      let sound: DecodedSound;
      try {
        sound = await load(audioSourceUrl(clip, projectPath, deps.toUrl));
      } catch (err) {
        deps.log.warn(`[AudioExport] Falha ao carregar "${clip.name}":`, err);
        continue;
      }
      const plan = planClipMix(clip, sound.duration);
      if (!plan.ok) {
        deps.log.warn(`[AudioExport] "${clip.name}" beginmoment ${plan.offset}s excede asset ${plan.soundLength}s`);
        continue;
      }
      const source = ctx.createBufferSource();
      source.buffer = sound.buffer;
      if (plan.detuneCents !== 0) source.detune.value = plan.detuneCents;
      let tail: AudioNode = source;
      if (plan.mic) {
        const filter = ctx.createBiquadFilter();
        filter.type = 'bandpass';
        filter.frequency.value = 1500;
        filter.Q.value = 0.8;
        tail.connect(filter);
        tail = filter;
      }
      const gain = ctx.createGain();
      gain.gain.value = 1;
      const curve = volumeCurve(clip, interp, plan.span);
      gain.gain.setValueCurveAtTime(curve, plan.start, plan.span);
      tail.connect(gain);
      gain.connect(ctx.destination);
      source.playbackRate.value = plan.playbackRate;
      // the offset is buffer time: the decoder's priming, if left in, comes first
      source.start(plan.start, sound.lead + plan.offset, plan.sourceSeconds);
      deps.log.log(
        `[AudioExport] "${clip.name}" | timeline [${f3(plan.start)}→${f3(plan.start + plan.span)}]s | offset ${f3(plan.offset)}s` +
          ` | speed ${plan.playbackRate.toFixed(2)}x | pitch ${plan.semitones} st | mic ${plan.mic}` +
          ` | gain[0]=${f3(curve[0])} gain[-1]=${f3(curve[curve.length - 1])}`,
      );
    } catch (err) {
      deps.log.error(`[AudioExport] Erro no clip "${clip.name}":`, err);
    }
  }
  checkAbort(deps.signal);
  const rendered = await ctx.startRendering();
  deps.log.log(`[AudioExport] Mix pronto: ${rendered.duration.toFixed(2)}s`);
  checkAbort(deps.signal);
  return bytesToBase64(encodeWav(rendered));
}
