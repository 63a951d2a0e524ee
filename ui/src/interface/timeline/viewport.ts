// Which part of the timeline's content is built: the rows and clip blocks near the area's
// visible box. A project holds thousands of clips; the page builds, lays out and paints only the
// ones that can be seen, plus half a visible box on every side so that a scroll or a small
// zoom finds them made. Pure functions, so they are tested without a browser.
import type { Clip } from '../../engine/types';
import { AREA_PADDING, LANE_HEIGHT, ROW_GAP, RULER_HEIGHT, TIME_ORIGIN } from './timeAxis';

/** The area's scroll offsets and visible size, and the zoom they were read at. */
export interface ScrollBox {
  left: number;
  top: number;
  width: number;
  height: number;
  pps: number;
}

/** The built part of the content, in content pixels (the area's scroll coordinates). */
export interface MountWindow {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
  pps: number;
}

/** Built around a visible box: the box and half as much again on every side. */
export function windowAround(box: ScrollBox): MountWindow {
  const mx = Math.max(1, box.width) / 2;
  const my = Math.max(1, box.height) / 2;
  return { x0: box.left - mx, x1: box.left + box.width + mx, y0: box.top - my, y1: box.top + box.height + my, pps: box.pps };
}

/**
 * The window to build for a visible box: the current one while it still covers the box and a
 * quarter of a box on every side at the same zoom (so a scroll rebuilds only now and then), else
 * a new one.
 */
export function nextWindow(current: MountWindow | null, box: ScrollBox): MountWindow {
  if (current && current.pps === box.pps) {
    const mx = Math.max(1, box.width) / 4;
    const my = Math.max(1, box.height) / 4;
    if (
      current.x0 <= box.left - mx &&
      current.x1 >= box.left + box.width + mx &&
      current.y0 <= box.top - my &&
      current.y1 >= box.top + box.height + my
    )
      return current;
  }
  return windowAround(box);
}

/** Left edge of a lane's time axis in content pixels. */
const LANE_ORIGIN = AREA_PADDING + TIME_ORIGIN;

/** Top of row `index` in content pixels. */
export function rowTop(index: number): number {
  return AREA_PADDING + RULER_HEIGHT + ROW_GAP + index * (LANE_HEIGHT + ROW_GAP);
}

export function rowInWindow(index: number, win: MountWindow): boolean {
  const top = rowTop(index);
  return top < win.y1 && top + LANE_HEIGHT > win.y0;
}

/** Whether a clip's block at this zoom overlaps the window horizontally. */
export function clipInWindow(clip: Pick<Clip, 'start' | 'duration'>, pps: number, win: MountWindow): boolean {
  const left = LANE_ORIGIN + clip.start * pps;
  const right = left + Math.max(0, clip.duration) * pps;
  // a block of no width still stands at its place
  return left < win.x1 && right >= win.x0;
}

/** The clips by track id (as numbers), each list in the clip list's order. */
export function clipsByTrack(clips: readonly Clip[]): Map<number, Clip[]> {
  const out = new Map<number, Clip[]>();
  for (const c of clips) {
    const id = Number(c.trackId);
    let list = out.get(id);
    if (!list) out.set(id, (list = []));
    list.push(c);
  }
  return out;
}

/** Room a ruler label takes right of its tick. */
const TICK_LABEL_WIDTH = 80;

/** The ruler ticks (x measured from the lanes' origin) whose tick or label reaches into the window. */
export function ticksInWindow<T extends { x: number }>(ticks: readonly T[], win: MountWindow): T[] {
  return ticks.filter((t) => LANE_ORIGIN + t.x + TICK_LABEL_WIDTH >= win.x0 && LANE_ORIGIN + t.x <= win.x1);
}
