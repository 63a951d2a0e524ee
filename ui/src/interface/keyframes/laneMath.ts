// Keyframe lane edits: adding, moving and deleting one property's keyframes from pointer
// positions. Pure: they take the clip list and answer a new one (or the same list for no change).
import type { Clip, Keyframe, KeyframeMap, KeyframeValue } from '../../engine/types';
import {
  RETIMED_LANES,
  inverseSpeedIntegral,
  laneFromSpeed,
  laneFromVolume,
  laneFromZoom,
  retimeKeyframes,
  roomToNextClip,
  speedFromLane,
  speedIntegral,
  speedPoints,
  volumeFromLane,
  zoomFromLane,
} from '../../engine/timeMath';

export const LANE_PROPERTIES = ['volume', 'opacity', 'speed', 'rotation3d', 'position', 'zoom'] as const;
export type LaneProperty = (typeof LANE_PROPERTIES)[number];

/** Keyframes closer than this to a click are taken as already there. */
export const KEYFRAME_NEAR = 0.05;

export function isLaneProperty(v: unknown): v is LaneProperty {
  return typeof v === 'string' && (LANE_PROPERTIES as readonly string[]).includes(v);
}

/** Position and 3D rotation are set on the program monitor and in the inspector only. */
export function laneEditable(prop: string | null | undefined): boolean {
  return !!prop && prop !== 'position' && prop !== 'rotation3d';
}

/** Lane coordinates of a pointer against an element box: local time and lane position 0..1 (1 at the top). */
export function laneCoords(
  pointerX: number,
  pointerY: number,
  box: { left: number; top: number; height: number },
  pps: number,
): { t: number; p: number } {
  const t = (pointerX - box.left) / pps;
  const raw = box.height > 0 ? 1 - (pointerY - box.top) / box.height : 0.5;
  return { t, p: Math.min(1, Math.max(0, raw)) };
}

export function valueFromLane(prop: string, p: number): number | null {
  switch (prop) {
    case 'speed':
      return speedFromLane(p);
    case 'volume':
      return volumeFromLane(p);
    case 'zoom':
      return zoomFromLane(p);
    case 'opacity':
      return p;
    default:
      return null;
  }
}

export function laneOfValue(prop: string, value: KeyframeValue): number {
  const n = Number(value);
  switch (prop) {
    case 'speed':
      return laneFromSpeed(n);
    case 'volume':
      return laneFromVolume(n);
    case 'zoom':
      return laneFromZoom(n);
    case 'opacity':
      return n;
    default:
      return 0.5;
  }
}

/** Hover title of a keyframe circle. */
export function keyframeTitle(prop: string, value: KeyframeValue): string {
  if (prop === 'position') {
    const v = (value ?? {}) as { x?: number; y?: number };
    return `X: ${v.x},Y: ${v.y}`;
  }
  if (prop === 'rotation3d') {
    const v = (value ?? {}) as { rot?: number; rot3d?: number };
    return `Rot: ${v.rot},Rot3D: ${v.rot3d}`;
  }
  return String(value);
}

/** Text of the floating lane tooltip for a lane position. */
export function laneTooltip(prop: string, p: number): string {
  switch (prop) {
    case 'speed':
      return speedFromLane(p).toFixed(2) + 'x';
    case 'volume':
      return volumeFromLane(p) + ' dB';
    case 'zoom':
      return zoomFromLane(p) + 'x';
    case 'opacity':
      return Math.round(p * 100) + '%';
    default:
      return 'Use the edit mode on preview player';
  }
}

function replaceClip(clips: Clip[], clip: Clip): Clip[] {
  return clips.map((c) => (c.id === clip.id ? clip : c));
}

function originalTimeFor(clip: Clip, t: number): number {
  const pts = speedPoints(clip);
  return pts.length > 0 ? speedIntegral(t, pts) : t;
}

/**
 * Adds a keyframe of the clip's open lane at local time t and lane position p.
 * Answers the new clip, or null when nothing is added (no editable lane, or one within 0.05 s).
 */
