import { describe, expect, it } from 'vitest';
import type { Clip, Keyframe } from './types';
import { applyFades, getInterpolatedValueWithFades, sourceTimeAt, speedAt, updateKeyframes } from './keyframes';

const base: Clip = {
  id: 'c1',
  name: 'v.mp4',
  start: 10,
  duration: 10,
  originalduration: 10,
  color: 'bg-blue-600',
  trackId: 0,
  maxduration: 30,
};
const kf = (time: number, value: Keyframe['value'], id = 'k' + time): Keyframe => ({ id, time, value });
let n = 0;
const uuid = () => 'id' + ++n;

describe('getInterpolatedValueWithFades', () => {
  const opacity = { ...base, keyframes: { opacity: [kf(3, 1), kf(1, 0)] } };
  it.each([
    { title: 'neutral opacity', clip: base, lane: 'opacity', local: 5, want: 1 },
    { title: 'neutral volume', clip: base, lane: 'volume', local: 5, want: 0 },
    { title: 'neutral zoom', clip: base, lane: 'zoom', local: 5, want: 1 },
    { title: 'neutral speed', clip: base, lane: 'speed', local: 5, want: 1 },
    { title: 'unknown lane', clip: base, lane: 'wobble', local: 5, want: 0 },
    { title: 'between keyframes (unsorted list)', clip: opacity, lane: 'opacity', local: 2, want: 0.5 },
    { title: 'before the first', clip: opacity, lane: 'opacity', local: 0.2, want: 0 },
    { title: 'after the last', clip: opacity, lane: 'opacity', local: 9, want: 1 },
    { title: 'same time twice', clip: { ...base, keyframes: { zoom: [kf(2, 2, 'a'), kf(2, 4, 'b'), kf(5, 8)] } }, lane: 'zoom', local: 2, want: 2 },
    { title: 'text value at the ends', clip: { ...base, keyframes: { volume: [kf(1, '5')] } }, lane: 'volume', local: 0, want: 5 },
    { title: 'text value between', clip: { ...base, keyframes: { volume: [kf(1, '5'), kf(3, '7')] } }, lane: 'volume', local: 2, want: 6 },
    { title: 'fade-in on opacity', clip: { ...base, fadein: 2 }, lane: 'opacity', local: 0.5, want: 0.25 },
    { title: 'before the start with a fade-in', clip: { ...base, fadein: 2 }, lane: 'opacity', local: -1, want: 0 },
    { title: 'fade-out on opacity', clip: { ...base, fadeout: 4 }, lane: 'opacity', local: 9, want: 0.25 },
    { title: 'fade-in wins where they overlap', clip: { ...base, duration: 3, fadein: 2, fadeout: 2 }, lane: 'opacity', local: 1.8, want: 0.9 },
    { title: 'audio fade-in half way', clip: { ...base, fadeinAudio: 1 }, lane: 'volume', local: 0.5, want: 20 * Math.log10(0.5) },
    { title: 'audio fade-in at 0 is the floor', clip: { ...base, fadeinAudio: 1 }, lane: 'volume', local: 0, want: -100 },
    { title: 'audio fade far below stays at the floor', clip: { ...base, fadeinAudio: 1, keyframes: { volume: [kf(0, -30)] } }, lane: 'volume', local: 0.0001, want: -100 },
    { title: 'opacity fade does not touch volume', clip: { ...base, fadein: 2 }, lane: 'volume', local: 0.5, want: 0 },
    { title: 'speed is never faded', clip: { ...base, fadein: 2, keyframes: { speed: [kf(0, 2)] } }, lane: 'speed', local: 0.5, want: 2 },
  ])('$title', ({ clip, lane, local, want }) => {
    const v = getInterpolatedValueWithFades(clip.start + local, clip, lane);
    expect(v as number).toBeCloseTo(want, 9);
  });

  it.each([
    { lane: 'position', kfs: [kf(0, { x: 0, y: 10 }), kf(2, { x: 100, y: 30 })], local: 1, want: { x: 50, y: 20 } },
    { lane: 'position', kfs: [kf(0, { x: '4', y: 2 } as never)], local: 1, want: { x: 4, y: 2 } },
    { lane: 'rotation3d', kfs: [kf(0, { rot: 90 }), kf(2, { rot: 0, rot3d: 40 })], local: 1, want: { rot: 45, rot3d: 20 } },
    { lane: 'position', kfs: [], local: 1, want: { x: 0, y: 0 } },
    { lane: 'rotation3d', kfs: [], local: 1, want: { rot: 0, rot3d: 0 } },
  ])('$lane objects per component', ({ lane, kfs, local, want }) => {
    const clip = { ...base, keyframes: { [lane]: kfs } };
    expect(getInterpolatedValueWithFades(clip.start + local, clip, lane)).toEqual(want);
  });

  it('applyFades passes other lanes through', () => {
    const v = { x: 1, y: 2 };
    expect(applyFades(v, 0, { ...base, fadein: 5 }, 'position')).toBe(v);
  });
});

