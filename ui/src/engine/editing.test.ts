import { describe, expect, it } from 'vitest';
import type { Asset, Clip, EditorState, Track } from './types';
import { initialEditorState } from './types';
import type { EditContext } from './editing';
import {
  addClipToTrack,
  copyClips,
  deleteSelection,
  getTrimLimits,
  hasOverlap,
  moveClipToNewTrack,
  moveSelectedClips,
  pasteClips,
  placeClipOnNewTrack,
  pushHistory,
  snapTime,
  splitAllAndSelect,
  splitAtPlayhead,
  splitClip,
  trimClip,
} from './editing';
import { getInterpolatedValueWithFades, sourceTimeAt } from './keyframes';
import { COLOR_CLASSES } from './types';

const mk = (id: string, trackId: number, start: number, duration: number, over: Partial<Clip> = {}): Clip => ({
  id,
  name: 'v.mp4',
  start,
  duration,
  originalduration: duration,
  beginmoment: 0,
  color: 'bg-blue-600',
  trackId,
  maxduration: 100,
  type: 'video',
  ...over,
});
const vt = (id: number, type = 'video'): Track => ({ id, type });
const state = (over: Partial<EditorState>): EditorState => ({ ...initialEditorState(), ...over });

function context() {
  const toasts: [string, string][] = [];
  let n = 0;
  const ctx: EditContext = {
    uuid: () => 'u' + ++n,
    random: () => 0.5,
    notify: (m, k) => void toasts.push([m, k]),
  };
  return { ctx, toasts };
}

describe('hasOverlap and snapTime', () => {
  const clips = [mk('a', 0, 0, 3), mk('b', 0, 6, 3)];
  it.each([
    { start: 2.99, len: 2, want: false, title: 'touching within 0.01' },
    { start: 2.98, len: 2, want: true, title: 'overlapping by 0.02' },
    { start: 3, len: 3, want: false, title: 'filling the gap exactly' },
    { start: 3, len: 3.02, want: true, title: 'reaching 0.02 into the next' },
    { start: 1, len: 1, want: false, title: 'ignored clip', ignore: 'a' },
  ])('$title', ({ start, len, want, ignore }) => {
    expect(hasOverlap(clips, 0, start, len, ignore)).toBe(want);
  });

  it.each([
    { t: 4.2, snap: true, track: 0, want: 3 },
    { t: 4.5, snap: true, track: 0, want: 3 },
    { t: 5, snap: true, track: 0, want: 6 },
    { t: 50, snap: true, track: 0, want: 9 },
    { t: 4.2, snap: false, track: 0, want: 4.2 },
    { t: 4.2, snap: true, track: undefined, want: 4.2 },
    { t: 4.2, snap: true, track: 5, want: 4.2 },
  ])('snap $t on track $track (snap $snap) → $want', ({ t, snap, track, want }) => {
    expect(snapTime({ clips, magneticSnap: snap }, t, null, track)).toBe(want);
  });

  it('snap ignores the dragged clip', () => {
    expect(snapTime({ clips, magneticSnap: true }, 7, 'b', 0)).toBe(3);
  });
});

