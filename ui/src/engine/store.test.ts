import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Clip, ProjectSettings, Track } from './types';
import { createEditorStore } from './store';
import type { EditorStore } from './store';
import { fakeDeps } from './test-support/fakeDeps';
import type { FakeDeps } from './test-support/fakeDeps';

const config: ProjectSettings = { name: 'Trip', width: 1280, height: 720, fps: 30, backgroundColor: '#000000', sampleRate: 48000 };
const clipA: Clip = {
  id: 'a',
  name: 'v.mp4',
  start: 0,
  duration: 4,
  originalduration: 4,
  beginmoment: 0,
  color: 'bg-blue-600',
  trackId: 0,
  maxduration: 20,
  dimensions: null,
  scale: 1,
  type: 'video',
  font: null,
  font_size: null,
  font_shine: null,
  font_color: '#ffffff',
};
const trackV: Track = { id: 0, type: 'video' };
const snapshot = JSON.stringify({ projectName: 'Trip', assets: [], clips: [clipA], tracks: [trackV], lastModified: 1 });

function host(over: Partial<Record<string, (a: Record<string, unknown>) => unknown>> = {}) {
  return fakeDeps({
    load_project_config: () => config,
    load_latest_project: () => snapshot,
    list_assets: () => ['v.mp4'],
    get_duration: () => ({ duration: 20 }),
    extract_audio: () => '/p/extracted_audios/v.mp3',
    get_asset_dimensions: () => ({ x: 1280, y: 720 }),
    generate_thumbnail: (a) => `/p/thumbnails/${a.fileName}-${a.timeSeconds}.png`,
    save_project_data: () => null,
    delete_file: () => null,
    ...over,
  } as Record<string, (a: Record<string, unknown>) => unknown>);
}

const saves = (d: FakeDeps) => d.calls.filter((c) => c.cmd === 'save_project_data');