describe('speedAt and sourceTimeAt', () => {
  const sped = { ...base, keyframes: { speed: [kf(2, 3), kf(0, 1)] } };
  it.each([
    [base, 4, 1, 4],
    [sped, -1, 1, 0],
    [sped, 1, 2, 1.5],
    [sped, 2, 3, 4],
    [sped, 3, 3, 7],
  ] as const)('at local %#', (clip, local, rate, source) => {
    expect(speedAt(clip, local)).toBeCloseTo(rate, 12);
    expect(sourceTimeAt(local, clip)).toBeCloseTo(source, 12);
  });
});

describe('updateKeyframes', () => {
  const at = (clips: Clip[], lane: string) => clips[0].keyframes?.[lane];

  it('a closed empty lane stores one keyframe at 0; the next value replaces it', () => {
    let clips = [base];
    clips = updateKeyframes(clips, 'c1', 'opacity', 0.5, 14, uuid);
    expect(at(clips, 'opacity')).toEqual([{ id: expect.any(String), time: 0, value: 0.5 }]);
    const id = at(clips, 'opacity')![0].id;
    clips = updateKeyframes(clips, 'c1', 'opacity', 0.7, 17, uuid);
    expect(at(clips, 'opacity')).toEqual([{ id, time: 0, value: 0.7 }]);
  });

  it('an object value keeps the components it does not set', () => {
    let clips = [base];
    clips = updateKeyframes(clips, 'c1', 'position', { x: 10 }, 14, uuid);
    expect(at(clips, 'position')![0].value).toEqual({ x: 10, y: 0 });
    clips = updateKeyframes(clips, 'c1', 'position', { y: 5 }, 14, uuid);
    expect(at(clips, 'position')![0].value).toEqual({ x: 10, y: 5 });
  });

  it('on an open lane inserts a keyframe holding the interpolated other component, sorted', () => {
    const clip: Clip = {
      ...base,
      activeKeyframeView: 'position',
      keyframes: { position: [kf(0, { x: 0, y: 0 }), kf(4, { x: 0, y: 40 })], zoom: [kf(0, 2)] },
    };
    const clips = updateKeyframes([clip], 'c1', 'position', { x: 10 }, 12, uuid);
    const list = at(clips, 'position')!;
    expect(list.map((k) => k.time)).toEqual([0, 2, 4]);
    expect(list[1].value).toEqual({ x: 10, y: 20 });
    expect(list[1].originalTime).toBe(2);
    expect(at(clips, 'zoom')).toBe(clip.keyframes!.zoom);
  });

  it('within 0.05 s of a keyframe updates it instead of adding one', () => {
    const clip: Clip = { ...base, activeKeyframeView: 'opacity', keyframes: { opacity: [kf(0, 1), kf(3, 1)] } };
    const clips = updateKeyframes([clip], 'c1', 'opacity', 0.2, 13.04, uuid);
    expect(at(clips, 'opacity')).toEqual([kf(0, 1), { ...kf(3, 1), value: 0.2 }]);
  });

  it('two keyframes on a closed lane behave like an open lane', () => {
    const clip: Clip = { ...base, keyframes: { zoom: [kf(0, 1), kf(4, 3)] } };
    const clips = updateKeyframes([clip], 'c1', 'zoom', 5, 11, uuid);
    expect(at(clips, 'zoom')!.map((k) => [k.time, k.value])).toEqual([
      [0, 1],
      [1, 5],
      [4, 3],
    ]);
  });

  it('a new keyframe on a sped clip records its source time', () => {
    const clip: Clip = { ...base, activeKeyframeView: 'opacity', keyframes: { speed: [kf(0, 2)], opacity: [kf(0, 1)] } };
    const clips = updateKeyframes([clip], 'c1', 'opacity', 0, 13, uuid);
    expect(at(clips, 'opacity')![1].originalTime).toBe(6);
  });

  it('a speed value re-times the clip at once', () => {
    const clip: Clip = { ...base, keyframes: { opacity: [{ ...kf(4, 0), originalTime: 4 }] } };
    const clips = updateKeyframes([clip, { ...base, id: 'next', start: 30 }], 'c1', 'speed', 2, 10, uuid);
    expect(clips[0].duration).toBeCloseTo(5, 3);
    expect(at(clips, 'opacity')![0].time).toBeCloseTo(2, 3);
    expect(clips[1]).toEqual({ ...base, id: 'next', start: 30 });
  });

  it('a clip no longer in the list is left out', () => {
    const clips = [base];
    expect(updateKeyframes(clips, 'gone', 'opacity', 1, 0, uuid)).toBe(clips);
  });
});
