// Live preview sound: one player chain per audible clip, kept in step with the playhead.
import { sourceTimeAt, speedAt } from '../keyframes';
import type { Clip } from '../types';
import type { Interpolate } from '../render/context';
import { audioSourceUrl, chainKey, clampRate, resolveAudioEffects } from './sources';

/** A loaded sound that starts at an audio-clock time from an offset (a Tone.js Player in the page). */
export interface LivePlayer {
  readonly loaded: boolean;
  readonly state: 'started' | 'stopped';
  /** seconds of decoded sound */
  readonly bufferDuration: number;
  playbackRate: number;
  /** decibels */
  volume: number;
  start(time: number, offset: number): void;
  stop(): void;
}

export interface LiveChain {
  player: LivePlayer;
  /** player → [pitch shifter when semitones ≠ 0] → [band-pass when mic] → output */
  wire(semitones: number, mic: boolean): void;
  dispose(): void;
}

export interface AudioToolkit {
  running(): boolean;
  resume(): void;
  /** the scheduling time: the audio clock plus the look-ahead */
  now(): number;
  /** the audio clock */
  currentTime(): number;
  /** a chain whose player loads the URL and is connected straight to the output */
  createChain(url: string): LiveChain;
}

interface StartRecord {
  startedAt: number;
  offset: number;
}

export interface LiveAudio {
  syncLiveAudio(
    clips: readonly Clip[],
    time: number,
    playing: boolean,
    projectPath: string | null,
    interp: Interpolate,
  ): void;
  /** stops and releases every chain (the editor closes) */
  dispose(): void;
  /** for tests and the monitor: the clip ids with a chain */
  chainIds(): string[];
}

/** Beyond this drift between the player and the playhead the player is started again. */
export function resyncThreshold(speed: number): number {
  return Math.max(0.3, 0.2 * speed);
}

export function createLiveAudio(toolkit: AudioToolkit, toUrl: (path: string) => string): LiveAudio {
  const chains = new Map<string, LiveChain>();
  const keys = new Map<string, string>();
  const records = new Map<string, StartRecord>();

  // A player started "now" sounds the look-ahead after the audio clock's present, when the
  // playhead has moved on: it starts from the source the playhead reaches then.
  const restart = (id: string, player: LivePlayer, sourceAt: (t: number) => number, time: number) => {
    if (player.state === 'started') player.stop();
    const now = toolkit.now();
    const from = Math.max(0, sourceAt(time + Math.max(0, now - toolkit.currentTime())));
    player.start(now, from);
    records.set(id, { startedAt: now, offset: from });
  };

  return {
    syncLiveAudio(clips, time, playing, projectPath, interp) {
      if (!toolkit.running()) toolkit.resume();
      if (!playing) {
        for (const chain of chains.values()) if (chain.player.state === 'started') chain.player.stop();
        records.clear();
        return;
      }
      const listed = new Set(clips.map((c) => c.id));
      for (const [id, chain] of chains) {
        if (listed.has(id)) continue;
        chain.dispose();
        chains.delete(id);
        keys.delete(id);
        records.delete(id);
      }
      for (const clip of clips) {
        let chain = chains.get(clip.id);
        if (!chain) {
          chain = toolkit.createChain(audioSourceUrl(clip, projectPath ?? '', toUrl));
          chains.set(clip.id, chain);
          keys.set(clip.id, '');
        }
        const player = chain.player;
        if (!player.loaded) continue;
        const fx = resolveAudioEffects(clip);
        const key = chainKey(fx);
        if (keys.get(clip.id) !== key) {
          chain.wire(fx.pitchSemitons, !!fx.micEffect);
          keys.set(clip.id, key);
        }
        const sourceAt = (t: number) => {
          const st = sourceTimeAt(t - clip.start, clip);
          return (Number.isFinite(st) ? st : 0) + (clip.beginmoment ?? 0);
        };
        const local = time - clip.start;
        const source = sourceAt(time);
        const speed = speedAt(clip, local);
        player.playbackRate = clampRate(speed);
        if (source >= 0 && source < player.bufferDuration) {
          const rec = records.get(clip.id);
          if (player.state !== 'started') {
            restart(clip.id, player, sourceAt, time);
          } else if (rec) {
            const expected = rec.offset + (toolkit.currentTime() - rec.startedAt) * player.playbackRate;
            if (Math.abs(expected - source) > resyncThreshold(speed)) restart(clip.id, player, sourceAt, time);
          } else {
            restart(clip.id, player, sourceAt, time);
          }
        } else if (player.state === 'started') {
          player.stop();
          records.delete(clip.id);
        }
        if (player.state !== 'stopped') {
          const db = Number(interp(time, clip, 'volume'));
          player.volume = Number.isFinite(db) ? db : 0;
        }
      }
    },
    dispose() {
      for (const chain of chains.values()) chain.dispose();
      chains.clear();
      keys.clear();
      records.clear();
    },
    chainIds() {
      return [...chains.keys()];
    },
  };
}
