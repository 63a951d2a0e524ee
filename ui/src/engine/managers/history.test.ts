import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Asset, Clip, EditorState, Track } from '../types';
import { initialEditorState } from '../types';
import type { EditContext, Patch } from '../editing';
import { addClipToTrack, deleteSelection, splitAtPlayhead } from '../editing';
import { completeAssetPatch } from '../media';
import { createHistoryRecorder, redoPatch, undoPatch } from './history';
import type { ChangeCause } from './history';
import { clip as baseClip } from '../test-support/clips';

const clip = (id: string, trackId: number, start: number, duration: number, name = 'v.mp4'): Clip =>
  baseClip({ id, name, start, duration, originalduration: duration, trackId, maxduration: 100 });
const asset = (name: string, type: Asset['type'], duration = 10, thumbnailUrl = ''): Asset => ({ name, path: '/p/videos/' + name, duration, type, thumbnailUrl });
const tracks: Track[] = [
  { id: 0, type: 'video' },
  { id: 1, type: 'audio' },
];
const opened: Partial<EditorState> = {
  clips: [clip('a', 0, 0, 4)],
  assets: [asset('v.mp4', 'video', 20, 'thumb-v')],
  tracks,
};

/** The recorder fed as the store feeds it, on a state of its own. */
function harness() {
  let n = 0;
  const ctx: EditContext = { uuid: () => 'u' + ++n, random: () => 0.5, notify: () => {} };
  let state: EditorState = initialEditorState();
  const apply = (change: Patch | null | ((s: EditorState) => Patch | null), cause: ChangeCause) => {
    const patch = typeof change === 'function' ? change(state) : change;
    if (!patch) return;
    const prev = state;
    state = recorder.record(prev, { ...prev, ...patch }, cause);
  };
  const recorder = createHistoryRecorder(
    { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number), commit: (c) => apply(c, 'history') },
    state,
  );
  const restore = (make: (s: EditorState) => Patch | null) => {
    recorder.flush();
    const p = make(state);
    if (!p) return false;
    apply(p, 'restore');
    return true;
  };
  return {
    ctx,
    get: () => state,
    apply,
    undo: () => restore((s) => undoPatch(s, () => {})),
    redo: () => restore(redoPatch),
  };
}

type H = ReturnType<typeof harness>;
type Step = [string, (h: H) => void | Promise<void>];

const open: Step = ['open', (h) => h.apply({ ...opened, past: [], future: [], projectLoaded: true }, 'open')];
const wait = (ms: number): Step => ['wait ' + ms, () => vi.advanceTimersByTimeAsync(ms).then(() => {})];
// A sound dropped on its lane: the library lists it at once with a stand-in length, and its
// measurement arrives later, as the engine's own update.
const dropSound: Step[] = [
  ['library lists s.wav', (h) => h.apply((s) => ({ assets: [...s.assets, asset('s.wav', 'audio')] }), 'system')],
  ['drop s.wav on the audio lane', (h) => h.apply((s) => ({ clips: [...s.clips, clip('b', 1, 0, 3, 's.wav')] }), 'person')],
];
const measure = (name: string, duration: number, thumb = ''): Step => [
  'measured ' + name,
  (h) => h.apply((s) => completeAssetPatch(s, name, duration, undefined, thumb), 'system'),
];
const person = (what: string, patch: (s: EditorState) => Patch): Step => [what, (h) => h.apply(patch, 'person')];
const splitAt = (t: number, id: string): Step => [
  'split ' + id + ' at ' + t,
  (h) => {
    h.apply({ selectedClipIds: [id], playbackClock: t }, 'person');
    h.apply((s) => splitAtPlayhead(s, h.ctx), 'person');
  },
];
const selectAndDelete = (id: string): Step => [
  'delete ' + id,
  (h) => {
    h.apply({ selectedClipIds: [id] }, 'person');
    h.apply((s) => deleteSelection(s).patch, 'person');
  },
];
const fade = (v: number) => person('fade in ' + v, (s) => ({ clips: s.clips.map((c) => (c.id === 'a' ? { ...c, fadein: v } : c)) }));

const ids = (s: EditorState) => s.clips.map((c) => c.id + (c.fadein ? '~' + c.fadein : '')).sort().join(' ');

