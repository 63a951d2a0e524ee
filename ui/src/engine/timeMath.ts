// Speed curve arithmetic: the source time a clip-local time shows, its inverse, the re-timing
// of keyframes after a speed change, and the lane scales of zoom, volume and speed.
import type { Clip, Keyframe, KeyframeMap } from './types';

/** A speed keyframe as the math sees it: clip-local time and a plain speed factor. */
export interface SpeedPoint {
  time: number;
  value: number;
}

/** Longest length a clip gets when no later clip stands on its track. */
export const ROOM_LIMIT = 7200;

/** Lanes whose keyframes follow their source moment when the speed changes, in this order. */
export const RETIMED_LANES = ['opacity', 'volume', 'rotation3d', 'position', 'zoom'] as const;

/** The stored speed keyframes as numeric pairs sorted by time; [] when there are none. */
export function speedPoints(clip: Pick<Clip, 'keyframes'>): SpeedPoint[] {
  const list = clip.keyframes?.speed;
  if (!list || list.length === 0) return [];
  return list.map((k) => ({ time: Number(k.time), value: Number(k.value) })).sort((a, b) => a.time - b.time);
}

function sortedCopy(kfs: readonly SpeedPoint[]): readonly SpeedPoint[] {
  for (let i = 1; i < kfs.length; i++) {
    if (kfs[i - 1].time > kfs[i].time) return [...kfs].sort((a, b) => a.time - b.time);
  }
  return kfs;
}

/** Seconds of source played from local 0 to t: the area under the piecewise-linear speed curve. */
export function speedIntegral(t: number, kfs?: readonly SpeedPoint[] | null): number {
  if (!kfs || kfs.length === 0) return t;
  const k = sortedCopy(kfs);
  let sum = 0;
  // Leading constant segment [0, first.time] at the first value.
  const first = k[0];
  if (first.time > 0) {
    if (0 >= t) return sum;
    const c = Math.min(first.time, t);
    if (c > 0) sum += first.value * c;
  }
  for (let i = 0; i + 1 < k.length; i++) {
    const a = k[i];
    const b = k[i + 1];
    if (a.time >= t) return sum;
    const c = Math.min(b.time, t);
    const w = c - a.time;
    if (w <= 0) continue;
    const vc = a.value + ((b.value - a.value) * (c - a.time)) / (b.time - a.time);
    sum += ((a.value + vc) / 2) * w;
  }
  const last = k[k.length - 1];
  if (last.time >= t) return sum;
  sum += last.value * (t - last.time);
  return sum;
}

/** The clip-local time at which the speed integral reaches s (bisection, within 1e-4 of s). */
export function inverseSpeedIntegral(s: number, kfs?: readonly SpeedPoint[] | null): number {
  if (!kfs || kfs.length === 0) return s;
  const k = sortedCopy(kfs);
  let lo = 0;
  let hi = 20 * s;
  let m = (lo + hi) / 2;
  for (let i = 0; i < 64; i++) {
    m = (lo + hi) / 2;
    const v = speedIntegral(m, k);
    if (Math.abs(v - s) < 1e-4) return m;
    if (v < s) lo = m;
    else hi = m;
  }
  return m;
}

/** New keyframes object with the five re-timed lanes moved to their source moments. */
export function retimeKeyframes(keyframes: KeyframeMap, kfs: readonly SpeedPoint[]): KeyframeMap {
  const out: KeyframeMap = { ...keyframes };
  for (const lane of RETIMED_LANES) {
    const list = keyframes[lane];
    if (!list || list.length === 0) continue;
    out[lane] = list.map((kf): Keyframe => {
      const originalTime = kf.originalTime !== undefined && kf.originalTime !== null ? kf.originalTime : kf.time;
      return { ...kf, originalTime, time: inverseSpeedIntegral(originalTime, kfs) };
    });
  }
  return out;
}

/** Seconds from the clip's start to the next clip's start on its track, or 7200. */
export function roomToNextClip(clip: Clip, clips: readonly Clip[]): number {
  let best = Infinity;
  for (const c of clips) {
    if (c.trackId !== clip.trackId || c.id === clip.id || !(c.start > clip.start)) continue;
    if (c.start < best) best = c.start;
  }
  return best === Infinity ? ROOM_LIMIT : best - clip.start;
}

/**
 * Re-times one clip of the list after its speed keyframes changed: the other lanes move with
 * the speed, the length follows, capped by the room before the next clip. Returns the same
 * list when there is nothing to re-time.
 */
export function applySpeedRetiming(clips: Clip[], clip: Clip): Clip[] {
  const kfs = speedPoints(clip);
  if (kfs.length === 0) return clips;
  const i = clips.findIndex((c) => c.id === clip.id);
  if (i < 0) return clips;
  const current = clips[i];
  if (!current.keyframes) return clips;
  const retimed: Clip = {
    ...current,
    keyframes: retimeKeyframes(clip.keyframes ?? current.keyframes, kfs),
    duration: Math.min(inverseSpeedIntegral(current.originalduration, kfs), roomToNextClip(current, clips)),
  };
  const next = clips.slice();
  next[i] = retimed;
  return next;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function zoomFromLane(p: number): number {
  const q = clamp(p, 0, 1);
  return q <= 0.5 ? 0.01 + (q * (1 - 0.01)) / 0.5 : 1 + ((q - 0.5) * 19) / (1 - 0.5);
}
export function laneFromZoom(z: number): number {
  const v = clamp(z, 0.01, 20);
  return v <= 1 ? ((v - 0.01) * 0.5) / (1 - 0.01) : ((v - 1) * (1 - 0.5)) / 19 + 0.5;
}
export function volumeFromLane(p: number): number {
  return p * 60 - 30;
}
export function laneFromVolume(db: number): number {
  return (db + 30) / 60;
}
export function speedFromLane(p: number): number {
  const q = clamp(p, 0, 1);
  return q <= 0.5 ? 0.1 + (q / 0.5) * (1 - 0.1) : 1 + ((q - 0.5) / 0.5) * 9;
}
export function laneFromSpeed(s: number): number {
  const v = clamp(s, 0.1, 10);
  return v <= 1 ? ((v - 0.1) / (1 - 0.1)) * 0.5 : 0.5 + ((v - 1) / 9) * 0.5;
}
export function opacityFromLane(p: number): number {
  return p;
}
export function laneFromOpacity(v: number): number {
  return v;
}

/** TimeMath as one object, for callers that like the module form. */
export const TimeMath = {
  speedIntegral,
  inverseSpeedIntegral,
  retimeKeyframes,
  roomToNextClip,
  zoomFromLane,
  laneFromZoom,
  volumeFromLane,
  laneFromVolume,
  speedFromLane,
  laneFromSpeed,
};