describe('addClipToTrack', () => {
  const assets: Asset[] = [
    { name: 'v.mp4', path: '/p/videos/v.mp4', duration: 30, type: 'video', thumbnailUrl: '', dimensions: { x: 640, y: 360 } },
    { name: 's.mp3', path: '/p/videos/s.mp3', duration: 4, type: 'audio', thumbnailUrl: '' },
  ];
  const s = state({ tracks: [vt(0), vt(1, 'audio')], clips: [mk('a', 0, 0, 3)], assets });

  it('appends a media clip with the keys in order and records history', () => {
    const { ctx } = context();
    const r = addClipToTrack(s, ctx, 'v.mp4', false, 0, 3.01);
    expect(r.handOver).toBeUndefined();
    const clip = r.patch!.clips!.at(-1)!;
    expect(Object.keys(clip)).toEqual([
      'id', 'name', 'start', 'duration', 'originalduration', 'beginmoment', 'color', 'trackId', 'maxduration',
      'dimensions', 'scale', 'type', 'font', 'font_size', 'font_shine', 'font_color',
    ]);
    expect(clip).toMatchObject({ duration: 10, originalduration: 10, maxduration: 30, dimensions: { x: 640, y: 360 }, type: 'video', font: null, font_color: '#ffffff' });
    expect(COLOR_CLASSES).toContain(clip.color);
    expect(r.patch!.past).toEqual([{ clips: s.clips, assets: s.assets, tracks: s.tracks }]);
  });

  it.each([
    { title: 'a sound on a video track', name: 's.mp3', track: 0, start: 5, want: { name: 's.mp3', start: 5, inPoint: 0, length: undefined } },
    { title: 'an overlap of 0.02', name: 'v.mp4', track: 0, start: 2.98, want: { name: 'v.mp4', start: 2.98, inPoint: 0, length: undefined } },
    { title: 'text on a video track', name: 'Roboto', text: true, track: 0, start: 5, want: { name: 'Roboto', start: 5, inPoint: 0, kind: 'text' } },
  ])('$title hands over to a new track, history recorded', ({ name, text, track, start, want }) => {
    const { ctx } = context();
    const r = addClipToTrack(s, ctx, name, !!text, track, start);
    expect(r.handOver).toEqual(want);
    expect(r.patch!.past).toHaveLength(1);
    expect(r.patch!.clips).toBeUndefined();
  });

  it('a missing track does nothing', () => {
    expect(addClipToTrack(s, context().ctx, 'v.mp4', false, 7, 0).patch).toBeNull();
  });

  it('a text clip on a text track: 5 s, 3600 max, default font', () => {
    const t = state({ tracks: [vt(0, 'text')] });
    const clip = addClipToTrack(t, context().ctx, '', true, 0, 1).patch!.clips![0];
    expect(clip).toMatchObject({ name: 'Text', duration: 5, maxduration: 3600, font: 'SofiaRoughBlackInline', font_size: 14, font_shine: { size: 0, intensity: 0, color: null }, dimensions: null });
  });

  it('an unknown asset gets 5 s and a 10 s limit', () => {
    const clip = addClipToTrack(state({ tracks: [vt(0)] }), context().ctx, 'x.mov', false, 0, 0).patch!.clips![0];
    expect([clip.duration, clip.maxduration]).toEqual([5, 10]);
  });

  it('on a new track: key order, measured length, new track id', () => {
    const { ctx } = context();
    const p = placeClipOnNewTrack(s, ctx, { name: 's.mp3', start: 5, inPoint: 0 }, 4.5)!;
    expect(p.tracks!.at(-1)).toEqual({ id: 2, type: 'audio' });
    const clip = p.clips!.at(-1)!;
    expect(Object.keys(clip)).toEqual([
      'id', 'name', 'start', 'duration', 'originalduration', 'color', 'trackId', 'maxduration', 'beginmoment',
      'dimensions', 'scale', 'type', 'font', 'font_size', 'font_shine', 'font_color',
    ]);
    expect(clip).toMatchObject({ duration: 4.5, originalduration: 4.5, maxduration: 4.5, trackId: 2, type: 'audio' });
    const zero = placeClipOnNewTrack(s, ctx, { name: 's.mp3', start: 5 }, 0)!.clips!.at(-1)!;
    expect([zero.duration, zero.originalduration]).toEqual([10, 0]);
    const given = placeClipOnNewTrack(s, ctx, { name: 'v.mp4', start: 5, length: 2, inPoint: 3 }, 30)!.clips!.at(-1)!;
    expect([given.duration, given.originalduration, given.maxduration, given.beginmoment]).toEqual([2, 2, 30, 3]);
  });

  it('on a new track with an unknown kind stops with the toast', () => {
    const { ctx, toasts } = context();
    expect(placeClipOnNewTrack(s, ctx, { name: 'notes.txt', start: 0 }, 10)).toBeNull();
    expect(toasts[0][1]).toBe('error');
  });
});

