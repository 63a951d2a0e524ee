// Geometry of the timeline: the time axis, the ruler, the row order and the small pieces of
// pointer arithmetic the view needs. Pure functions, so they are tested without a browser.
import type { Clip, Track } from '../../engine/types';

export const TRACK_HEADER_WIDTH = 192;
export const HEADER_GAP = 8;
/** A lane's time origin lies this far right of the timeline area's content edge. */
export const TIME_ORIGIN = TRACK_HEADER_WIDTH + HEADER_GAP;
export const AREA_PADDING = 8;
/** Time origin measured from the area's outer left edge (padding included). */
export const AREA_TIME_ORIGIN = AREA_PADDING + TIME_ORIGIN;
export const ROW_GAP = 6;
export const LANE_HEIGHT = 64;
export const RULER_HEIGHT = 32;
export const CLIP_INSET = 6;
export const LANE_MIN_WIDTH = 10000;
export const TOOLBAR_HEIGHT = 40;
export const ADD_TRACK_SPACE = 200;

export const DEFAULT_PIXELS_PER_SECOND = 10;
export const MIN_PIXELS_PER_SECOND = 1;
export const MAX_PIXELS_PER_SECOND = 200;

/**
 * The blocks on a lane stand on a time axis this many seconds long, their place and length
 * given as shares of it: a zoom step sets the axis' width alone, and the blocks follow it
 * without being styled again. At the highest zoom it is as wide as the narrowest lane.
 */
export const AXIS_SECONDS = LANE_MIN_WIDTH / MAX_PIXELS_PER_SECOND;

/** A time as a share of the lanes' axis (a CSS percentage). */
export function axisShare(seconds: number): string {
  return `${(seconds / AXIS_SECONDS) * 100}%`;
}

export const DEFAULT_PANEL_HEIGHT = 300;
export const MIN_PANEL_HEIGHT = 150;
export const MAX_PANEL_HEIGHT_RATIO = 0.8;

export const RULER_TICKS = 150;
export const RULER_TICK_SECONDS = 5;
export const RULER_LABEL_EVERY = 30;

/** A ruler or lane click seeks this much before the pointer. */
export const SEEK_LEAD = 0.05;

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** [HH:]MM:SS.cc; hours only when there are any. */
export function formatTime(t: number): string {
  const hours = Math.floor(t / 3600);
  const minutes = Math.floor((t % 3600) / 60);
  const seconds = Math.floor(t % 60);
  const hundredths = Math.floor((t % 1) * 100);
  const parts = [pad2(minutes), pad2(seconds)];
  if (hours > 0) parts.unshift(pad2(hours));
  return parts.join(':') + '.' + pad2(hundredths);
}

export function clampZoom(pps: number): number {
  if (!Number.isFinite(pps)) return DEFAULT_PIXELS_PER_SECOND;
  return Math.min(MAX_PIXELS_PER_SECOND, Math.max(MIN_PIXELS_PER_SECOND, pps));
}

export function zoomStep(current: number, step: number): number {
  return clampZoom(current + step);
}

export function timeToX(t: number, pps: number): number {
  return t * pps;
}

/** Ruler ticks: x offset inside the ruler, the second count and its label (every 30 s). */
export function rulerTicks(pps: number): { x: number; seconds: number; label: string | null }[] {
  const ticks = [];
  for (let k = 0; k < RULER_TICKS; k++) {
    const seconds = k * RULER_TICK_SECONDS;
    ticks.push({ x: seconds * pps, seconds, label: seconds % RULER_LABEL_EVERY === 0 ? formatTime(seconds) : null });
  }
  return ticks;
}

/** Seek time for a press on the ruler or an empty lane part: 0.05 s before the pointer, never below 0. */
export function seekTimeFromElement(pointerX: number, elementLeft: number, pps: number): number {
  return Math.max(0, (pointerX - elementLeft) / pps - SEEK_LEAD);
}

/** Seek time for the playhead knob drag, measured from the lanes' time origin. */
export function seekTimeFromArea(pointerX: number, areaLeft: number, scrollLeft: number, pps: number): number {
  return Math.max(0, (pointerX - areaLeft + scrollLeft - AREA_TIME_ORIGIN) / pps);
}