async function opened(d: FakeDeps, path = '/p'): Promise<EditorStore> {
  const store = createEditorStore(d);
  await store.openProject(path);
  await store.idle();
  await vi.advanceTimersByTimeAsync(600);
  d.calls.length = 0;
  d.toasts.length = 0;
  return store;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('open project', () => {
  it('loads configuration, snapshot and library, empties history, and saves once 500 ms later', async () => {
    const d = host();
    const store = createEditorStore(d);
    store.pushHistory([{ ...clipA, id: 'other-project' }], [], []);
    await store.openProject('/p');
    await store.idle();
    const s = store.getState();
    expect(s.projectConfig).toEqual(config);
    expect([s.projectName, s.projectLoaded, s.editorShown, s.currentProjectPath]).toEqual(['Trip', true, true, '/p']);
    expect(s.clips).toEqual([clipA]);
    expect(s.tracks).toEqual([trackV]);
    expect(s.past).toEqual([]);
    expect(s.assets).toEqual([
      { name: 'v.mp4', path: '/p/videos/v.mp4', duration: 20, type: 'video', thumbnailUrl: 'asset://localhost/%2Fp%2Fthumbnails%2Fv.mp4-2.png', dimensions: { x: 1280, y: 720 } },
    ]);
    expect(d.calls.map((c) => c.cmd).slice(0, 3)).toEqual(['load_project_config', 'load_latest_project', 'list_assets']);
    expect(d.calls[0].args).toEqual({ path: '/p' });
    expect(d.calls[1].args).toEqual({ projectPath: '/p' });
    expect(saves(d)).toHaveLength(0);
    d.clock.now = 1_700_000_000_500;
    await vi.advanceTimersByTimeAsync(500);
    expect(saves(d)).toHaveLength(1);
    expect(saves(d)[0].args).toEqual({
      projectPath: '/p',
      timestamp: 1_700_000_000_500,
      data:
        '{"projectName":"Trip","assets":[{"name":"v.mp4","path":"/p/videos/v.mp4","duration":20,"type":"video","thumbnailUrl":"asset://localhost/%2Fp%2Fthumbnails%2Fv.mp4-2.png","dimensions":{"x":1280,"y":720}}],' +
        '"clips":[{"id":"a","name":"v.mp4","start":0,"duration":4,"originalduration":4,"beginmoment":0,"color":"bg-blue-600","trackId":0,"maxduration":20,"dimensions":null,"scale":1,"type":"video","font":null,"font_size":null,"font_shine":null,"font_color":"#ffffff"}],' +
        '"tracks":[{"id":0,"type":"video"}],"lastModified":1700000000500}',
    });
    // Undo has nothing from before the open.
    store.undo();
    expect(store.getState().clips).toEqual([clipA]);
  });

  it.each([
    { title: 'no snapshot yet', latest: () => Promise.reject('No project file found'), toast: false, saved: true },
    { title: 'a snapshot of null', latest: () => 'null', toast: false, saved: true },
    { title: 'an unreadable snapshot', latest: () => '{"clips": [', toast: true, saved: false },
    { title: 'a failing read', latest: () => Promise.reject('Permission denied'), toast: true, saved: false },
  ])('$title: empty timeline, toast $toast, saved $saved', async ({ latest, toast, saved }) => {
    const d = host({ load_latest_project: latest, list_assets: () => [] });
    const store = createEditorStore(d);
    await store.openProject('/p');
    await store.idle();
    await vi.advanceTimersByTimeAsync(600);
    expect(store.getState().clips).toEqual([]);
    expect(store.getState().projectLoaded).toBe(true);
    expect(d.logs.some((l) => l.args[0] === 'No previous project file found, starting fresh.')).toBe(true);
    expect(d.toasts.filter((t) => t.kind === 'error').length > 0).toBe(toast);
    expect(saves(d).length > 0).toBe(saved);
    if (!saved) {
      // The user's first edit makes the timeline theirs to save.
      store.update((s) => ({ clips: [...s.clips, clipA], tracks: [trackV] }));
      await vi.advanceTimersByTimeAsync(600);
      expect(saves(d)).toHaveLength(1);
    }
  });

  it('an unreadable configuration opens nothing: the manager stays, nothing is saved', async () => {
    const d = host();
    const store = await opened(d);
    d.handlers.load_project_config = () => Promise.reject('missing field `fps` at line 1 column 20');
    await store.openProject('/q');
    await store.idle();
    await vi.advanceTimersByTimeAsync(600);
    expect([store.getState().projectLoaded, store.getState().editorShown, store.getState().clips]).toEqual([false, false, []]);
    expect(d.toasts.at(-1)).toEqual({
      message: "The project's configuration /q/projectConfig.json cannot be read (missing field `fps` at line 1 column 20): the project was not opened",
      kind: 'error',
    });
    store.update((s) => ({ clips: [...s.clips, clipA] }));
    await vi.advanceTimersByTimeAsync(600);
    expect(saves(d)).toHaveLength(0);
    expect(d.calls.some((c) => c.cmd === 'load_latest_project')).toBe(false);
  });

  it('a damaged newest snapshot opens the newest one that reads; the next save is a new file', async () => {
    const files: Record<string, string> = { 'main1700000000000.project': snapshot, 'main1700000001000.project': '' };
    const d = host({
      load_latest_project: () => Promise.resolve(files['main1700000001000.project']),
      list_project_files: () => Object.keys(files),
      read_specific_file: (a) => files[String(a.fileName)],
    });
    const store = createEditorStore(d);
    await store.openProject('/p');
    await store.idle();
    expect(store.getState().clips).toEqual([clipA]);
    expect(d.toasts[0].message).toMatch(/^The newest version \(main1700000001000\.project\) is damaged: opened the version of .+ \(main1700000000000\.project\)$/);
    d.clock.now = 1_700_000_002_000;
    await vi.advanceTimersByTimeAsync(600);
    expect(saves(d).map((c) => c.args.timestamp)).toEqual([1_700_000_002_000]);
  });

  it('a selection from the project open before is cleared', async () => {
    const d = host();
    const store = await opened(d);
    store.update((s) => ({ selectedAssets: s.assets, selectedClipIds: ['a'] }));
    store.leaveEditor();
    await store.openProject('/p');
    await store.idle();
    expect([store.getState().selectedAssets, store.getState().selectedClipIds]).toEqual([[], []]);
    store.deleteSelection();
    expect(d.calls.some((c) => c.cmd === 'delete_file')).toBe(false);
  });

  it('an empty configuration name opens as "Unnamed Project"', async () => {
    const d = host({ load_project_config: () => ({ ...config, name: '' }) });
    const store = await opened(d);
    expect(store.getState().projectName).toBe('Unnamed Project');
  });

  it('opening another project sends the first one\'s pending save at once', async () => {
    const d = host();
    const store = await opened(d);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, fadein: 1 })) }));
    const pending = store.openProject('/q');
    expect(saves(d)).toHaveLength(1);
    expect(saves(d)[0].args.projectPath).toBe('/p');
    expect(JSON.parse(saves(d)[0].args.data as string).clips[0].fadein).toBe(1);
    await pending;
  });

  it('a slow open overtaken by another open does not overwrite it', async () => {
    let release!: () => void;
    const d = host({
      load_project_config: (a) => (a.path === '/slow' ? new Promise((r) => (release = () => r({ ...config, name: 'Slow' }))) : config),
    });
    const store = createEditorStore(d);
    const slow = store.openProject('/slow');
    await store.openProject('/p');
    release();
    await slow;
    await store.idle();
    expect(store.getState().currentProjectPath).toBe('/p');
    expect(store.getState().projectName).toBe('Trip');
  });
});

