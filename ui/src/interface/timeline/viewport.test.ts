import { describe, expect, it } from 'vitest';
import { blocksToBuild, clipInWindow, clipsByTrack, nextWindow, rowInWindow, rowTop, ticksInWindow, windowAround } from './viewport';
import { rulerTicks } from './timeAxis';
import type { Clip } from '../../engine/types';

const box = (left: number, top = 0, pps = 10) => ({ left, top, width: 1000, height: 300, pps });

describe('the built window', () => {
  it('covers the visible box, half a box more on every side and a whole box more to the right', () => {
    expect(windowAround(box(5000, 100))).toEqual({ x0: 4500, x1: 7000, y0: -50, y1: 550, pps: 10 });
  });

  it('is kept while the box and a quarter of a box around it stay inside, made anew beyond or at another zoom', () => {
    const w = windowAround(box(5000));
    expect(nextWindow(w, box(5750))).toBe(w);
    expect(nextWindow(w, box(4750))).toBe(w);
    expect(nextWindow(w, box(5800))).toEqual(windowAround(box(5800)));
    expect(nextWindow(w, box(4700))).toEqual(windowAround(box(4700)));
    expect(nextWindow(w, box(5000, 0, 20))).toEqual(windowAround(box(5000, 0, 20)));
    expect(nextWindow(null, box(0))).toEqual(windowAround(box(0)));
  });

  it('takes the clips whose block overlaps it at the zoom, a block of no width included', () => {
    // lanes start 208 px into the content (padding and headers)
    const w = { x0: 1208, x1: 2208, y0: 0, y1: 300, pps: 10 };
    const at = (start: number, duration: number) => clipInWindow({ start, duration }, 10, w);
    expect(at(50, 40)).toBe(false); // ends at 90 s = 900 px, before 1000 px
    expect(at(95, 10)).toBe(true); // straddles the left edge
    expect(at(150, 10)).toBe(true);
    expect(at(199.9, 10)).toBe(true);
    expect(at(200, 10)).toBe(false); // starts at the right edge
    expect(at(120, 0)).toBe(true);
    expect(clipInWindow({ start: 50, duration: 40 }, 20, w)).toBe(true); // at 20 px/s it reaches 1800 px
  });

  it('takes the ruler ticks whose tick or label reaches into it, on the lanes\' axis', () => {
    // lanes start 208 px into the content; a label reaches 80 px right of its tick
    const w = { x0: 1208, x1: 2208, y0: 0, y1: 300, pps: 10 };
    const seconds = ticksInWindow(rulerTicks(10), w).map((t) => t.seconds);
    expect(seconds[0]).toBe(95); // 950 px: its label still reaches past 1000 px
    expect(seconds.at(-1)).toBe(200); // at the right edge
    expect(ticksInWindow(rulerTicks(10), windowAround(box(0))).map((t) => t.seconds)[0]).toBe(0);
  });

  it('takes the rows that overlap it', () => {
    // the gap between rows belongs to neither
    const w = { x0: 0, x1: 1000, y0: rowTop(3), y1: rowTop(5), pps: 10 };
    expect([0, 1, 2, 3, 4, 5, 6].map((i) => rowInWindow(i, w))).toEqual([false, false, false, true, true, false, false]);
  });
});

describe('clipsByTrack', () => {
  it('groups by the track id as a number, in list order', () => {
    const c = (id: string, trackId: unknown) => ({ id, trackId }) as unknown as Clip;
    const g = clipsByTrack([c('a', 1), c('b', '0'), c('c', 1), c('d', 0)]);
    expect([...g.keys()].sort()).toEqual([0, 1]);
    expect(g.get(1)!.map((x) => x.id)).toEqual(['a', 'c']);
    expect(g.get(0)!.map((x) => x.id)).toEqual(['b', 'd']);
  });
});

describe('blocksToBuild', () => {
  // two rows of 1 s clips, one a second from 0 to 199 s; lanes start 208 px into the content
  const rows = [{ id: 0 }, { id: 1 }];
  const clips = [0, 1].flatMap((t) => Array.from({ length: 200 }, (_, s) => ({ id: `t${t}s${s}`, trackId: t, start: s, duration: 1 }) as unknown as Clip));
  const byTrack = clipsByTrack(clips);
  // in sight: 0 to 1000 px of the content at 10 px/s, both rows (clips 0 to 79 s on each)
  const sight = { left: 0, top: 0, width: 1000, height: 300, pps: 10 };
  const win = windowAround(sight);
  const inSight = (id: string) => Number(id.split('s')[1]) <= 79;

  it.each([
    ['nothing built, no margin this time', new Set<string>(), 0, 160, true],
    ['nothing built, a margin of 12', new Set<string>(), 12, 172, true],
    // the 40 beyond the window let go 32 at a time
    ['all built already', new Set(clips.map((c) => c.id)), 12, 2 * 180 + 8, true],
  ])('%s', (_, built, budget, count, deferred) => {
    const r = blocksToBuild(rows, byTrack, 10, win, sight, built, undefined, budget);
    expect(r.ids.size).toBe(count);
    expect(r.deferred).toBe(deferred);
    // what is in sight is always there, each row in its list's order
    for (const c of clips) if (inSight(c.id)) expect(r.ids.has(c.id)).toBe(true);
    r.rows.forEach((row) => expect(row.map((c) => c.start)).toEqual([...row.map((c) => c.start)].sort((a, b) => a - b)));
  });

  it('builds the margin nearest the sight first, and lets go what left the window', () => {
    const r = blocksToBuild(rows, byTrack, 10, win, sight, new Set(['t0s199']), undefined, 4);
    // 80 s is the first clip past the sight on each row
    expect([...r.ids].filter((id) => !inSight(id)).sort()).toEqual(['t0s80', 't0s81', 't1s80', 't1s81']);
    expect(r.ids.has('t0s199')).toBe(false);
  });

  // the window built whole (it ends at 179 s), and ten blocks beyond it on each row
  const beyond = new Set(clips.filter((c) => c.start >= 190).map((c) => c.id));
  const builtWhole = new Set(clips.filter((c) => c.start <= 179 || beyond.has(c.id)).map((c) => c.id));
  it.each([
    ['a zoom step lets go of nothing', 0, 20, true],
    ['a drawing lets go of a few, the farthest first', 4, 16, true],
    ['and of all once they are few', 32, 0, false],
  ])('%s', (_, letGo, kept, deferred) => {
    const r = blocksToBuild(rows, byTrack, 10, win, sight, builtWhole, undefined, 0, letGo);
    const stay = [...r.ids].filter((id) => beyond.has(id));
    expect(stay).toHaveLength(kept);
    expect(r.deferred).toBe(deferred);
    if (letGo === 4) expect(stay.filter((id) => /s19[89]$/.test(id))).toEqual([]);
    expect(r.ids.size - stay.length).toBe(2 * 180);
  });

  it('keeps the clip being dragged wherever it is', () => {
    const far = clips.find((c) => c.id === 't1s190')!;
    const r = blocksToBuild(rows, byTrack, 10, { ...win, y0: 2000, y1: 2300 }, { ...sight, top: 2000 }, new Set(), far, 0);
    expect([...r.ids]).toEqual(['t1s190']);
    expect(r.rows[1]).toEqual([far]);
  });
});