describe('moveSelectedClips', () => {
  const run = (clips: Clip[], tracks: Track[], sel: string[], dragged: string, anchor: number, target: number, to: number) => {
    const s = state({ clips, tracks, selectedClipIds: sel });
    return moveSelectedClips(s, context().ctx, dragged, anchor, target, to)!;
  };
  const place = (clips: Clip[]) => Object.fromEntries(clips.map((c) => [c.id, [c.trackId, c.start]]));

  it('two adjacent selected clips moved +1 s: the first overlaps the second\'s old place', () => {
    const p = run([mk('a', 0, 0, 2), mk('b', 0, 2, 2)], [vt(0)], ['a', 'b'], 'b', 2, 0, 3);
    expect(place(p.clips!)).toEqual({ a: [1, 1], b: [0, 3] });
    expect(p.tracks).toEqual([vt(0), { id: 1, type: 'video', lock: false, visible: true }]);
  });

  it('moves the selection as one block: nothing goes below 0 or collapses', () => {
    const p = run([mk('a', 0, 1, 1), mk('b', 0, 3, 1)], [vt(0)], ['a', 'b'], 'b', 3, 0, 0);
    expect(place(p.clips!)).toEqual({ a: [0, 0], b: [0, 2] });
  });

  it('a track delta below 0 is limited for the whole block', () => {
    const p = run([mk('a', 1, 0, 1), mk('b', 2, 0, 1)], [vt(0), vt(1), vt(2)], ['a', 'b'], 'b', 0, 0, 5);
    expect(place(p.clips!)).toEqual({ a: [0, 5], b: [1, 5] });
  });

  it('a gap in track ids gets the missing record', () => {
    const p = run([mk('a', 0, 0, 1), mk('z', 3, 0, 1)], [vt(0), vt(3)], ['a'], 'a', 0, 2, 0);
    expect(place(p.clips!)).toEqual({ a: [2, 0], z: [3, 0] });
    expect(p.tracks!.map((t) => t.id)).toEqual([0, 2, 3]);
  });

  it('a track of another kind sends the clip to a spare track', () => {
    const p = run([mk('a', 0, 0, 1), mk('s', 1, 5, 1, { type: 'audio', name: 's.mp3' })], [vt(0), vt(1, 'audio')], ['a'], 'a', 0, 1, 0);
    expect(place(p.clips!).a).toEqual([2, 0]);
  });

  it('keeps the colour only on the same track; records history; unselected first', () => {
    const clips = [mk('a', 0, 0, 1), mk('b', 0, 5, 1), mk('c', 1, 0, 1)];
    const p = run(clips, [vt(0), vt(1)], ['a', 'c'], 'a', 0, 0, 2);
    expect(p.clips!.map((c) => c.id)).toEqual(['b', 'a', 'c']);
    expect(p.clips!.find((c) => c.id === 'a')!.color).toBe('bg-blue-600');
    expect(p.past).toHaveLength(1);
    expect(moveSelectedClips(state({ clips }), context().ctx, 'a', 0, 0, 1)).toBeNull();
  });

  it('a diverted clip never takes the track another moved clip lands on', () => {
    // Dragged from track 3 to 5; the clip from track 5 lands on 7, the blocked one must skip 7.
    const clips = [mk('d', 3, 0, 2), mk('e', 5, 0, 2), mk('f', 4, 0, 2), mk('x', 6, 0, 9)];
    const p = run(clips, [vt(3), vt(4), vt(5), vt(6)], ['d', 'e', 'f'], 'd', 0, 5, 0);
    const placed = place(p.clips!);
    expect(placed.e).toEqual([7, 0]);
    expect(placed.f[0]).toBeGreaterThan(7);
    expect(new Set(Object.values(placed).map(([t]) => t)).size).toBe(4);
  });

  it('one clip to a new track', () => {
    const s = state({ clips: [mk('a', 0, 0, 1), mk('b', 0, 3, 1)], tracks: [vt(0)], selectedClipIds: ['a', 'b'] });
    const p = moveClipToNewTrack(s, context().ctx, 'b', -4)!;
    expect(place(p.clips!)).toEqual({ a: [0, 0], b: [1, 0] });
    expect(p.tracks).toEqual([vt(0), vt(1)]);
  });
});