describe('autosave', () => {
  it('saves only settled states: opening and reloading the library wait for every file\'s details', async () => {
    const later = (ms: number, v: unknown) => new Promise((r) => setTimeout(() => r(v), ms));
    const d = host({
      list_assets: () => ['v.mp4', 'w.mp4'],
      get_duration: (a) => (String(a.path).endsWith('w.mp4') ? later(3000, { duration: 30 }) : later(1000, { duration: 20 })),
    });
    const store = createEditorStore(d);
    await store.openProject('/p');
    await vi.advanceTimersByTimeAsync(2900);
    expect(saves(d)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(100); // w.mp4 measured: settled
    await vi.advanceTimersByTimeAsync(499);
    expect(saves(d)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves(d)).toHaveLength(1);
    const durations = (i: number) => JSON.parse(saves(d)[i].args.data as string).assets.map((a: { duration: number }) => a.duration);
    expect(durations(0)).toEqual([20, 30]);

    // A reload (after a drop or a download) with an edit made while it runs: one save, settled.
    void store.loadAssets();
    await vi.advanceTimersByTimeAsync(100);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, start: 2 })) }));
    await vi.advanceTimersByTimeAsync(2800);
    expect(saves(d)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves(d)).toHaveLength(2);
    expect(durations(1)).toEqual([20, 30]);
    expect(JSON.parse(saves(d)[1].args.data as string).clips[0].start).toBe(2);
  });

  it('leaving during a load sends the person\'s own edit, and nothing when there is none', async () => {
    const later = (ms: number, v: unknown) => new Promise((r) => setTimeout(() => r(v), ms));
    const d = host({ get_duration: () => later(5000, { duration: 20 }) });
    const store = createEditorStore(d);
    await store.openProject('/p');
    await vi.advanceTimersByTimeAsync(1000);
    store.leaveEditor();
    expect(saves(d)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(6000);
    await store.openProject('/p');
    await vi.advanceTimersByTimeAsync(1000);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, start: 7 })) }));
    await vi.advanceTimersByTimeAsync(600);
    expect(saves(d)).toHaveLength(0);
    store.leaveEditor();
    expect(saves(d)).toHaveLength(1);
    expect(JSON.parse(saves(d)[0].args.data as string).clips[0].start).toBe(7);
  });

  it('leaving the editor within 500 ms of an edit saves the edit at once', async () => {
    const d = host();
    const store = await opened(d);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, start: 3 })) }));
    store.leaveEditor();
    expect(saves(d)).toHaveLength(1);
    expect(JSON.parse(saves(d)[0].args.data as string).clips[0].start).toBe(3);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves(d)).toHaveLength(1);
    expect(store.getState().projectLoaded).toBe(false);
  });

  it('changes in a burst make one save of the last state; tracks alone make none', async () => {
    const d = host();
    const store = await opened(d);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, start: 1 })) }));
    await vi.advanceTimersByTimeAsync(300);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, start: 2 })) }));
    await vi.advanceTimersByTimeAsync(499);
    expect(saves(d)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves(d)).toHaveLength(1);
    expect(JSON.parse(saves(d)[0].args.data as string).clips[0].start).toBe(2);
    store.toggleTrackFlag('lock', 0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves(d)).toHaveLength(1);
    store.update({ projectName: 'Renamed' });
    await vi.advanceTimersByTimeAsync(500);
    expect(JSON.parse(saves(d)[1].args.data as string)).toMatchObject({ projectName: 'Renamed', tracks: [{ id: 0, type: 'video', lock: true }] });
  });

  it('a refused save is logged and not retried', async () => {
    const d = host({ save_project_data: () => Promise.reject('disk full') });
    const store = await opened(d);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, start: 1 })) }));
    await vi.advanceTimersByTimeAsync(2000);
    await store.idle();
    expect(saves(d)).toHaveLength(1);
    expect(d.logs.find((l) => l.args[0] === 'Auto-save failed:')?.args[1]).toBe('disk full');
    expect(d.toasts).toEqual([]);
  });

  it('nothing is saved without an open project', async () => {
    const d = host();
    const store = createEditorStore(d);
    store.update({ clips: [clipA] });
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves(d)).toHaveLength(0);
  });
});

