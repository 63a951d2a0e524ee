// Lane evaluation with fades, the playback rate and source time of a clip, and setting a
// lane value at the playhead.
import type { Clip, Keyframe, KeyframeValue, Rotation3d, Vec2 } from './types';
import { applySpeedRetiming, speedIntegral, speedPoints } from './timeMath';

/** A keyframe lies at a local time when within this many seconds of it. */
export const KEYFRAME_TOLERANCE = 0.05;
/** Floor of every volume the engine computes, in dB. */
export const VOLUME_FLOOR_DB = -100;

export type LaneValue = number | Vec2 | Rotation3d;

/** Neutral value of a lane, used when it has no keyframe. */
export function neutralValue(lane: string): LaneValue {
  switch (lane) {
    case 'volume':
      return 0;
    case 'zoom':
      return 1;
    case 'position':
      return { x: 0, y: 0 };
    case 'rotation3d':
      return { rot: 0, rot3d: 0 };
    case 'speed':
      return 1;
    case 'opacity':
      return 1;
    default:
      return 0;
  }
}

type Rec = Record<string, unknown>;
const num = (v: unknown): number => Number(v);
const comp = (v: unknown, key: string): number => {
  if (v !== null && typeof v === 'object') {
    const c = (v as Rec)[key];
    return c === undefined || c === null ? 0 : Number(c);
  }
  return 0;
};

/** A stored value read as the lane's shape, every component a number. */
function readValue(lane: string, v: KeyframeValue): LaneValue {
  if (lane === 'position') return { x: comp(v, 'x'), y: comp(v, 'y') };
  if (lane === 'rotation3d') return { rot: comp(v, 'rot'), rot3d: comp(v, 'rot3d') };
  return num(v);
}

function lerpValue(lane: string, a: KeyframeValue, b: KeyframeValue, f: number): LaneValue {
  if (lane === 'position') {
    const ax = comp(a, 'x');
    const ay = comp(a, 'y');
    return { x: ax + f * (comp(b, 'x') - ax), y: ay + f * (comp(b, 'y') - ay) };
  }
  if (lane === 'rotation3d') {
    const ar = comp(a, 'rot');
    const a3 = comp(a, 'rot3d');
    return { rot: ar + f * (comp(b, 'rot') - ar), rot3d: a3 + f * (comp(b, 'rot3d') - a3) };
  }
  const x = num(a);
  return x + f * (num(b) - x);
}

function sortedByTime(list: readonly Keyframe[]): readonly Keyframe[] {
  for (let i = 1; i < list.length; i++) {
    if (list[i - 1].time > list[i].time) return [...list].sort((p, q) => p.time - q.time);
  }
  return list;
}

/** The value with the opacity or volume fade of the clip's ends applied; other lanes pass. */
export function applyFades(value: LaneValue, local: number, clip: Clip, lane: string): LaneValue {
  if (lane !== 'opacity' && lane !== 'volume') return value;
  const fin = (lane === 'opacity' ? clip.fadein : clip.fadeinAudio) ?? 0;
  const fout = (lane === 'opacity' ? clip.fadeout : clip.fadeoutAudio) ?? 0;
  let factor = 1;
  if (local < fin && fin > 0) factor = local / fin;
  else if (local > clip.duration - fout && fout > 0) factor = 1 - (local - (clip.duration - fout)) / fout;
  factor = Math.min(1, Math.max(0, factor));
  const v = value as number;
  if (lane === 'opacity') return v * factor;
  if (factor <= 0) return VOLUME_FLOOR_DB;
  return Math.max(VOLUME_FLOOR_DB, v + 20 * Math.log10(factor));
}