describe('split', () => {
  it('[2,8] with in-point 1 at 5 → [2,5] bm 1 and [5,8] bm 4, right part selected', () => {
    const { ctx, toasts } = context();
    const s = state({ clips: [mk('a', 0, 2, 6, { beginmoment: 1 })], playbackClock: 5 });
    const p = splitAtPlayhead(s, ctx)!;
    expect(p.clips!.map((c) => [c.start, c.duration, c.beginmoment])).toEqual([
      [2, 3, 1],
      [5, 3, 4],
    ]);
    expect(p.clips![0].id).toBe('a');
    expect(p.selectedClipIds).toEqual([p.clips![1].id]);
    expect(p.past).toEqual([{ clips: s.clips, assets: s.assets }]);
    expect('tracks' in p.past![0]).toBe(false);
    expect(toasts).toEqual([['Clip split!', 'success']]);
  });

  it.each([
    { title: 'selected clip not under the playhead', clips: [mk('a', 0, 0, 2), mk('b', 1, 3, 4)], sel: ['a'], msg: 'Selected clip is not under the playhead' },
    { title: 'several under it', clips: [mk('a', 0, 0, 5), mk('b', 1, 3, 4)], sel: [], msg: 'Multiple clips found! Select one to split.' },
    { title: 'none under it', clips: [mk('a', 0, 0, 2)], sel: [], msg: 'No clip under the playhead' },
    { title: 'the playhead on an edge is not under', clips: [mk('a', 0, 4, 2)], sel: [], msg: 'No clip under the playhead' },
  ])('$title', ({ clips, sel, msg }) => {
    const { ctx, toasts } = context();
    expect(splitAtPlayhead(state({ clips, selectedClipIds: sel, playbackClock: 4 }), ctx)).toBeNull();
    expect(toasts).toEqual([[msg, 'error']]);
  });

  it('with a selection splits the selected clip among several', () => {
    const p = splitAtPlayhead(state({ clips: [mk('a', 0, 0, 5), mk('b', 1, 3, 4)], selectedClipIds: ['b'], playbackClock: 4 }), context().ctx)!;
    expect(p.clips!.map((c) => [c.id, c.start])).toEqual([
      ['a', 0],
      ['b', 3],
      ['u1', 4],
    ]);
  });

  const animated = (over: Partial<Clip> = {}): Clip =>
    mk('a', 0, 2, 6, {
      beginmoment: 1,
      keyframes: {
        opacity: [{ id: 'o1', time: 0, value: 0 }, { id: 'o2', time: 6, value: 1 }],
        position: [{ id: 'p1', time: 1, value: { x: 0, y: 0 } }, { id: 'p2', time: 5, value: { x: 40, y: -8 } }],
        zoom: [{ id: 'z1', time: 4, value: 2 }],
        volume: [{ id: 'v1', time: 2, value: -6 }],
      },
      fadein: 1,
      fadeout: 1.5,
      fadeinAudio: 0.5,
      fadeoutAudio: 0.5,
      ...over,
    });

  it.each([
    { title: 'keyframed, unsped', clip: animated() },
    { title: 'keyframed with a speed ramp', clip: animated({ keyframes: { ...animated().keyframes, speed: [{ id: 's1', time: 1, value: 1 }, { id: 's2', time: 4, value: 3 }] } }) },
    { title: 'constant speed', clip: animated({ keyframes: { opacity: [{ id: 'o', time: 4.5, value: 0.2, originalTime: 9 }], speed: [{ id: 's', time: 0, value: 2 }] } }) },
  ])('$title: nothing seen or heard changes', ({ clip }) => {
    let n = 0;
    const [left, right] = splitClip(clip, 5, () => 'n' + ++n);
    const pick = (t: number) => (t < right.start ? left : right);
    for (let t = 2; t < 8; t += 0.05) {
      const part = pick(t);
      for (const lane of ['opacity', 'position', 'zoom', 'volume', 'speed']) {
        const a = getInterpolatedValueWithFades(t, clip, lane);
        const b = getInterpolatedValueWithFades(t, part, lane);
        if (typeof a === 'number') expect(b as number).toBeCloseTo(a, 9);
        else expect(b).toEqual(a);
      }
      const src = (c: Clip) => (c.beginmoment ?? 0) + sourceTimeAt(t - c.start, c);
      expect(src(part)).toBeCloseTo(src(clip), 9);
    }
    expect(left.originalduration + right.originalduration).toBeCloseTo(clip.originalduration, 9);
    for (const lane of Object.keys(right.keyframes!)) {
      for (const k of right.keyframes![lane]!) expect(k.time).toBeGreaterThanOrEqual(0);
    }
  });

  it('a keyframe cut off leaves its value held at 0 on the right part', () => {
    const [, right] = splitClip(animated(), 5, () => 'n');
    expect(right.keyframes!.opacity!.map((k) => [k.time, k.value])).toEqual([
      [0, 0.5],
      [3, 1],
    ]);
    expect(right.keyframes!.zoom!.map((k) => [k.time, k.value])).toEqual([[1, 2]]);
  });

  it('a clip without fades gains no fade keys', () => {
    const [l, r] = splitClip(mk('a', 0, 0, 4), 1, () => 'x');
    expect(Object.keys(l)).toEqual(Object.keys(mk('a', 0, 0, 4)));
    expect(Object.keys(r)).toEqual(Object.keys(mk('a', 0, 0, 4)));
  });

  it.each([
    { side: 'left' as const, want: ['a', 'b', 'c'] },
    { side: 'right' as const, want: ['u1', 'u2', 'd'] },
  ])('split all and select to the $side', ({ side, want }) => {
    const { ctx, toasts } = context();
    const s = state({
      clips: [mk('a', 0, 0, 10), mk('b', 1, 1, 3.995), mk('c', 2, 2, 6), mk('d', 3, 5, 2)],
      playbackClock: 5,
      selectedAssets: [{ name: 'x', path: '', duration: 1, type: 'video', thumbnailUrl: '' }],
    });
    const p = splitAllAndSelect(s, ctx, side);
    expect(p.clips).toHaveLength(6);
    expect(p.selectedClipIds).toEqual(want);
    expect(p.selectedAssets).toEqual([]);
    expect(toasts).toEqual([['Split and selected everything to the ' + side, 'success']]);
  });
});