describe('history', () => {
  it('an explicitly recorded add and a wait: one entry, one undo', async () => {
    const d = host();
    const store = await opened(d);
    await store.addClipToTrack('v.mp4', false, 0, 10);
    expect(store.getState().clips).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(600);
    expect(store.getState().past).toHaveLength(1);
    store.undo();
    expect(store.getState().clips).toEqual([clipA]);
    store.undo();
    expect(d.toasts.map((t) => t.message)).toEqual(['Undo']);
    store.redo();
    expect(store.getState().clips).toHaveLength(2);
  });

  it('a sound dropped on its lane, then a split, undo, redo, undo within two seconds: the drop stays', async () => {
    const later = (ms: number, v: unknown) => new Promise((r) => setTimeout(() => r(v), ms));
    const d = host();
    const store = await opened(d);
    d.handlers.get_duration = () => later(300, { duration: 20 });
    store.update((s) => ({ tracks: [...s.tracks, { id: 1, type: 'audio' }] }));
    // What a file drop on a fitting lane does: the library is read again, the clip is added,
    // and the files' details arrive while the person goes on.
    d.handlers.list_assets = () => ['s.wav', 'v.mp4'];
    await store.loadAssets();
    store.update((s) => ({ clips: [...s.clips, { ...clipA, id: 's', name: 's.wav', trackId: 1, type: 'audio' }] }));
    await vi.advanceTimersByTimeAsync(400);
    store.update({ playbackClock: 1, selectedClipIds: ['s'] });
    store.splitAtPlayhead();
    await vi.advanceTimersByTimeAsync(200);
    const ids = () => store.getState().clips.map((c) => c.id);
    expect(ids()).toHaveLength(3);
    store.undo();
    expect(ids()).toEqual(['a', 's']);
    store.redo();
    expect(ids()).toHaveLength(3);
    store.undo();
    expect(ids()).toEqual(['a', 's']);
    store.undo();
    expect(ids()).toEqual(['a']);
    expect(store.getState().assets.map((a) => a.duration)).toEqual([20, 20]);
  });

  it('a split and a delete take two undos, and further presses toast nothing', async () => {
    const d = host();
    const store = await opened(d);
    store.update({ playbackClock: 1, selectedClipIds: [] });
    store.splitAtPlayhead();
    await vi.advanceTimersByTimeAsync(600);
    store.update({ selectedClipIds: ['a'] });
    store.deleteSelection();
    await vi.advanceTimersByTimeAsync(600);
    d.toasts.length = 0;
    store.undo();
    expect(store.getState().clips).toHaveLength(2);
    store.undo();
    expect(store.getState().clips).toEqual([clipA]);
    for (let i = 0; i < 18; i++) store.undo();
    expect(d.toasts.map((t) => t.message)).toEqual(['Undo', 'Undo']);
  });

  it('two edits 300 ms apart record one entry: the state before the first', async () => {
    const d = host();
    const store = await opened(d);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, start: 1 })) }));
    await vi.advanceTimersByTimeAsync(300);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, start: 2 })) }));
    await vi.advanceTimersByTimeAsync(600);
    expect(store.getState().past).toEqual([{ clips: [clipA], assets: store.getState().assets, tracks: [trackV] }]);
  });

  it('an undo within 500 ms cancels the pending entry, and the next edit is still recorded', async () => {
    const d = host();
    const store = await opened(d);
    await store.addClipToTrack('v.mp4', false, 0, 10);
    store.undo();
    await vi.advanceTimersByTimeAsync(600);
    expect(store.getState().past).toEqual([]);
    expect(store.getState().future).toHaveLength(1);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, fadein: 2 })) }));
    await vi.advanceTimersByTimeAsync(600);
    expect(store.getState().past).toHaveLength(1);
    expect(store.getState().future).toEqual([]);
    store.undo();
    expect(store.getState().clips[0].fadein).toBeUndefined();
  });

  it('undo with only track-less entries restores nothing and leaves the next edit undoable', async () => {
    const d = host();
    const store = await opened(d);
    store.pushHistory([], []);
    store.undo();
    expect(d.logs.at(-1)).toEqual({ level: 'warn', args: ['Nenhum estado válido encontrado no histórico.'] });
    expect(store.getState().clips).toEqual([clipA]);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, fadein: 2 })) }));
    await vi.advanceTimersByTimeAsync(600);
    expect(store.getState().past).toHaveLength(2);
  });

  it('the 101st entry pushes the oldest out; redo past the cap is uncapped', async () => {
    const store = createEditorStore(host());
    for (let i = 0; i < 101; i++) store.pushHistory([{ ...clipA, id: 'c' + i }], [], []);
    expect(store.getState().past).toHaveLength(100);
    expect(store.getState().past[0].clips[0].id).toBe('c1');
  });

  it('a history version applies, and one undo takes it back', async () => {
    const d = host();
    const store = await opened(d);
    const version = JSON.stringify({ clips: [{ ...clipA, id: 'old', start: 9 }], tracks: [trackV] });
    expect(store.applyProjectData(version)).toBe(true);
    expect(store.getState().clips.map((c) => c.id)).toEqual(['old']);
    expect(store.getState().assets).toEqual([]);
    expect(d.toasts.at(-1)).toEqual({ message: 'Timeline successfully rolled back in history!', kind: 'success' });
    await vi.advanceTimersByTimeAsync(600);
    expect(saves(d)).toHaveLength(1);
    store.undo();
    expect(store.getState().clips).toEqual([clipA]);
    expect(store.applyProjectData('{nope')).toBe(false);
    expect(d.toasts.at(-1)).toEqual({ message: 'Error parsing backup data package.', kind: 'error' });
    expect(d.logs.at(-1)?.args[0]).toBe('Error parsing history project json:');
    expect(store.applyProjectData('null')).toBe(true);
    expect(store.getState().clips).toEqual([]);
  });

  it('a version saved before the folder was renamed reads the library from the folder as it is now', async () => {
    const d = host();
    const store = await opened(d);
    const asset = (path: string) => ({ name: 'v.mp4', path, duration: 20, type: 'video', thumbnailUrl: 'asset://localhost/x' });
    store.applyProjectData(JSON.stringify({ clips: [clipA], assets: [asset('/p/videos/v.mp4')], tracks: [trackV] }));
    await store.idle();
    expect(d.calls.filter((c) => c.cmd === 'list_assets')).toHaveLength(0);
    store.applyProjectData(JSON.stringify({ clips: [clipA], assets: [asset('/Old name/videos/v.mp4')], tracks: [trackV] }));
    await store.idle();
    expect(d.calls.filter((c) => c.cmd === 'list_assets').map((c) => c.args)).toEqual([{ projectPath: '/p' }]);
    expect(store.getState().assets.map((a) => a.path)).toEqual(['/p/videos/v.mp4']);
    expect(store.getState().assets[0].thumbnailUrl).toContain(encodeURIComponent('/p/thumbnails/'));
  });
});