export function addKeyframeAt(clip: Clip, t: number, p: number, newId: () => string): Clip | null {
  const prop = clip.activeKeyframeView;
  if (!prop || !laneEditable(prop)) return null;
  const value = valueFromLane(prop, p);
  if (value === null) return null;
  const list = clip.keyframes?.[prop] ?? [];
  if (list.some((k) => Math.abs(k.time - t) < KEYFRAME_NEAR)) return null;
  const kf: Keyframe = { id: newId(), time: t, value, originalTime: originalTimeFor(clip, t) };
  const nextList = [...list, kf].sort((a, b) => a.time - b.time);
  return { ...clip, keyframes: { ...(clip.keyframes ?? {}), [prop]: nextList } };
}

/** Re-times a clip whose speed list changed: the other lanes follow, the length is capped by the next clip. */
function retimedWithSpeed(clip: Clip, keyframes: KeyframeMap, clips: readonly Clip[]): Clip {
  const pts = speedPoints({ keyframes });
  return {
    ...clip,
    keyframes: retimeKeyframes(keyframes, pts),
    duration: Math.min(inverseSpeedIntegral(clip.originalduration, pts), roomToNextClip(clip, clips)),
  };
}

/** Moves a keyframe to local time t (kept between its neighbours) and the value of lane position p. */
export function moveKeyframe(clips: Clip[], clipId: string, kfId: string, prop: string, t: number, p: number): Clip[] {
  const clip = clips.find((c) => c.id === clipId);
  if (!clip) return clips;
  const list = clip.keyframes?.[prop];
  if (!list) return clips;
  const i = list.findIndex((k) => k.id === kfId);
  if (i < 0) return clips;
  const value = valueFromLane(prop, p);
  if (value === null) return clips;
  const lo = i > 0 ? list[i - 1].time : 0;
  const hi = i < list.length - 1 ? list[i + 1].time : clip.duration;
  const time = Math.min(hi, Math.max(lo, t));
  const moved: Keyframe = { ...list[i], time, value };
  if (prop !== 'speed') moved.originalTime = originalTimeFor(clip, time);
  const nextList = list.slice();
  nextList[i] = moved;
  const keyframes = { ...(clip.keyframes ?? {}), [prop]: nextList };
  if (prop === 'speed') return replaceClip(clips, retimedWithSpeed(clip, keyframes, clips));
  return replaceClip(clips, { ...clip, keyframes });
}

/** Every other lane back at its source moments and the length at speed 1, once no speed keyframe is left. */
function withoutSpeed(clip: Clip, keyframes: KeyframeMap, clips: readonly Clip[]): Clip {
  const out: KeyframeMap = { ...keyframes, speed: [] };
  for (const lane of RETIMED_LANES) {
    const l = keyframes[lane];
    if (!l) continue;
    out[lane] = l.map((k) => {
      const time = k.originalTime ?? k.time;
      return { ...k, time, originalTime: time };
    });
  }
  return { ...clip, keyframes: out, duration: Math.min(clip.originalduration, roomToNextClip(clip, clips)) };
}

export function deleteKeyframe(clips: Clip[], clipId: string, kfId: string, prop: string): Clip[] {
  const clip = clips.find((c) => c.id === clipId);
  if (!clip) return clips;
  const list = clip.keyframes?.[prop];
  if (!list) return clips;
  const nextList = list.filter((k) => k.id !== kfId);
  if (nextList.length === list.length) return clips;
  const keyframes = { ...(clip.keyframes ?? {}), [prop]: nextList };
  if (prop !== 'speed') return replaceClip(clips, { ...clip, keyframes });
  if (nextList.length > 0) return replaceClip(clips, retimedWithSpeed(clip, keyframes, clips));
  return replaceClip(clips, withoutSpeed(clip, keyframes, clips));
}

/** Empties a lane and closes it; clearing the speed lane gives the clip back its unsped timing. */
export function clearLane(clips: Clip[], clipId: string, prop: string): Clip[] {
  const clip = clips.find((c) => c.id === clipId);
  if (!clip) return clips;
  const keyframes = { ...(clip.keyframes ?? {}), [prop]: [] };
  const cleared = prop === 'speed' ? withoutSpeed(clip, keyframes, clips) : { ...clip, keyframes };
  return replaceClip(clips, { ...cleared, activeKeyframeView: null });
}

export function setActiveLane(clips: Clip[], clipId: string, prop: LaneProperty | null): Clip[] {
  return clips.map((c) => (c.id === clipId ? { ...c, activeKeyframeView: prop } : c));
}
