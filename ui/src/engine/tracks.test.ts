import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Asset, Clip, Track } from './types';
import { createEditorStore } from './store';
import { fakeDeps } from './test-support/fakeDeps';
import type { FakeDeps, Handler } from './test-support/fakeDeps';

const mk = (id: string, trackId: number, over: Partial<Clip> = {}): Clip => ({
  id,
  name: 'v.mp4',
  start: 0,
  duration: 4,
  originalduration: 4,
  color: 'bg-blue-600',
  trackId,
  maxduration: 20,
  type: 'video',
  ...over,
});
const asset = (name: string, type: Asset['type'] = 'video'): Asset => ({ name, path: '/p/videos/' + name, duration: 4, type, thumbnailUrl: '' });

function setup(clips: Clip[], tracks: Track[], assets: Asset[] = [], handlers: Record<string, Handler> = {}) {
  const d: FakeDeps = fakeDeps({ list_assets: () => assets.map((a) => a.name), get_duration: () => ({ duration: 4 }), ...handlers });
  const store = createEditorStore(d, { currentProjectPath: '/p', projectLoaded: true, editorShown: true, clips, tracks, assets });
  return { d, store };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('track order and flags', () => {
  const tracks: Track[] = [{ id: 0, type: 'video' }, { id: 1, type: 'video', lock: true }, { id: 2, type: 'text', mute: true }];
  const clips = [mk('a', 0), mk('b', 1), mk('c', 2, { type: 'text', name: 'Hi' })];
  const placement = (cs: Clip[]) => Object.fromEntries(cs.map((c) => [c.id, c.trackId]));

  it('moving track 2 to the top: 0 = old 2, 1 = old 0, 2 = old 1, flags of the moved one reset', () => {
    const { store } = setup(clips, tracks);
    store.moveTrackToTop(2);
    const s = store.getState();
    expect(placement(s.clips)).toEqual({ a: 1, b: 2, c: 0 });
    expect(s.tracks).toEqual([{ id: 0, type: 'text', lock: false, mute: false }, { id: 1, type: 'video' }, { id: 2, type: 'video', lock: true }]);
  });

  it('moving track 1 up with only 0 below swaps them, flags travel', () => {
    const { store } = setup(clips, tracks);
    store.moveTrackUp(1);
    const s = store.getState();
    expect(placement(s.clips)).toEqual({ a: 1, b: 0, c: 2 });
    expect(s.tracks.find((t) => t.id === 0)).toEqual({ id: 0, type: 'video', lock: true });
  });

  it('moving track 0 up warns and changes nothing; a gap is jumped', () => {
    const { store, d } = setup([mk('a', 0), mk('z', 5)], [{ id: 0, type: 'video' }, { id: 5, type: 'video' }]);
    const before = store.getState();
    store.moveTrackUp(0);
    expect(store.getState()).toBe(before);
    expect(d.logs).toEqual([{ level: 'warn', args: ['Não há track abaixo da alvo para realizar o deslocamento.'] }]);
    store.moveTrackUp(5);
    expect(placement(store.getState().clips)).toEqual({ a: 1, z: 0 });
  });

  it('toggles lock and mute, absent counting false', () => {
    const { store } = setup(clips, tracks);
    store.toggleTrackFlag('lock', 1);
    store.toggleTrackFlag('mute', tracks[0]);
    expect(store.getState().tracks.slice(0, 2)).toEqual([{ id: 0, type: 'video', mute: true }, { id: 1, type: 'video', lock: false }]);
  });
});

describe('effects and transitions', () => {
  it.each([
    { name: 'p.png', category: 'audio', ok: false },
    { name: 'p.png', category: 'video', ok: true },
    { name: 's.mp3', category: 'video', ok: false },
    { name: 's.mp3', category: 'audio', ok: true },
    { name: 'v.mp4', category: 'audio', ok: true },
    { name: 'Hello', category: 'video', ok: true },
  ] as const)('$category effect on $name: $ok', ({ name, category, ok }) => {
    const { store, d } = setup([mk('a', 0, { name, type: name === 'Hello' ? 'text' : 'video' })], [{ id: 0, type: 'video' }]);
    store.addEffectToClip('a', category === 'audio' ? 'pitch' : 'blur', category);
    const effects = store.getState().clips[0].effects;
    if (ok) {
      expect(effects).toEqual([{ id: expect.any(String), name: category === 'audio' ? 'pitch' : 'blur', category, instanceId: expect.any(String) }]);
      expect(d.toasts).toEqual([]);
    } else {
      expect(effects).toBeUndefined();
      expect(d.toasts).toEqual([{ message: 'Effect not available for this clip type', kind: 'error' }]);
    }
  });

  it('parameters merge by instance, removal goes by id, transitions append', () => {
    const { store } = setup([mk('a', 0)], [{ id: 0, type: 'video' }]);
    store.addEffectToClip('a', 'camera_shake', 'video');
    store.addEffectToClip('a', 'camera_shake', 'video');
    const [e1, e2] = store.getState().clips[0].effects!;
    store.updateEffectParams('a', e2.instanceId, { vIntensity: 20 });
    store.updateEffectParams('a', e2.instanceId, { frequency: 5 });
    expect(store.getState().clips[0].effects![1]).toEqual({ ...e2, vIntensity: 20, frequency: 5 });
    expect(store.getState().clips[0].effects![0]).toEqual(e1);
    store.removeEffectFromClip('a', e1.id);
    expect(store.getState().clips[0].effects!.map((e) => e.id)).toEqual([e2.id]);
    store.addTransitionToClip('a', 'dissolve');
    store.addTransitionToClip('a', 'cube_flip', 1.5);
    expect(store.getState().clips[0].transitions!.map((t) => [t.name, t.duration])).toEqual([
      ['dissolve', 0.5],
      ['cube_flip', 1.5],
    ]);
  });
});

describe('rename', () => {
  const clips = [mk('a', 0, { name: 'a.mp4' }), mk('b', 1, { name: 'a.mp4' }), mk('c', 2, { name: 'c.mp4' })];
  const tracks: Track[] = [{ id: 0, type: 'video' }, { id: 1, type: 'video' }, { id: 2, type: 'video' }];

  it('renames the clips, the asset and its path, then the file', async () => {
    const { store, d } = setup(clips, tracks, [asset('a.mp4'), asset('c.mp4')], { rename_file: () => null });
    await store.handleRenameAsset('a.mp4', 'b.mp4');
    expect(store.getState().clips.map((c) => c.name)).toEqual(['b.mp4', 'b.mp4', 'c.mp4']);
    expect(store.getState().assets[0]).toEqual(asset('b.mp4'));
    expect(d.calls).toEqual([{ cmd: 'rename_file', args: { oldPath: '/p/videos/a.mp4', newPath: '/p/videos/b.mp4' } }]);
    expect(d.toasts).toEqual([{ message: 'Asset renamed', kind: 'success' }]);
  });

  it('a refused rename goes back to the old name, keeping edits made meanwhile', async () => {
    let refuse!: (e: unknown) => void;
    const { store, d } = setup(clips, tracks, [asset('a.mp4'), asset('c.mp4')], { rename_file: () => new Promise((_, r) => (refuse = r)) });
    const pending = store.handleRenameAsset('a.mp4', 'b.mp4');
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, fadein: 1 })) }));
    refuse('Permission denied (os error 13)');
    await pending;
    expect(store.getState().clips.map((c) => [c.name, c.fadein])).toEqual([
      ['a.mp4', 1],
      ['a.mp4', 1],
      ['c.mp4', 1],
    ]);
    expect(store.getState().assets).toEqual([asset('a.mp4'), asset('c.mp4')]);
    expect(d.toasts).toEqual([{ message: 'Error renaming file', kind: 'error' }]);
  });

  it.each([
    { to: '../x.mp4', toast: true },
    { to: 'sub/x.mp4', toast: true },
    { to: 'sub\\x.mp4', toast: true },
    { to: '..', toast: true },
    { to: 'c.mp4', toast: true },
    { to: '', toast: false },
    { to: 'a.mp4', toast: false },
  ])('rename to "$to" is refused before any change', async ({ to, toast }) => {
    const { store, d } = setup(clips, tracks, [asset('a.mp4'), asset('c.mp4')], { rename_file: () => null });
    const before = store.getState();
    await store.handleRenameAsset('a.mp4', to);
    expect(store.getState()).toBe(before);
    expect(d.calls).toEqual([]);
    expect(d.toasts.length > 0).toBe(toast);
    if (toast) expect(d.toasts[0].kind).toBe('error');
  });

  it('a case-only rename of the same asset is allowed', async () => {
    const { store, d } = setup(clips, tracks, [asset('a.mp4')], { rename_file: () => null });
    await store.handleRenameAsset('a.mp4', 'A.mp4');
    expect(d.calls).toHaveLength(1);
  });

  it('nothing happens without an open project', async () => {
    const d = fakeDeps({ rename_file: () => null });
    const store = createEditorStore(d, { assets: [asset('a.mp4')] });
    await store.handleRenameAsset('a.mp4', 'b.mp4');
    expect(d.calls).toEqual([]);
  });
});

