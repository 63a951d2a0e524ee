import { describe, expect, it } from 'vitest';
import type { Clip, Track } from './types';
import { initialEditorState, snapshotText } from './types';
import {
  INVALID_TYPE_MESSAGE,
  displayTrackOrder,
  extensionOf,
  knowTypeByAssetName,
  nextTrackId,
  normaliseClips,
  pruneEmptyTracks,
  randomColorClass,
} from './model';

const clip = (over: Partial<Clip>): Clip => ({
  id: 'c',
  name: 'a.mp4',
  start: 0,
  duration: 1,
  originalduration: 1,
  color: 'bg-blue-600',
  trackId: 0,
  maxduration: 10,
  ...over,
});

describe('knowTypeByAssetName', () => {
  const textClip = clip({ name: 'Hello', type: 'text' });
  it.each([
    ['PHOTO.PNG', false, 'image'],
    ['PHOTO.PNG', true, 'video'],
    ['a.JpEg', false, 'image'],
    ['song.mp3', false, 'audio'],
    ['x.ogg', true, 'audio'],
    ['movie.tar.mov', false, 'video'],
    ['clip.mkv', false, 'video'],
    ['Hello', false, 'text'],
  ])('%s (image as video %s) is %s', (name, flag, kind) => {
    const toasts: string[] = [];
    expect(knowTypeByAssetName(name, flag, [textClip], (m) => toasts.push(m))).toBe(kind);
    expect(toasts).toEqual([]);
  });

  it.each(['readme', 'notes.txt', 'a.'])('%s without a clip gives none and the toast', (name) => {
    const toasts: [string, string][] = [];
    expect(knowTypeByAssetName(name, false, [], (m, k) => toasts.push([m, k]))).toBeNull();
    expect(toasts).toEqual([[INVALID_TYPE_MESSAGE, 'error']]);
  });

  it('reads the extension after the last dot, or the whole name', () => {
    expect(extensionOf('a.b.C')).toBe('c');
    expect(extensionOf('MP4')).toBe('mp4');
  });
});

describe('normaliseClips', () => {
  it.each([
    {
      title: 'same track and start keeps the id that sorts first',
      input: [clip({ id: 'b', start: 1 }), clip({ id: 'a', start: 1 }), clip({ id: 'c', trackId: 1, start: 1 })],
      ids: ['a', 'c'],
    },
    {
      title: 'same id twice keeps the later one',
      input: [clip({ id: 'x', start: 1 }), clip({ id: 'x', start: 5 })],
      ids: ['x'],
      starts: [5],
    },
    {
      title: 'a newcomer sorting after the kept one is dropped',
      input: [clip({ id: 'a', start: 2 }), clip({ id: 'z', start: 2 }), clip({ id: 'm', start: 3 })],
      ids: ['a', 'm'],
    },
    {
      title: 'distinct clips stay as they are',
      input: [clip({ id: 'a', start: 2 }), clip({ id: 'b', start: 2.0001 })],
      ids: ['a', 'b'],
    },
  ])('$title', ({ input, ids, starts }) => {
    const out = normaliseClips(input);
    expect(out.map((c) => c.id)).toEqual(ids);
    if (starts) expect(out.map((c) => c.start)).toEqual(starts);
  });

  it('answers the same list when nothing collapses', () => {
    const list = [clip({ id: 'a' }), clip({ id: 'b', start: 3 })];
    expect(normaliseClips(list)).toBe(list);
  });

  it('matches the literal walk on random lists', () => {
    const literal = (clips: Clip[]) => {
      const res: Clip[] = [];
      for (const c of clips) {
        let k = res.findIndex((r) => r.id === c.id);
        if (k < 0) k = res.findIndex((r) => r.trackId === c.trackId && r.start === c.start);
        if (k < 0) res.push(c);
        else if (!(c.id > res[k].id)) {
          res.splice(k, 1);
          res.push(c);
        }
      }
      return res.length < clips.length ? res : clips;
    };
    let seed = 7;
    const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    for (let round = 0; round < 300; round++) {
      const n = 1 + Math.floor(rnd() * 8);
      const list = Array.from({ length: n }, () =>
        clip({ id: 'abcd'[Math.floor(rnd() * 4)] + Math.floor(rnd() * 3), trackId: Math.floor(rnd() * 2), start: Math.floor(rnd() * 3) }),
      );
      expect(normaliseClips(list).map((c) => c.id + c.start)).toEqual(literal(list).map((c) => c.id + c.start));
    }
  });
});

describe('tracks', () => {
  const tracks: Track[] = [
    { id: 3, type: 'audio' },
    { id: 0, type: 'video' },
    { id: 2, type: 'text' },
    { id: 1, type: 'audio' },
    { id: 5, type: 'video' },
  ];
  const clips = [0, 1, 2, 3].map((t) => clip({ id: 'k' + t, trackId: t }));

  it('display order: used tracks, non-audio first, each by id', () => {
    expect(displayTrackOrder(tracks, clips).map((t) => t.id)).toEqual([0, 2, 1, 3]);
  });

  it('prunes tracks without clips; the only clip of track 3 moved to 0 removes track 3', () => {
    const moved = clips.map((c) => (c.trackId === 3 ? { ...c, trackId: 0 } : c));
    expect(pruneEmptyTracks(tracks, moved).map((t) => t.id)).toEqual([0, 2, 1]);
    const all = [...clips, clip({ id: 'k5', trackId: 5 })];
    expect(pruneEmptyTracks(tracks, all)).toBe(tracks);
  });

  it('next id is max + 1, or 0', () => {
    expect(nextTrackId(tracks)).toBe(6);
    expect(nextTrackId([])).toBe(0);
  });
});

describe('state and colours', () => {
  it('starts as the editor state table says', () => {
    const s = initialEditorState();
    expect(s.projectName).toBe('My Awesome Project');
    expect(s.projectConfig).toEqual({ name: 'New Project', width: 1920, height: 1080, fps: 24, backgroundColor: '#000000', sampleRate: 48000 });
    expect(s.lastSnapshotText).toBe('{"clips":[],"assets":[],"tracks":[]}');
    expect(s.lastSnapshotText).toBe(snapshotText([], [], []));
    expect([s.exportStatus, s.exportProgress, s.topAudios, s.magneticSnap, s.projectLoaded]).toEqual(['idle', 0, null, false, false]);
    expect(s.groupsRef.size).toBe(0);
  });

  it.each([
    [0, 'bg-blue-600'],
    [0.999999, 'bg-indigo-600'],
    [3 / 7, 'bg-amber-600'],
  ])('random %d picks %s', (r, cls) => {
    expect(randomColorClass(() => r)).toBe(cls);
  });
});

describe('snapshotText', () => {
  it('equals JSON.stringify of {clips, assets, tracks}, also after a record is replaced', () => {
    const clips: Clip[] = [clip({ id: 'a', keyframes: { opacity: [{ id: 'k', time: 0, value: 1 }] }, dimensions: null }), clip({ id: 'b', font: undefined })];
    const assets = [{ name: 'a.mp4', path: '/p/videos/a.mp4', duration: 10, type: 'video' as const, thumbnailUrl: '' }];
    const tracks: Track[] = [{ id: 0, type: 'video' }];
    expect(snapshotText(clips, assets, tracks)).toBe(JSON.stringify({ clips, assets, tracks }));
    const next = [clips[0], { ...clips[1], start: 9 }];
    expect(snapshotText(next, [], tracks)).toBe(JSON.stringify({ clips: next, assets: [], tracks }));
    expect(snapshotText([], [], [])).toBe('{"clips":[],"assets":[],"tracks":[]}');
  });
});