/** A lane's value at timeline time `time`, fades applied. */
export function getInterpolatedValueWithFades(time: number, clip: Clip, lane: string): LaneValue {
  const local = time - clip.start;
  const raw = clip.keyframes?.[lane];
  if (!raw || raw.length === 0) return applyFades(neutralValue(lane), local, clip, lane);
  const list = sortedByTime(raw);
  const first = list[0];
  const last = list[list.length - 1];
  let value: LaneValue;
  if (local <= first.time) value = readValue(lane, first.value);
  else if (local >= last.time) value = readValue(lane, last.value);
  else {
    value = readValue(lane, last.value);
    for (let i = 0; i + 1 < list.length; i++) {
      const a = list[i];
      const b = list[i + 1];
      if (a.time <= local && local <= b.time) {
        const span = b.time - a.time;
        const f = span === 0 ? 0 : (local - a.time) / span;
        value = lerpValue(lane, a.value, b.value, f);
        break;
      }
    }
  }
  return applyFades(value, local, clip, lane);
}

/** Playback rate of the clip at a clip-local time. */
export function speedAt(clip: Clip, local: number): number {
  const k = speedPoints(clip);
  if (k.length === 0) return 1;
  if (local <= k[0].time) return k[0].value;
  if (local >= k[k.length - 1].time) return k[k.length - 1].value;
  for (let i = 0; i + 1 < k.length; i++) {
    const a = k[i];
    const b = k[i + 1];
    if (a.time <= local && local <= b.time) {
      const span = b.time - a.time;
      return span === 0 ? a.value : a.value + ((local - a.time) / span) * (b.value - a.value);
    }
  }
  return 1;
}

/** Seconds of source played from the clip's in-point up to a clip-local time. */
export function sourceTimeAt(local: number, clip: Clip): number {
  const k = speedPoints(clip);
  if (k.length === 0) return local;
  return speedIntegral(local, k);
}

/** An object value laid over its base (the neutral value when none); a number replaces it. */
export function mergeValue(lane: string, value: KeyframeValue, base: KeyframeValue | undefined): KeyframeValue {
  if (value !== null && typeof value === 'object') {
    const b = base !== undefined && base !== null && typeof base === 'object' ? base : neutralValue(lane);
    return { ...(b as object), ...(value as object) } as KeyframeValue;
  }
  return value;
}

/**
 * Sets a lane value of a clip at the playhead: returns the new clip list (the same list when
 * the clip is gone). A speed change re-times the clip at once.
 */
export function updateKeyframes(
  clips: Clip[],
  clipId: string,
  lane: string,
  value: KeyframeValue,
  playbackClock: number,
  uuid: () => string,
): Clip[] {
  const i = clips.findIndex((c) => c.id === clipId);
  if (i < 0) return clips;
  const clip = clips[i];
  const local = playbackClock - clip.start;
  const list = clip.keyframes?.[lane] ?? [];
  const open = clip.activeKeyframeView === lane;
  let nextList: Keyframe[];
  if (list.length === 0 && !open) {
    nextList = [{ id: uuid(), time: 0, value: mergeValue(lane, value, undefined) }];
  } else if (list.length === 1 && !open) {
    nextList = [{ ...list[0], value: mergeValue(lane, value, list[0].value) }];
  } else {
    const hit = list.findIndex((k) => Math.abs(k.time - local) <= KEYFRAME_TOLERANCE);
    if (hit >= 0) {
      nextList = list.slice();
      nextList[hit] = { ...list[hit], value: mergeValue(lane, value, list[hit].value) };
    } else {
      const sp = speedPoints(clip);
      const here = getInterpolatedValueWithFades(playbackClock, clip, lane) as KeyframeValue;
      nextList = [
        ...list,
        {
          id: uuid(),
          time: local,
          value: mergeValue(lane, value, here),
          originalTime: sp.length > 0 ? speedIntegral(local, sp) : local,
        },
      ].sort((a, b) => a.time - b.time);
    }
  }
  const updated: Clip = { ...clip, keyframes: { ...(clip.keyframes ?? {}), [lane]: nextList } };
  let next = clips.slice();
  next[i] = updated;
  if (lane === 'speed') next = applySpeedRetiming(next, updated);
  return next;
}
