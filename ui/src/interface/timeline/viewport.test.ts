import { describe, expect, it } from 'vitest';
import { clipInWindow, clipsByTrack, nextWindow, rowInWindow, rowTop, ticksInWindow, windowAround } from './viewport';
import { rulerTicks } from './timeAxis';
import type { Clip } from '../../engine/types';

const box = (left: number, top = 0, pps = 10) => ({ left, top, width: 1000, height: 300, pps });

describe('the built window', () => {
  it('covers the visible box and half a box more on every side', () => {
    expect(windowAround(box(5000, 100))).toEqual({ x0: 4500, x1: 6500, y0: -50, y1: 550, pps: 10 });
  });

  it('is kept while the box and a quarter of a box around it stay inside, made anew beyond or at another zoom', () => {
    const w = windowAround(box(5000));
    expect(nextWindow(w, box(5250))).toBe(w);
    expect(nextWindow(w, box(4750))).toBe(w);
    expect(nextWindow(w, box(5300))).toEqual(windowAround(box(5300)));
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
