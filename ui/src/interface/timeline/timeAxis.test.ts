import { describe, expect, it } from 'vitest';
import {
  fadeDragValue,
  fadeKey,
  formatTime,
  marqueeHits,
  menuPosition,
  panelHeightFor,
  rectFromPoints,
  rulerTicks,
  seekTimeFromArea,
  seekTimeFromElement,
  thumbnailKey,
  timeFromAreaPointer,
  timelineRows,
  waveformBars,
  zoomStep,
} from './timeAxis';

describe('formatTime', () => {
  it.each([
    [0, '00:00.00'],
    [59.999, '00:59.99'],
    [75.5, '01:15.50'],
    [3600, '01:00:00.00'],
    [3725.25, '01:02:05.25'],
    [36061.5, '10:01:01.50'],
  ])('%s → %s', (t, text) => expect(formatTime(t)).toBe(text));
});

describe('zoom and ruler', () => {
  it('clamps steps to 1..200', () => {
    expect(zoomStep(10, 10)).toBe(20);
    expect(zoomStep(195, 10)).toBe(200);
    expect(zoomStep(5, -20)).toBe(1);
  });
  it.each([1, 10, 200])('keeps ticks 5 s apart at zoom %s', (pps) => {
    const ticks = rulerTicks(pps);
    expect(ticks).toHaveLength(150);
    expect(ticks[1].seconds - ticks[0].seconds).toBe(5);
    expect(ticks[1].x - ticks[0].x).toBe(5 * pps);
    expect(ticks[149].seconds).toBe(745);
  });
  it('spans 745 px at zoom 1 and labels every 30 s', () => {
    const ticks = rulerTicks(1);
    expect(ticks[149].x).toBe(745);
    expect(ticks.filter((t) => t.label).map((t) => t.label).slice(0, 3)).toEqual(['00:00.00', '00:30.00', '01:00.00']);
  });
});

describe('pointer to time', () => {
  it('seeks 0.05 s before the pointer and never below 0', () => {
    expect(seekTimeFromElement(100 + 55, 100, 10)).toBeCloseTo(5.45);
    expect(seekTimeFromElement(100, 100, 10)).toBe(0);
  });
  it('measures the knob from the lanes origin, scroll included', () => {
    // area at x=50, origin at 50+208; 30 px right of it at zoom 10 is 3 s; scrolled 100 px adds 10 s
    expect(seekTimeFromArea(50 + 208 + 30, 50, 0, 10)).toBeCloseTo(3);
    expect(seekTimeFromArea(50 + 208 + 30, 50, 100, 10)).toBeCloseTo(13);
    expect(seekTimeFromArea(0, 50, 0, 10)).toBe(0);
    expect(timeFromAreaPointer(50 + 208 + 30, 50, 100, 10)).toBeCloseTo(13);
  });
  it('accepts panel heights strictly inside (150, 0.8 × window)', () => {
    expect(panelHeightFor(500, 800)).toBe(300);
    expect(panelHeightFor(650, 800)).toBeNull(); // 150
    expect(panelHeightFor(160, 800)).toBeNull(); // 640 = 0.8 × 800
    expect(panelHeightFor(161, 800)).toBe(639);
  });
});

describe('timelineRows', () => {
  it('puts non-audio tracks first, each group by id, one row per id (last record wins)', () => {
    const rows = timelineRows([
      { id: 2, type: 'audio' },
      { id: 3, type: 'video' },
      { id: 0, type: 'text' },
      { id: 1, type: 'audio' },
      { id: 3, type: 'video', lock: true },
    ]);
    expect(rows.map((r) => r.id)).toEqual([0, 3, 1, 2]);
    expect(rows[1].lock).toBe(true);
  });
});

describe('marquee', () => {
  const boxes = [
    { id: 'a', box: { left: 10, top: 10, right: 50, bottom: 40 } },
    { id: 'b', box: { left: 100, top: 10, right: 150, bottom: 40 } },
  ];
  it('selects the same clips whichever way the rectangle is drawn', () => {
    const forward = marqueeHits(rectFromPoints(0, 0, 60, 50), boxes);
    const backward = marqueeHits(rectFromPoints(60, 50, 0, 0), boxes);
    expect(forward).toEqual(['a']);
    expect(backward).toEqual(forward);
  });
  it('uses strict inequalities (touching is not overlapping)', () => {
    expect(marqueeHits(rectFromPoints(50, 0, 100, 50), boxes)).toEqual([]);
    expect(marqueeHits(rectFromPoints(49, 0, 101, 50), boxes)).toEqual(['a', 'b']);
  });
});

describe('menu, fades, keys', () => {
  it('opens the menu higher and further left near the window edges', () => {
    expect(menuPosition(100, 100, 1280, 800)).toEqual({ x: 100, y: 100 });
    expect(menuPosition(1100, 700, 1280, 800)).toEqual({ x: 900, y: 520 });
  });
  it('keeps a dragged fade within 0 and half the clip', () => {
    expect(fadeDragValue(0, 'in', 100, 10000, 10, 4)).toBe(2);
    expect(fadeDragValue(0.5, 'in', 100, 50, 10, 4)).toBe(0);
    expect(fadeDragValue(0, 'out', 100, 90, 10, 4)).toBeCloseTo(1);
    expect(fadeDragValue(1, 'out', 100, 130, 10, 4)).toBe(0);
  });
  it('writes sound fades for audio assets only', () => {
    expect(fadeKey('in', 'audio')).toBe('fadeinAudio');
    expect(fadeKey('out', 'audio')).toBe('fadeoutAudio');
    expect(fadeKey('in', 'text')).toBe('fadein');
    expect(fadeKey('out', 'video')).toBe('fadeout');
  });
  it('keys thumbnails by id, in-point and length', () => {
    expect(thumbnailKey({ id: 'x', beginmoment: 1.5, duration: 4 })).toBe('x-1.5-4');
    expect(thumbnailKey({ id: 'x', duration: 4 })).toBe('x-0-4');
  });
  it('lays waveform bars across the canvas, centred', () => {
    const bars = waveformBars([1, 0.5], 300, 150);
    expect(bars[0]).toEqual({ x: 0, y: 0, w: 149, h: 150 });
    expect(bars[1]).toEqual({ x: 150, y: 37.5, w: 149, h: 75 });
  });
});