/** Time under a pointer over the area (empty-space drops): from the lanes' origin, scroll included. */
export function timeFromAreaPointer(pointerX: number, areaLeft: number, scrollLeft: number, pps: number): number {
  return Math.max(0, (pointerX - (areaLeft + AREA_TIME_ORIGIN - scrollLeft)) / pps);
}

/** New panel height for a resize move, or null when it falls outside (150, 0.8 × window). */
export function panelHeightFor(pointerY: number, innerHeight: number): number | null {
  const h = innerHeight - pointerY;
  if (h > MIN_PANEL_HEIGHT && h < MAX_PANEL_HEIGHT_RATIO * innerHeight) return h;
  return null;
}

/**
 * One row per distinct track id (the last record of an id wins), every non-audio track before
 * every audio track, each group by ascending id.
 */
export function timelineRows(tracks: readonly Track[]): Track[] {
  const byId = new Map<number, Track>();
  for (const t of tracks) byId.set(Number(t.id), t);
  const rows = [...byId.values()];
  const isAudio = (t: Track) => t.type === 'audio';
  return rows.sort((a, b) => {
    if (isAudio(a) !== isAudio(b)) return isAudio(a) ? 1 : -1;
    return Number(a.id) - Number(b.id);
  });
}

export function clipsOnTrack(clips: readonly Clip[], trackId: number): Clip[] {
  return clips.filter((c) => Number(c.trackId) === Number(trackId));
}

export function nextTrackId(tracks: readonly Track[]): number {
  if (tracks.length === 0) return 0;
  return Math.max(...tracks.map((t) => Number(t.id))) + 1;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export function rectFromPoints(ax: number, ay: number, bx: number, by: number): Box {
  return { left: Math.min(ax, bx), top: Math.min(ay, by), right: Math.max(ax, bx), bottom: Math.max(ay, by) };
}

/** Strict overlap on all four sides (touching edges do not count). */
export function boxesOverlap(a: Box, b: Box): boolean {
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

/** Ids of the clip boxes that the marquee rectangle overlaps. */
export function marqueeHits(marquee: Box, boxes: readonly { id: string; box: Box }[]): string[] {
  return boxes.filter((b) => boxesOverlap(marquee, b.box)).map((b) => b.id);
}

export const MENU_WIDTH = 200;
export const MENU_HEIGHT = 180;

/** Where the clip context menu opens: moved up or left when it would leave the window. */
export function menuPosition(x: number, y: number, innerWidth: number, innerHeight: number): { x: number; y: number } {
  return {
    x: x + MENU_WIDTH > innerWidth ? x - MENU_WIDTH : x,
    y: y + MENU_HEIGHT > innerHeight ? y - MENU_HEIGHT : y,
  };
}

export type FadeSide = 'in' | 'out';

/** The clip key a fade handle writes: sound fades for audio assets, picture fades otherwise. */
export function fadeKey(side: FadeSide, kind: string | null | undefined): 'fadein' | 'fadeout' | 'fadeinAudio' | 'fadeoutAudio' {
  if (kind === 'audio') return side === 'in' ? 'fadeinAudio' : 'fadeoutAudio';
  return side === 'in' ? 'fadein' : 'fadeout';
}

/** A fade length during a handle drag, kept within 0 and half the clip. */
export function fadeDragValue(
  startValue: number,
  side: FadeSide,
  pressX: number,
  pointerX: number,
  pps: number,
  duration: number,
): number {
  const delta = (pointerX - pressX) / pps;
  const v = side === 'in' ? startValue + delta : startValue - delta;
  return Math.min(duration / 2, Math.max(0, v));
}

/** Key of the thumbnail cache: id, in-point and length joined by hyphens. */
export function thumbnailKey(clip: Pick<Clip, 'id' | 'beginmoment' | 'duration'>): string {
  return `${clip.id}-${clip.beginmoment ?? 0}-${clip.duration}`;
}

/** Layout of waveform bars on a canvas of the given size. */
export function waveformBars(peaks: readonly number[], width: number, height: number) {
  const n = peaks.length;
  if (n === 0) return [];
  const barWidth = width / n - 1;
  return peaks.map((p, i) => {
    const h = p * height;
    return { x: (i * width) / n, y: (height - h) / 2, w: barWidth, h };
  });
}