describe('trim', () => {
  const video = mk('a', 0, 10, 4, { beginmoment: 5, maxduration: 10 });
  const run = (clip: Clip, change: number, side: 'left' | 'right', others: Clip[] = [], assets: Asset[] = []) =>
    trimClip(state({ clips: [clip, ...others], assets }, ), clip.id, change, side)!.clips!.find((c) => c.id === clip.id)!;
  const picture: Asset = { name: 'p.png', path: '', duration: 10, type: 'image', thumbnailUrl: '' };

  it.each([
    { title: 'right +3 with 1 s of source left', clip: video, change: 3, side: 'right', want: { start: 10, duration: 5, beginmoment: 5 } },
    { title: 'right −10 stops at 0.1', clip: video, change: -10, side: 'right', want: { start: 10, duration: 0.1 } },
    { title: 'right stops at the next clip', clip: mk('a', 0, 0, 2), change: 50, side: 'right', others: [mk('n', 0, 3, 1)], want: { duration: 3 } },
    { title: 'left −10 stops at the in-point', clip: video, change: -10, side: 'left', want: { start: 5, duration: 9, beginmoment: 0 } },
    { title: 'left −10 stops at the previous clip', clip: video, change: -10, side: 'left', others: [mk('p', 0, 0, 8)], want: { start: 8, duration: 6, beginmoment: 3 } },
    { title: 'left +10 leaves 0.1', clip: video, change: 10, side: 'left', want: { start: 13.9, duration: 0.1 } },
    { title: 'a picture moves left freely and keeps in-point 0', clip: mk('a', 0, 10, 4, { name: 'p.png', beginmoment: 0 }), change: -7, side: 'left', others: [mk('p', 0, 0, 2)], assets: [picture], want: { start: 3, duration: 11, beginmoment: 0 } },
    { title: 'a picture has no source limit on the right', clip: mk('a', 0, 0, 4, { name: 'p.png', maxduration: 4 }), change: 30, side: 'right', assets: [picture], want: { duration: 34 } },
    { title: 'a text clip cannot grow before its start', clip: mk('t', 0, 5, 4, { name: 'Hi', type: 'text' }), change: -3, side: 'left', want: { start: 5, duration: 4 } },
  ] as const)('$title', ({ clip, change, side, others, assets, want }) => {
    const out = run(clip, change, side, others ? [...others] : [], assets ? [...assets] : []);
    for (const [k, v] of Object.entries(want)) expect(out[k as keyof Clip] as number).toBeCloseTo(v as number, 9);
    expect(out.originalduration).toBeCloseTo(out.duration, 9);
  });

  it.each([
    { title: 'right edge beside a neighbour overlapping by the tolerance', clip: mk('a', 0, 0, 4), others: [mk('n', 0, 3.995, 2)], change: 2, side: 'right' as const, want: { start: 0, duration: 4 } },
    { title: 'left edge beside a neighbour overlapping by the tolerance', clip: mk('a', 0, 2, 2, { beginmoment: 5 }), others: [mk('p', 0, 0, 2.005)], change: 0, side: 'left' as const, want: { start: 2, duration: 2 } },
    { title: 'a piece under 0.1 s is not pushed into its neighbour', clip: mk('a', 0, 5, 0.05, { beginmoment: 3 }), others: [mk('p', 0, 0, 5)], change: 1, side: 'left' as const, want: { start: 5, duration: 0.05 } },
    { title: 'a piece under 0.1 s does not grow into the next clip', clip: mk('a', 0, 0, 0.05), others: [mk('n', 0, 0.05, 1)], change: -1, side: 'right' as const, want: { start: 0, duration: 0.05 } },
  ])('$title', ({ clip, others, change, side, want }) => {
    const out = run(clip, change, side, others);
    expect([out.start, out.duration]).toEqual([want.start, want.duration]);
  });

  it('a sped clip keeps its original length', () => {
    const sped = { ...video, originalduration: 8, keyframes: { speed: [{ id: 's', time: 0, value: 2 }] } };
    expect(run(sped, -1, 'right').originalduration).toBe(8);
  });

  it.each([
    { others: [], want: { prevEnd: 0, nextStart: 7200 } },
    { others: [mk('p', 0, 1, 2), mk('q', 0, 20, 1), mk('r', 0, 15, 1), mk('x', 1, 12, 1)], want: { prevEnd: 3, nextStart: 15 } },
  ])('trim limits', ({ others, want }) => {
    expect(getTrimLimits([video, ...others], 'a')).toEqual(want);
  });
});

