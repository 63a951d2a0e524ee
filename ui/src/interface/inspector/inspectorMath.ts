// Rules of the inspector's fields, pure for tests.
import type { Asset, Clip } from '../../engine/types';

export const PALETTE: Record<string, string> = {
  transparent: 'transparent',
  white: '#ffffff',
  black: '#000000',
  red: '#ff0000',
  cyan: '#00ffff',
  blue: '#0000ff',
  green: '#00ff00',
  yellow: '#ffff00',
  magenta: '#ff00ff',
};

/** A colour text as drawn: transparent, a palette value, a "#..." text kept, else white. */
export function resolveColor(text: string | null | undefined): string {
  const t = (text ?? '').trim();
  if (!t || t.toLowerCase() === 'transparent') return 'transparent';
  const named = PALETTE[t.toLowerCase()];
  if (named) return named;
  if (t.startsWith('#')) return t;
  return '#ffffff';
}

/** The colour picker's start: the resolved colour when it is a "#" colour, else white. */
export function pickerStart(text: string | null | undefined, fallback = '#ffffff'): string {
  const c = resolveColor(text);
  return c.startsWith('#') ? c : fallback;
}

/** A field's text as a number, or null when it does not read as one. */
export function parseNumber(text: string): number | null {
  const t = text.trim();
  if (!t || !/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

export function clamp(v: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, v));
}

export interface KindFlags {
  kind: string | null;
  video: boolean;
  audio: boolean;
  image: boolean;
  text: boolean;
}

const VIDEO_EXT = ['.mp4', '.mkv', '.mov', '.avi', '.webm', '.m4v'];
const AUDIO_EXT = ['.mp3', '.wav', '.ogg', '.flac', '.aac', '.m4a'];
const IMAGE_EXT = ['.jpg', '.jpeg', '.png', '.gif', '.webp', '.svg', '.bmp'];

export function kindFlags(clip: Clip, asset: Asset | undefined, kindByName: string | null): KindFlags {
  const kind = clip.type ?? kindByName;
  const p = (asset?.path ?? '').toLowerCase();
  const ends = (list: string[]) => list.some((e) => p.endsWith(e));
  return {
    kind,
    video: kind === 'video' || ends(VIDEO_EXT),
    audio: kind === 'audio' || ends(AUDIO_EXT),
    image: kind === 'image' || ends(IMAGE_EXT),
    text: kind === 'text',
  };
}

/** A keyframe of the property lies within 0.05 s (inclusive) of the local time. */
export function keyframeHere(clip: Clip, prop: string, liveTime: number): boolean {
  const local = liveTime - clip.start;
  return (clip.keyframes?.[prop] ?? []).some((k) => Math.abs(k.time - local) <= 0.05 + 1e-9);
}

/** The font family of an installed font path: the file name cut before its first ".", or "Font". */
export function fontChoiceName(path: string): string {
  const file = path.split(/[\\/]/).pop() ?? '';
  const dot = file.indexOf('.');
  const base = dot < 0 ? file : file.slice(0, dot);
  return base || 'Font';
}
