import { describe, expect, it } from 'vitest';
import type { Clip, KeyframeMap } from './types';
import {
  applySpeedRetiming,
  inverseSpeedIntegral,
  laneFromSpeed,
  laneFromVolume,
  laneFromZoom,
  retimeKeyframes,
  roomToNextClip,
  speedFromLane,
  speedIntegral,
  volumeFromLane,
  zoomFromLane,
} from './timeMath';

const p = (...pairs: [number, number][]) => pairs.map(([time, value]) => ({ time, value }));

describe('speedIntegral', () => {
  it.each([
    { kfs: [], t: 3, want: 3 },
    { kfs: [], t: -2, want: -2 },
    { kfs: p([0, 1], [2, 3]), t: 1, want: 1.5 },
    { kfs: p([0, 1], [2, 3]), t: 2, want: 4 },
    { kfs: p([0, 1], [2, 3]), t: 3, want: 7 },
    { kfs: p([2, 3], [0, 1]), t: 3, want: 7 },
    { kfs: p([2, 0.5]), t: 1, want: 0.5 },
    { kfs: p([1, 2]), t: 3, want: 6 },
    { kfs: p([0, 1], [2, 3]), t: 0, want: 0 },
    { kfs: p([0, 1], [2, 3]), t: -1, want: 0 },
    { kfs: p([1, 1], [1, 5], [2, 5]), t: 2, want: 6 },
    { kfs: p([1, 2], [3, 2]), t: 0.5, want: 1 },
  ])('SI($t) over $kfs = $want', ({ kfs, t, want }) => {
    expect(speedIntegral(t, kfs)).toBeCloseTo(want, 12);
  });

  it('does not change its argument', () => {
    const kfs = p([2, 3], [0, 1]);
    speedIntegral(3, kfs);
    expect(kfs).toEqual(p([2, 3], [0, 1]));
  });
});

describe('inverseSpeedIntegral', () => {
  it.each([
    { kfs: [], s: 5 },
    { kfs: p([0, 2]), s: 6 },
    { kfs: p([0, 1], [2, 3]), s: 1.5 },
    { kfs: p([0, 1], [2, 3]), s: 7 },
    { kfs: p([0, 0.1], [5, 10]), s: 20 },
    { kfs: p([0, 0.5]), s: 0 },
  ])('SI(inverse($s)) ≈ $s over $kfs', ({ kfs, s }) => {
    const t = inverseSpeedIntegral(s, kfs);
    expect(Math.abs(speedIntegral(t, kfs) - s)).toBeLessThan(1e-4);
  });

  it.each([
    [p([1, 2]), 6, 3],
    [p([0, 1], [2, 3]), 4, 2],
    [[], 4, 4],
  ] as const)('known inverses', (kfs, s, t) => {
    expect(inverseSpeedIntegral(s, [...kfs])).toBeCloseTo(t, 3);
  });

  it('inverse of 0 is 0', () => {
    expect(inverseSpeedIntegral(0, p([0, 2]))).toBe(0);
  });
});

describe('re-timing', () => {
  const base: Clip = {
    id: 'a',
    name: 'v.mp4',
    start: 10,
    duration: 10,
    originalduration: 10,
    color: 'bg-blue-600',
    trackId: 0,
    maxduration: 30,
  };

  it('a keyframe at 4 s stands at 2 s at speed 2 and back at 4 s at speed 1', () => {
    const kfs: KeyframeMap = { opacity: [{ id: 'k', time: 4, value: 1, originalTime: 4 }], speed: [{ id: 's', time: 0, value: 2 }] };
    const fast = retimeKeyframes(kfs, p([0, 2]));
    expect(fast.opacity![0].time).toBeCloseTo(2, 3);
    expect(fast.speed).toBe(kfs.speed);
    const back = retimeKeyframes(fast, p([0, 1]));
    expect(back.opacity![0].time).toBeCloseTo(4, 3);
    expect(back.opacity![0].originalTime).toBe(4);
  });

  it('keyframes without originalTime take their time as it; an empty speed list puts them at it', () => {
    const kfs: KeyframeMap = { zoom: [{ id: 'z', time: 3, value: 2 }], volume: [], position: [{ id: 'p', time: 1, value: { x: 0, y: 0 }, originalTime: 0 }] };
    const out = retimeKeyframes(kfs, []);
    expect(out.zoom![0]).toEqual({ id: 'z', time: 3, value: 2, originalTime: 3 });
    expect(out.position![0].time).toBe(0);
    expect(out.volume).toEqual([]);
  });

  it.each([
    { others: [], want: 7200 },
    { others: [{ trackId: 0, start: 13 }], want: 3 },
    { others: [{ trackId: 1, start: 11 }, { trackId: 0, start: 25 }, { trackId: 0, start: 5 }], want: 15 },
    { others: [{ trackId: 0, start: 10 }], want: 7200 },
  ])('room to the next clip: $want', ({ others, want }) => {
    const clips = [base, ...others.map((o, i) => ({ ...base, id: 'o' + i, ...o }))];
    expect(roomToNextClip(base, clips)).toBe(want);
  });

  it.each([
    { speed: 2, next: null, want: 5 },
    { speed: 0.5, next: 13, want: 3 },
    { speed: 0.5, next: null, want: 20 },
  ])('originalduration 10 at speed $speed (next clip at $next) → $want s', ({ speed, next, want }) => {
    const clip: Clip = { ...base, keyframes: { speed: [{ id: 's', time: 0, value: String(speed) }] } };
    const clips = next === null ? [clip] : [clip, { ...base, id: 'n', start: next }];
    const out = applySpeedRetiming(clips, clip);
    expect(out[0].duration).toBeCloseTo(want, 3);
    expect(out[0].originalduration).toBe(10);
    expect(applySpeedRetiming(out, out[0])[0]).toEqual(out[0]);
  });

  it('no speed keyframes, or no keyframes object in the list, changes nothing', () => {
    const clips = [base];
    expect(applySpeedRetiming(clips, base)).toBe(clips);
    expect(applySpeedRetiming(clips, { ...base, keyframes: { speed: [{ id: 's', time: 0, value: 2 }] } })).toBe(clips);
  });
});

describe('lane scales', () => {
  it.each([
    [zoomFromLane, 0.5, 1],
    [zoomFromLane, 1, 20],
    [zoomFromLane, 0, 0.01],
    [zoomFromLane, -3, 0.01],
    [speedFromLane, 0.25, 0.55],
    [speedFromLane, 0, 0.1],
    [speedFromLane, 1, 10],
    [volumeFromLane, 0.5, 0],
    [volumeFromLane, 1, 30],
    [volumeFromLane, 1.5, 60],
    [laneFromZoom, 100, 1],
    [laneFromZoom, 1, 0.5],
    [laneFromSpeed, 0.01, 0],
    [laneFromSpeed, 5.5, 0.75],
    [laneFromVolume, -30, 0],
  ] as const)('%o(%d) = %d', (f, x, y) => {
    expect(f(x)).toBeCloseTo(y, 10);
  });

  it('laneFromVolume is not clamped', () => {
    expect(laneFromVolume(40)).toBeGreaterThan(1);
  });

  it('the pairs are inverses within range', () => {
    for (let i = 0; i <= 20; i++) {
      const q = i / 20;
      expect(laneFromZoom(zoomFromLane(q))).toBeCloseTo(q, 10);
      expect(laneFromSpeed(speedFromLane(q))).toBeCloseTo(q, 10);
      expect(laneFromVolume(volumeFromLane(q))).toBeCloseTo(q, 10);
    }
  });
});
