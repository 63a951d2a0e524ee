// Where a clip's sound comes from and which audio effects it carries; shared by the live
// preview and the export mix.
import type { Clip, Effect } from '../types';
import type { AudioEffectId } from '../effectList';

const VIDEO_NAME = /\.(mp4|mov|avi|mkv)$/i;

/** Path of the sound file a clip plays: a video's extracted MP3, otherwise the media file. */
export function audioSourcePath(clip: Pick<Clip, 'name'>, projectPath: string): string {
  const name = clip.name;
  if (VIDEO_NAME.test(name)) {
    const dot = name.lastIndexOf('.');
    return projectPath + '/extracted_audios/' + name.slice(0, dot) + '.mp3';
  }
  return projectPath + '/videos/' + name;
}

/** The sound file of a clip as a URL the page can load. */
export function audioSourceUrl(
  clip: Pick<Clip, 'name'>,
  projectPath: string,
  toUrl: (path: string) => string,
): string {
  return toUrl(audioSourcePath(clip, projectPath));
}

export interface AudioEffects {
  pitchEffect: Effect | null;
  micEffect: Effect | null;
  alienEffect: Effect | null;
  pitchSemitons: number;
}

function num(v: unknown): number {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
}

export function resolveAudioEffects(clip: Pick<Clip, 'effects'>): AudioEffects {
  const effects = clip.effects ?? [];
  const first = (id: AudioEffectId, on: (e: Effect) => boolean = () => true) => effects.find((e) => e.name === id && on(e)) ?? null;
  const pitchEffect = first('pitch');
  const micEffect = first('microphone', (e) => !!e.active);
  const alienEffect = first('alien', (e) => !!e.active);
  const alien = alienEffect ? 6 : 0;
  let pitchSemitons = alien;
  if (pitchEffect && Math.abs(num(pitchEffect.intensity)) > 0.1) pitchSemitons = num(pitchEffect.intensity) + alien;
  return { pitchEffect, micEffect, alienEffect, pitchSemitons };
}

/** Describes how a live chain is wired; a change rewires it. */
export function chainKey(fx: AudioEffects): string {
  return `${fx.pitchEffect?.intensity ?? 0}|${!!fx.micEffect}|${!!fx.alienEffect}`;
}

export function clampRate(speed: number): number {
  if (!Number.isFinite(speed)) return 1;
  return Math.min(10, Math.max(0.1, speed));
}