describe('separateAudio', () => {
  const video = mk('v', 0, { name: 'interview.mp4', start: 3, duration: 5, beginmoment: 2, fadein: 1 });
  const tracks: Track[] = [{ id: 0, type: 'video' }];

  it('copies the extracted sound, adds an audio clip on a new track and mutes the video', async () => {
    const { store, d } = setup([video], tracks, [asset('interview.mp4')], { copy_file: () => null });
    d.handlers.list_assets = () => ['interview.mp4', 'interview.mp3'];
    await store.separateAudio(video);
    await store.idle();
    const s = store.getState();
    expect(d.calls[0]).toEqual({ cmd: 'copy_file', args: { source: '/p/extracted_audios/interview.mp3', destination: '/p/videos/interview.mp3' } });
    expect(s.tracks).toEqual([{ id: 0, type: 'video' }, { id: 1, type: 'audio' }]);
    expect(s.clips[0]).toEqual({ ...video, mute: true });
    const { id, color, ...rest } = s.clips[1];
    expect(rest).toEqual({ ...video, id: undefined, color: undefined, name: 'interview.mp3', trackId: 1, type: 'audio' } as never);
    expect(id).not.toBe('v');
    expect(s.assets.map((a) => [a.name, a.type])).toEqual([
      ['interview.mp4', 'video'],
      ['interview.mp3', 'audio'],
    ]);
    expect(d.toasts).toEqual([{ message: 'Audio Extracted', kind: 'success' }]);
    d.toasts.length = 0;
    await store.separateAudio(s.clips[0]);
    expect(store.getState().clips.map((c) => c.mute)).toEqual([false, undefined]);
    expect(d.toasts).toEqual([{ message: 'Audio Restored', kind: 'success' }]);
  });

  it('an imported sound of the same name is not replaced: a free name is used', async () => {
    const { store, d } = setup([video], tracks, [asset('interview.mp4'), asset('Interview.MP3', 'audio'), asset('interview (1).mp3', 'audio')], { copy_file: () => null });
    await store.separateAudio(video);
    expect(d.calls[0].args.destination).toBe('/p/videos/interview (2).mp3');
    expect(store.getState().clips[1].name).toBe('interview (2).mp3');
  });

  it('separating again after giving the sound back reuses its own file', async () => {
    const own = { ...video, id: 's', name: 'interview.mp3', type: 'audio' as const, trackId: 1 };
    const { store, d } = setup([video, own], [...tracks, { id: 1, type: 'audio' }], [asset('interview.mp4'), asset('interview.mp3', 'audio')], { copy_file: () => null });
    await store.separateAudio(video);
    expect(d.calls[0].args.destination).toBe('/p/videos/interview.mp3');
  });

  it('a failed copy changes nothing', async () => {
    const { store, d } = setup([video], tracks, [asset('interview.mp4')], { copy_file: () => Promise.reject('Source file not found') });
    const before = store.getState();
    await store.separateAudio(video);
    expect(store.getState()).toBe(before);
    expect(d.toasts).toEqual([{ message: 'Error in Audio Extract', kind: 'error' }]);
    expect(d.logs[0].args).toEqual(['Error in copy_file', 'Source file not found']);
  });
});