describe('clipboard and delete', () => {
  it('copies in list order, pastes at the playhead on the next free tracks', () => {
    const { ctx, toasts } = context();
    const clips = [mk('b', 1, 12, 2, { type: 'audio', name: 's.mp3' }), mk('a', 0, 10, 3), mk('x', 0, 30, 5)];
    let s = state({ clips, tracks: [vt(0), vt(1, 'audio')], selectedClipIds: ['a', 'b'], playbackClock: 31 });
    s = { ...s, ...copyClips(s, ctx)! };
    expect(s.clipboard.map((c) => c.id)).toEqual(['b', 'a']);
    const p = pasteClips(s, ctx)!;
    const pasted = p.clips!.slice(3);
    expect(pasted.map((c) => [c.name, c.trackId, c.start])).toEqual([
      ['s.mp3', 1, 33],
      ['v.mp4', 2, 31],
    ]);
    expect(p.selectedClipIds).toEqual(pasted.map((c) => c.id));
    expect(p.tracks).toEqual([vt(0), vt(2), vt(1, 'audio')]);
    expect(p.past).toHaveLength(1);
    expect(toasts).toEqual([
      ['2 clips copied', 'success'],
      ['Pasted 2 clips at playhead', 'success'],
    ]);
  });

  it('paste raises past clips already pasted', () => {
    const { ctx } = context();
    const s = state({ clips: [], tracks: [], clipboard: [mk('a', 0, 0, 3), mk('b', 0, 1, 3)], playbackClock: 0 });
    const p = pasteClips(s, ctx)!;
    expect(p.clips!.map((c) => [c.trackId, c.start])).toEqual([
      [0, 0],
      [1, 1],
    ]);
  });

  it('empty clipboard and empty selection', () => {
    const { ctx, toasts } = context();
    expect(pasteClips(state({}), ctx)).toBeNull();
    expect(copyClips(state({}), ctx)).toBeNull();
    expect(toasts).toEqual([['Clipboard is empty', 'error']]);
  });

  it('deleting an asset removes its clips on every track', () => {
    const asset: Asset = { name: 'v.mp4', path: '/p/videos/v.mp4', duration: 3, type: 'video', thumbnailUrl: '' };
    const other: Asset = { ...asset, name: 'w.mp4' };
    const s = state({
      clips: [mk('a', 0, 0, 1), mk('b', 3, 5, 1), mk('c', 1, 0, 1, { name: 'w.mp4' }), mk('d', 1, 4, 1, { name: 'w.mp4' })],
      assets: [asset, other],
      selectedAssets: [asset],
      selectedClipIds: ['d'],
    });
    const r = deleteSelection(s);
    expect(r.patch!.clips!.map((c) => c.id)).toEqual(['c']);
    expect(r.patch!.assets).toEqual([other]);
    expect(r.deletedAssets).toEqual(['v.mp4']);
    expect([r.patch!.selectedAssets, r.patch!.selectedClipIds]).toEqual([[], []]);
    expect(deleteSelection(state({ clips: s.clips })).patch).toBeNull();
  });

  it('history keeps at most 100 entries and empties redo', () => {
    let past: EditorState['past'] = [];
    for (let i = 0; i < 101; i++) past = pushHistory({ past }, [mk('c' + i, 0, 0, 1)], [], []).past;
    expect(past).toHaveLength(100);
    expect(past[0].clips[0].id).toBe('c1');
    expect(pushHistory({ past: [] }, [], []).future).toEqual([]);
  });
});