// Each sequence, then the clips after each undo in turn: one action, one undo, and an undo
// that has nothing left changes nothing.
const table: { title: string; steps: Step[]; undos: string[] }[] = [
  {
    title: 'a drop whose measurement arrives later, then a split within two seconds',
    steps: [open, ...dropSound, wait(200), measure('s.wav', 3), wait(1200), splitAt(1, 'b')],
    undos: ['a b', 'a'],
  },
  {
    title: 'a drop and a split within the quiet time',
    steps: [open, ...dropSound, wait(100), splitAt(1, 'b'), measure('s.wav', 3)],
    undos: ['a b', 'a'],
  },
  {
    title: 'a split and a delete',
    steps: [open, wait(600), splitAt(2, 'a'), wait(700), selectAndDelete('a')],
    undos: ['a u1', 'a'],
  },
  {
    title: 'an explicitly recorded add, then a wait',
    steps: [open, ['add on track 0', (h) => h.apply((s) => addClipToTrack(s, h.ctx, 'v.mp4', false, 0, 10).patch, 'person')], wait(600)],
    undos: ['a'],
  },
  {
    title: 'a fade and a split 200 ms later',
    steps: [open, fade(1), wait(200), splitAt(2, 'a')],
    undos: ['a~1', 'a'],
  },
  {
    title: 'two edits 300 ms apart',
    steps: [open, fade(1), wait(300), fade(2), wait(600)],
    undos: ['a'],
  },
  {
    title: 'an edit taken back by hand within the quiet time',
    steps: [open, fade(1), wait(100), person('fade in taken back', () => ({ clips: opened.clips })), wait(600)],
    undos: [],
  },
  {
    title: 'an import measured later',
    steps: [open, person('import w.mp4', (s) => ({ assets: [...s.assets, asset('w.mp4', 'video')] })), wait(100), measure('w.mp4', 7, 'thumb-w'), wait(600)],
    undos: ['a'],
  },
  {
    title: 'edits before a project opening',
    steps: [open, fade(1), wait(600), splitAt(2, 'a'), open, wait(600)],
    undos: [],
  },
  {
    title: 'an opening and its library rebuild, then one edit',
    steps: [open, ['rebuild', (h) => h.apply({ assets: [asset('v.mp4', 'video')] }, 'system')], fade(1), measure('v.mp4', 20, 'thumb-v'), wait(600)],
    undos: ['a'],
  },
];

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('history recorder', () => {
  it.each(table)('$title', async ({ steps, undos }) => {
    const h = harness();
    for (const [, run] of steps) await run(h);
    const end = h.get();
    const seen: string[] = [];
    for (let i = 0; i < undos.length + 2 && h.undo(); i++) seen.push(ids(h.get()));
    expect(seen).toEqual(undos);
    // Redo walks back to where the sequence ended.
    while (h.redo());
    expect(h.get().clips).toEqual(end.clips);
    expect(h.get().assets).toEqual(end.assets);
  });

  it('measurements that arrive after an edit are kept by its undo and redo', async () => {
    const h = harness();
    for (const [, run] of [open, ...dropSound, wait(600), measure('s.wav', 3, 'wave')]) await run(h);
    h.undo();
    expect(ids(h.get())).toBe('a');
    expect(h.get().assets.find((a) => a.name === 's.wav')).toMatchObject({ duration: 3, thumbnailUrl: 'wave' });
    h.redo();
    expect(h.get().assets.find((a) => a.name === 's.wav')?.duration).toBe(3);
  });

  it('an edit within the quiet time of an undo is one step, and redo then has nothing', async () => {
    const h = harness();
    for (const [, run] of [open, fade(1), wait(600), fade(2), wait(600)]) await run(h);
    h.undo();
    expect(ids(h.get())).toBe('a~1');
    await fade(3)[1](h);
    expect(h.redo()).toBe(false);
    expect(h.undo()).toBe(true);
    expect(ids(h.get())).toBe('a~1');
  });

  it('an entry recorded for an edit that changed nothing is not kept', async () => {
    const h = harness();
    await open[1](h);
    // A mismatched drop hands over to a new track later: its own patch records only.
    const r = addClipToTrack(h.get(), h.ctx, 's.wav', false, 0, 1);
    expect(r.handOver).toBeDefined();
    h.apply(r.patch, 'person');
    expect(h.get().past).toEqual([]);
  });
});
