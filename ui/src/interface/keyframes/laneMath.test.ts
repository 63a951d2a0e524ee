import { describe, expect, it } from 'vitest';
import type { Clip } from '../../engine/types';
import {
  addKeyframeAt,
  clearLane,
  deleteKeyframe,
  keyframeTitle,
  laneCoords,
  laneTooltip,
  moveKeyframe,
  valueFromLane,
} from './laneMath';

let n = 0;
const uid = () => `k${++n}`;

function clip(over: Partial<Clip> = {}): Clip {
  return {
    id: 'c1',
    name: 'a.mp4',
    start: 0,
    duration: 10,
    originalduration: 10,
    color: 'bg-blue-600',
    trackId: 0,
    maxduration: 10,
    ...over,
  };
}

describe('lane scales at the edges', () => {
  it.each([
    ['opacity', 1, 1],
    ['opacity', 0, 0],
    ['speed', 0.5, 1],
    ['speed', 1, 10],
    ['zoom', 1, 20],
    ['volume', 0, -30],
    ['volume', 1, 30],
  ])('%s at %s gives %s', (prop, p, v) => expect(valueFromLane(prop, p)).toBeCloseTo(v));
  it('has no value for position and rotation3d', () => {
    expect(valueFromLane('position', 0.3)).toBeNull();
    expect(valueFromLane('rotation3d', 0.3)).toBeNull();
  });
  it('measures the pointer against the element, clamping the height', () => {
    const box = { left: 100, top: 20, height: 52 };
    expect(laneCoords(150, 20, box, 10)).toEqual({ t: 5, p: 1 });
    expect(laneCoords(150, 200, box, 10).p).toBe(0);
  });
});

describe('addKeyframeAt', () => {
  it('adds nothing within 0.05 s of a keyframe, and adds 0.06 s away', () => {
    const c = addKeyframeAt(clip({ activeKeyframeView: 'opacity' }), 2, 1, uid)!;
    expect(c.keyframes!.opacity).toHaveLength(1);
    expect(addKeyframeAt(c, 2.04, 0.5, uid)).toBeNull();
    const c2 = addKeyframeAt(c, 1.94, 0.5, uid)!;
    expect(c2.keyframes!.opacity!.map((k) => k.time)).toEqual([1.94, 2]); // sorted
  });
  it('adds nothing in a position lane or with no lane open', () => {
    expect(addKeyframeAt(clip({ activeKeyframeView: 'position' }), 2, 1, uid)).toBeNull();
    expect(addKeyframeAt(clip({ activeKeyframeView: null }), 2, 1, uid)).toBeNull();
  });
  it('stores the source moment when the clip has speed keyframes', () => {
    const sped = clip({
      activeKeyframeView: 'opacity',
      keyframes: { speed: [{ id: 's', time: 0, value: 2 }] },
    });
    const k = addKeyframeAt(sped, 3, 1, uid)!.keyframes!.opacity![0];
    expect(k.originalTime).toBeCloseTo(6);
    expect(addKeyframeAt(clip({ activeKeyframeView: 'zoom' }), 3, 1, uid)!.keyframes!.zoom![0]).toMatchObject({
      time: 3,
      value: 20,
      originalTime: 3,
    });
  });
});

describe('moveKeyframe', () => {
  const base = clip({
    keyframes: {
      opacity: [
        { id: 'a', time: 1, value: 1 },
        { id: 'b', time: 4, value: 0 },
      ],
    },
  });
  it('stops at the right neighbour and at the clip end', () => {
    const m1 = moveKeyframe([base], 'c1', 'a', 'opacity', 9, 0.5)[0];
    expect(m1.keyframes!.opacity![0]).toMatchObject({ time: 4, value: 0.5 });
    const m2 = moveKeyframe([base], 'c1', 'b', 'opacity', 99, 0)[0];
    expect(m2.keyframes!.opacity![1].time).toBe(10);
    const m3 = moveKeyframe([base], 'c1', 'a', 'opacity', -5, 0)[0];
    expect(m3.keyframes!.opacity![0].time).toBe(0);
  });
  it('stores 20 for a zoom keyframe dragged to the top', () => {
    const z = clip({ keyframes: { zoom: [{ id: 'z', time: 1, value: 1 }] } });
    expect(moveKeyframe([z], 'c1', 'z', 'zoom', 1, 1)[0].keyframes!.zoom![0].value).toBe(20);
  });
  it('re-times the clip at once when a speed keyframe moves', () => {
    const s = clip({ keyframes: { speed: [{ id: 's', time: 0, value: 1 }] } });
    const out = moveKeyframe([s], 'c1', 's', 'speed', 0, 1)[0]; // speed 10
    expect(out.duration).toBeCloseTo(1, 3);
  });
  it('leaves the list alone when the keyframe is gone', () => {
    const list = [base];
    expect(moveKeyframe(list, 'c1', 'zz', 'opacity', 1, 1)).toBe(list);
  });
});

describe('deleting speed keyframes', () => {
  const slowed = clip({
    duration: 20,
    keyframes: {
      speed: [{ id: 's', time: 0, value: 0.5 }],
      opacity: [{ id: 'o', time: 8, value: 1, originalTime: 4 }],
    },
  });
  it('gives back the original length and moments when the last one goes', () => {
    const out = deleteKeyframe([slowed], 'c1', 's', 'speed')[0];
    expect(out.duration).toBe(10);
    expect(out.keyframes!.speed).toEqual([]);
    expect(out.keyframes!.opacity![0]).toMatchObject({ time: 4, originalTime: 4 });
  });
  it('caps the length by the next clip on the track', () => {
    const next = clip({ id: 'c2', start: 6 });
    const out = deleteKeyframe([slowed, next], 'c1', 's', 'speed')[0];
    expect(out.duration).toBe(6);
  });
  it('keeps a clip from running into its neighbour when one of two speed keyframes goes', () => {
    const two = clip({
      keyframes: {
        speed: [
          { id: 's1', time: 0, value: 2 },
          { id: 's2', time: 2, value: 0.2 },
        ],
      },
      duration: 5,
    });
    const next = clip({ id: 'c2', start: 7 });
    const out = deleteKeyframe([two, next], 'c1', 's1', 'speed')[0];
    expect(out.duration).toBe(7);
  });
  it('clears a lane and closes it', () => {
    const out = clearLane([{ ...slowed, activeKeyframeView: 'speed' }], 'c1', 'speed')[0];
    expect(out.activeKeyframeView).toBeNull();
    expect(out.duration).toBe(10);
  });
});

describe('texts', () => {
  it.each([
    ['speed', 0.5, '1.00x'],
    ['opacity', 0.333, '33%'],
    ['volume', 0.5, '0 dB'],
    ['zoom', 0.5, '1x'],
    ['position', 0.2, 'Use the edit mode on preview player'],
    ['rotation3d', 0.2, 'Use the edit mode on preview player'],
  ])('tooltip of %s at %s is %s', (prop, p, text) => expect(laneTooltip(prop, p)).toBe(text));
  it('titles position and rotation keyframes', () => {
    expect(keyframeTitle('position', { x: 10, y: -5 })).toBe('X: 10,Y: -5');
    expect(keyframeTitle('rotation3d', { rot: 45, rot3d: 0 })).toBe('Rot: 45,Rot3D: 0');
    expect(keyframeTitle('volume', 5)).toBe('5');
  });
});