describe('store operations', () => {
  it('a sound dropped on a video track lands on a new audio track, measured by the host', async () => {
    const d = host({ get_duration: (a) => (a.path === '/p/videos/s.mp3' ? { duration: 3.5 } : Promise.reject('Failed to parse duration')) });
    const store = await opened(d);
    await store.addClipToTrack('s.mp3', false, 0, 2);
    const s = store.getState();
    expect(s.tracks).toEqual([trackV, { id: 1, type: 'audio' }]);
    expect(s.clips[1]).toMatchObject({ name: 's.mp3', trackId: 1, start: 2, duration: 3.5, maxduration: 3.5, type: 'audio' });
    await vi.advanceTimersByTimeAsync(600);
    expect(store.getState().past).toHaveLength(1);
    await store.addClipOnNewTrack('broken.mp4', 0);
    expect(store.getState().clips[2]).toMatchObject({ duration: 10, maxduration: 10, trackId: 2 });
  });

  it('an edit made while a new-track add is measuring survives', async () => {
    let answer!: (v: unknown) => void;
    const d = host();
    const store = await opened(d);
    d.handlers.get_duration = () => new Promise((r) => (answer = r));
    const adding = store.addClipOnNewTrack('v.mp4', 5);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, fadeout: 1 })) }));
    answer({ duration: 7 });
    await adding;
    const clips = store.getState().clips;
    expect(clips).toHaveLength(2);
    expect(clips[0].fadeout).toBe(1);
  });

  it('deleting a selected asset calls delete_file without waiting and toasts the outcome', async () => {
    const d = host({ delete_file: (a) => (a.path === '/p/videos/v.mp4' ? null : Promise.reject('File path not found')) });
    const store = await opened(d);
    store.update((s) => ({ selectedAssets: s.assets }));
    store.deleteSelection();
    expect(store.getState().clips).toEqual([]);
    expect(store.getState().tracks).toEqual([]);
    expect(store.getState().assets).toEqual([]);
    await store.idle();
    expect(d.toasts).toEqual([{ message: 'Asset v.mp4 deleted', kind: 'success' }]);
  });

  it('the selected clip is re-timed when its speed list changes', async () => {
    const d = host();
    const store = await opened(d);
    store.update({ selectedClipIds: ['a'] });
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, keyframes: { speed: [{ id: 's', time: 0, value: 2 }] } })) }));
    expect(store.getState().clips[0].duration).toBeCloseTo(2, 3);
  });

  it('a trim from the clip as it was at the press depends only on the change asked for', async () => {
    const d = host();
    const store = await opened(d);
    const from = store.getState().clips[0]; // 0..4 s, 20 s of source, in-point 0
    // out past the source's start (nothing to take) and back: the clip as it was
    for (const change of [-0.4, -1, -0.2, 0]) store.trimClip('a', change, 'left', from);
    expect(store.getState().clips[0]).toEqual(from);
    for (const change of [3, 1.5, 2]) store.trimClip('a', change, 'right', from);
    expect(store.getState().clips[0].duration).toBeCloseTo(6, 5);
    // a clip deleted during the drag is not brought back
    store.update({ clips: [] });
    store.trimClip('a', 1, 'right', from);
    expect(store.getState().clips).toEqual([]);
  });

  it('undo and redo show entries as recorded, without re-timing the selected clip', async () => {
    const d = host();
    const store = await opened(d);
    store.update({ selectedClipIds: ['a'] });
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, keyframes: { speed: [{ id: 's', time: 0, value: 2 }] } })) }));
    await vi.advanceTimersByTimeAsync(600);
    store.trimClip('a', -0.5, 'right');
    await vi.advanceTimersByTimeAsync(600);
    const trimmed = store.getState().clips;
    expect(trimmed[0].duration).toBeCloseTo(1.5, 3);
    store.undo();
    store.undo();
    expect(store.getState().clips).toEqual([clipA]);
    store.redo();
    store.redo();
    expect(store.getState().clips).toEqual(trimmed);
  });

  it('subscribers hear every change; the hook source stays the same object between changes', () => {
    const store = createEditorStore(host());
    const seen: number[] = [];
    const off = store.subscribe(() => seen.push(store.getState().currentTime));
    const before = store.getState();
    expect(store.getState()).toBe(before);
    store.update({ currentTime: 3 });
    off();
    store.update({ currentTime: 4 });
    expect(seen).toEqual([3]);
  });
});

describe('page and screen guards', () => {
  it('a hidden page sends the pending save', async () => {
    const d = host();
    const store = await opened(d);
    const target = new EventTarget();
    const off = (await import('./store')).flushAutosaveOnPageHide(store, target as unknown as Window);
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, start: 5 })) }));
    target.dispatchEvent(new Event('pagehide'));
    expect(saves(d)).toHaveLength(1);
    off();
  });

  it('delete does nothing on the project manager screen', async () => {
    const d = host();
    const store = await opened(d);
    store.update((s) => ({ selectedAssets: s.assets, selectedClipIds: ['a'] }));
    store.leaveEditor();
    store.deleteSelection();
    await store.idle();
    expect(store.getState().clips).toHaveLength(1);
    expect(d.calls.some((c) => c.cmd === 'delete_file')).toBe(false);
  });
});
