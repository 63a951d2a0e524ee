// Which part of the timeline's content is built: the rows and clip blocks near the area's
// visible box. A project holds thousands of clips; the page builds, lays out and paints only the
// ones that can be seen, plus a margin around them so that a scroll or a zoom step finds them
// made. Pure functions, so they are tested without a browser.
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

/**
 * Built around a visible box: the box and half as much again on every side but the right, where
 * a whole box more stands: a zoom step keeps the view's left edge, so one out to half the zoom
 * shows the box to the right of what it showed.
 */
export function windowAround(box: ScrollBox): MountWindow {
  const w = Math.max(1, box.width);
  const my = Math.max(1, box.height) / 2;
  return { x0: box.left - w / 2, x1: box.left + 2 * w, y0: box.top - my, y1: box.top + box.height + my, pps: box.pps };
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

/** A clip's block at this zoom, left and right edges in content pixels. */
function blockSpan(clip: Pick<Clip, 'start' | 'duration'>, pps: number): [number, number] {
  const left = LANE_ORIGIN + clip.start * pps;
  return [left, left + Math.max(0, clip.duration) * pps];
}

/** Whether a clip's block at this zoom overlaps the window horizontally. */
export function clipInWindow(clip: Pick<Clip, 'start' | 'duration'>, pps: number, win: MountWindow): boolean {
  const [left, right] = blockSpan(clip, pps);
  // a block of no width still stands at its place
  return left < win.x1 && right >= win.x0;
}

/** Blocks new to the window built in one drawing beyond those in view; the rest wait. */
export const MARGIN_BLOCKS_PER_DRAWING = 4;

/** Built blocks that left the window let go in one drawing; the rest stay built until later. */
export const BLOCKS_LET_GO_PER_DRAWING = 32;

/**
 * The clips to build on each row. Built: the dragged clip wherever it is; in the window, the
 * blocks already built and the ones in sight (the visible box), and of the others only `budget`,
 * nearest the sight first; of the built ones that left the window, all but `letGo` (the farthest
 * go first) stay built. A zoom step (both 0) then builds what it shows in its own frame and lets
 * go of nothing, and the following drawings build the window's margin and let go of the rest.
 * `deferred` tells that some wait.
 */
export function blocksToBuild(
  rows: readonly { id: number | string }[],
  byTrack: ReadonlyMap<number, Clip[]>,
  pps: number,
  win: MountWindow,
  sight: ScrollBox,
  built: ReadonlySet<string>,
  dragged: Clip | undefined,
  budget = MARGIN_BLOCKS_PER_DRAWING,
  letGo = BLOCKS_LET_GO_PER_DRAWING,
): { rows: Clip[][]; ids: Set<string>; deferred: boolean } {
  const seen: MountWindow = { x0: sight.left, x1: sight.left + sight.width, y0: sight.top, y1: sight.top + sight.height, pps };
  const ids = new Set<string>();
  if (dragged) ids.add(dragged.id);
  const waiting: { id: string; far: number }[] = [];
  const leaving: { id: string; far: number }[] = [];
  rows.forEach((track, index) => {
    const rowIn = rowInWindow(index, win);
    const top = rowTop(index);
    const rowSeen = rowInWindow(index, seen);
    const down = rowSeen ? 0 : Math.max(seen.y0 - (top + LANE_HEIGHT), top - seen.y1);
    for (const c of byTrack.get(Number(track.id)) ?? []) {
      const isBuilt = built.has(c.id);
      const inWindow = rowIn && clipInWindow(c, pps, win);
      if (!inWindow && !isBuilt) continue;
      if (inWindow && (isBuilt || (rowSeen && clipInWindow(c, pps, seen)))) {
        ids.add(c.id);
        continue;
      }
      const [left, right] = blockSpan(c, pps);
      const far = down + Math.max(0, seen.x0 - right, left - seen.x1);
      (inWindow ? waiting : leaving).push({ id: c.id, far });
    }
  });
  waiting.sort((a, b) => a.far - b.far);
  for (const w of waiting.slice(0, budget)) ids.add(w.id);
  leaving.sort((a, b) => b.far - a.far);
  for (const l of leaving.slice(letGo)) ids.add(l.id);
  // each row in the clip list's order
  const out = rows.map((track) => (byTrack.get(Number(track.id)) ?? []).filter((c) => ids.has(c.id)));
  return { rows: out, ids, deferred: waiting.length > budget || leaving.length > letGo };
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
