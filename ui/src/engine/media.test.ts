import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Asset, Clip } from './types';
import { createEditorStore } from './store';
import type { EditorStore } from './store';
import { deferred, fakeDeps } from './test-support/fakeDeps';
import type { FakeDeps, Handler } from './test-support/fakeDeps';
import { LAST_IMPORT_FOLDER_KEY, endPictureTime, fileNameOf, folderOf, sourceLengthOf } from './media';

const url = (p: string) => 'asset://localhost/' + encodeURIComponent(p);

function host(over: Record<string, Handler> = {}) {
  return fakeDeps({
    import_asset: () => null,
    list_assets: () => [],
    get_duration: (a) => (String(a.path).endsWith('.png') ? Promise.reject('no') : { duration: String(a.path).includes('short') ? 1.5 : 12 }),
    extract_audio: () => 'ok',
    get_asset_dimensions: (a) => (String(a.path).match(/\.(mp3|wav)$/) ? Promise.reject('Não foi possível determinar as dimensões do vídeo') : { x: 640, y: 480 }),
    generate_thumbnail: (a) => `/p/thumbnails/${a.fileName}-${a.timeSeconds}.png`,
    save_project_data: () => null,
    ...over,
  });
}

function storeAt(d: FakeDeps, assets: Asset[] = []): EditorStore {
  return createEditorStore(d, { currentProjectPath: '/p', projectLoaded: true, editorShown: true, assets });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('names and folders', () => {
  it.each([
    ['D:\\media\\clip.mp4', 'clip.mp4', 'D:\\media'],
    ['/home/u/a b/song.MP3', 'song.MP3', '/home/u/a b'],
    ['mixed/dir\\x.png', 'x.png', 'mixed/dir'],
    ['/trailing/', 'File', '/trailing'],
    ['bare.mp4', 'bare.mp4', 'bare.mp4'],
  ])('%s → %s in %s', (path, name, folder) => {
    expect(fileNameOf(path)).toBe(name);
    expect(folderOf(path)).toBe(folder);
  });
});

describe('handleImportFile', () => {
  it('imports the media, skips the rest, remembers the folder and completes in the background', async () => {
    const d = host();
    d.store.set(LAST_IMPORT_FOLDER_KEY, '/old');
    d.dialogAnswer = ['/in/clip.mp4', '/in/notes.txt', '/in/song.MP3', '/in/pic.png'];
    const store = storeAt(d);
    await store.handleImportFile();
    expect(d.dialogOptions).toEqual([
      { multiple: true, defaultPath: '/old', filters: [{ name: 'Media', extensions: ['mp4', 'mkv', 'avi', 'mov', 'mp3', 'wav', 'ogg', 'png', 'jpg', 'jpeg', 'webp'] }] },
    ]);
    expect(d.store.get(LAST_IMPORT_FOLDER_KEY)).toBe('/in');
    expect(d.toasts).toEqual([{ message: '3 asset(s) imported, 1 skipped (invalid type)', kind: 'success' }]);
    expect(d.calls.filter((c) => c.cmd === 'import_asset').map((c) => c.args)).toEqual([
      { projectPath: '/p', filePath: '/in/clip.mp4' },
      { projectPath: '/p', filePath: '/in/song.MP3' },
      { projectPath: '/p', filePath: '/in/pic.png' },
    ]);
    await store.idle();
    expect(store.getState().assets).toEqual([
      { name: 'clip.mp4', path: '/p/videos/clip.mp4', duration: 12, type: 'video', thumbnailUrl: url('/p/thumbnails/clip.mp4-2.png'), dimensions: { x: 640, y: 480 } },
      { name: 'song.MP3', path: '/p/videos/song.MP3', duration: 12, type: 'audio', thumbnailUrl: '' },
      { name: 'pic.png', path: '/p/videos/pic.png', duration: 10, type: 'image', thumbnailUrl: url('/p/videos/pic.png'), dimensions: { x: 640, y: 480 } },
    ]);
    expect(d.calls.some((c) => c.cmd === 'get_duration' && c.args.path === '/p/videos/pic.png')).toBe(false);
    expect(d.calls.find((c) => c.cmd === 'extract_audio')!.args).toEqual({ projectPath: '/p', fileName: 'clip.mp4' });
  });

  it.each([
    { title: 'only a text file', answer: ['/in/notes.txt'], toasts: [{ message: 'No valid media files selected', kind: 'error' }], imported: 0 },
    { title: 'cancelled', answer: null, toasts: [], imported: 0 },
    { title: 'an empty list', answer: [], toasts: [], imported: 0 },
    { title: 'one path as text', answer: 'D:\\media\\clip.mp4', toasts: [{ message: '1 asset(s) imported', kind: 'success' }], imported: 1 },
  ])('$title', async ({ answer, toasts, imported }) => {
    const d = host();
    d.dialogAnswer = answer;
    const store = storeAt(d);
    await store.handleImportFile();
    expect(d.toasts).toEqual(toasts);
    expect(d.calls.filter((c) => c.cmd === 'import_asset')).toHaveLength(imported);
    expect(d.dialogOptions[0]).not.toHaveProperty('defaultPath');
    if (typeof answer === 'string') {
      expect(d.store.get(LAST_IMPORT_FOLDER_KEY)).toBe('D:\\media');
      expect(store.getState().assets[0]).toMatchObject({ name: 'clip.mp4', path: '/p/videos/clip.mp4' });
    }
  });

  it('a failed copy stops the import; its entry goes, earlier ones stay', async () => {
    const d = host({ import_asset: (a) => (String(a.filePath).includes('bad') ? Promise.reject('No such file or directory (os error 2)') : null) });
    d.dialogAnswer = ['/in/a.mp4', '/in/bad.mp4', '/in/c.mp4'];
    const store = storeAt(d);
    await store.handleImportFile();
    await store.idle();
    expect(d.toasts).toEqual([{ message: 'Error selecting or reading file', kind: 'error' }]);
    expect(store.getState().assets.map((a) => a.name)).toEqual(['a.mp4']);
    expect(store.getState().assets[0].duration).toBe(12);
    expect(d.calls.filter((c) => c.cmd === 'import_asset')).toHaveLength(2);
  });

  it('a name already in the library keeps its entry and is refreshed', async () => {
    const d = host();
    const old: Asset = { name: 'clip.mp4', path: '/p/videos/clip.mp4', duration: 3, type: 'video', thumbnailUrl: 'x', dimensions: { x: 1, y: 1 } };
    d.dialogAnswer = ['/in/clip.mp4'];
    const store = storeAt(d, [old]);
    await store.handleImportFile();
    expect(store.getState().assets).toEqual([old]);
    await store.idle();
    expect(store.getState().assets[0]).toMatchObject({ duration: 12, dimensions: { x: 640, y: 480 } });
  });

  it('measurements that fail leave 10 s, no size and no thumbnail', async () => {
    const d = host({ get_duration: () => Promise.reject('Failed to parse duration'), get_asset_dimensions: () => Promise.reject('x'), generate_thumbnail: () => Promise.reject('ffmpeg died') });
    d.dialogAnswer = ['/in/clip.mp4'];
    const store = storeAt(d);
    await store.handleImportFile();
    await store.idle();
    expect(store.getState().assets).toEqual([{ name: 'clip.mp4', path: '/p/videos/clip.mp4', duration: 10, type: 'video', thumbnailUrl: '' }]);
    expect(d.logs.some((l) => l.args[0] === 'Thumbnail generation failed:')).toBe(true);
  });

  it('an edit that lands while the copy and the measuring are pending survives, and so does the import', async () => {
    const copy = deferred();
    const measure = deferred<{ duration: number }>();
    const d = host({ import_asset: () => copy.promise, get_duration: () => measure.promise });
    d.dialogAnswer = ['/in/new.mp4'];
    const existing: Asset = { name: 'old.mp4', path: '/p/videos/old.mp4', duration: 5, type: 'video', thumbnailUrl: '' };
    const store = storeAt(d, [existing]);
    store.update({ tracks: [{ id: 0, type: 'video' }] });
    const importing = store.handleImportFile();
    await vi.advanceTimersByTimeAsync(0);
    // The user adds a clip and renames nothing else while the copy runs.
    await store.addClipToTrack('old.mp4', false, 0, 0);
    copy.resolve(null);
    await importing;
    store.update((s) => ({ clips: s.clips.map((c) => ({ ...c, fadein: 1 })), assets: s.assets.filter((a) => a.name !== 'old.mp4') }));
    measure.resolve({ duration: 33 });
    await store.idle();
    const s = store.getState();
    expect(s.clips).toHaveLength(1);
    expect(s.clips[0]).toMatchObject({ name: 'old.mp4', fadein: 1 });
    expect(s.assets.map((a) => [a.name, a.duration])).toEqual([['new.mp4', 33]]);
  });
});

describe('loadAssets and thumbnailFor', () => {
  it('rebuilds the list in the answered order and measures everything again', async () => {
    const d = host({ list_assets: () => ['b.wav', 'readme', 'short.mp4', 'p.webp'] });
    const stale: Asset = { name: 'gone.mp4', path: '/p/videos/gone.mp4', duration: 99, type: 'video', thumbnailUrl: 'x' };
    const store = storeAt(d, [stale]);
    d.handlers.get_duration = (a) => (a.path === '/p/videos/readme' ? Promise.reject('Failed to parse duration') : { duration: String(a.path).includes('short') ? 1.5 : 12 });
    await store.loadAssets();
    await store.idle();
    expect(store.getState().assets).toEqual([
      { name: 'b.wav', path: '/p/videos/b.wav', duration: 12, type: 'audio', thumbnailUrl: '' },
      { name: 'readme', path: '/p/videos/readme', duration: 10, type: 'video', thumbnailUrl: url('/p/thumbnails/readme-2.png'), dimensions: { x: 640, y: 480 } },
      { name: 'short.mp4', path: '/p/videos/short.mp4', duration: 1.5, type: 'video', thumbnailUrl: url('/p/thumbnails/short.mp4-0.png'), dimensions: { x: 640, y: 480 } },
      { name: 'p.webp', path: '/p/videos/p.webp', duration: 10, type: 'image', thumbnailUrl: url('/p/videos/p.webp'), dimensions: { x: 640, y: 480 } },
    ]);
    expect(d.logs.find((l) => l.args[0] === 'Could not read meta for readme')?.level).toBe('warn');
  });

  it('a failed listing keeps the list; no project does nothing', async () => {
    const d = host({ list_assets: () => Promise.reject('No such file or directory (os error 2)') });
    const a: Asset = { name: 'x.mp4', path: '/p/videos/x.mp4', duration: 4, type: 'video', thumbnailUrl: '' };
    const store = storeAt(d, [a]);
    await store.loadAssets();
    expect(store.getState().assets).toEqual([a]);
    expect(d.logs.at(-1)?.args[0]).toBe('Failed to load assets:');
    const none = createEditorStore(d);
    d.calls.length = 0;
    await none.loadAssets();
    expect(d.calls).toEqual([]);
  });

  it.each([
    { title: 'a sound gives none without a call', args: ['/p', 'a.mp3', 2, 'audio'] as const, want: null, calls: 0 },
    { title: 'a picture gives its own URL', args: ['/p', 'p.png', 2, 'image', null, '/x/p.png'] as const, want: url('/x/p.png'), calls: 0 },
    { title: 'a video at 2', args: ['/p', 'v.mp4', 2, 'video', 5] as const, want: url('/p/thumbnails/v.mp4-2.png'), calls: 1 },
    { title: 'past the end asks 0', args: ['/p', 'v.mp4', 2, 'video', 2] as const, want: url('/p/thumbnails/v.mp4-0.png'), calls: 1 },
    { title: 'unknown kind gives none', args: ['/p', 'nothing', 2] as const, want: null, calls: 0 },
  ])('thumbnailFor: $title', async ({ args, want, calls }) => {
    const d = host();
    const store = storeAt(d);
    expect(await store.thumbnailFor(...(args as unknown as [string, string, number]))).toBe(want);
    expect(d.calls).toHaveLength(calls);
  });

  it('thumbnailFor takes missing arguments from the asset and logs a failure', async () => {
    const d = host({ generate_thumbnail: () => Promise.reject('boom') });
    const store = storeAt(d, [{ name: 'v.mp4', path: '/p/videos/v.mp4', duration: 1, type: 'video', thumbnailUrl: '' }]);
    expect(await store.thumbnailFor('/p', 'v.mp4', 2)).toBeNull();
    expect(d.calls[0].args).toEqual({ projectPath: '/p', fileName: 'v.mp4', timeSeconds: 0 });
    expect(d.logs[0].args[0]).toBe('Error generating thumbnail:');
  });
});

describe('the picture at a clip\'s end', () => {
  const clip = (over: Partial<Clip>): Clip => ({
    id: 'c', name: 'v.mp4', start: 3, duration: 30, originalduration: 30, color: 'bg-blue-600', trackId: 0, maxduration: 30, beginmoment: 0, ...over,
  });
  const speed = (...points: [number, number][]) => ({ speed: points.map(([time, value], i) => ({ id: 'k' + i, time, value })) });
  // A 30 fps source of 30 s: frame 899 is the last, at 29.967 s.
  it.each([
    { title: 'the whole source: its last frame, not frame 0', clip: clip({}), want: 29.999 },
    { title: 'at speed 2 over 15 s: the source\'s end, not its middle', clip: clip({ duration: 15, keyframes: speed([0, 2]) }), want: 29.999 },
    { title: 'trimmed: the frame before the cut', clip: clip({ duration: 10 }), want: 9.999 },
    { title: 'from an in-point', clip: clip({ beginmoment: 5, duration: 10 }), want: 14.999 },
    { title: 'from an in-point at speed 0.5', clip: clip({ beginmoment: 4, duration: 20, keyframes: speed([0, 0.5]) }), want: 13.999 },
    { title: 'a speed curve: the area under it', clip: clip({ duration: 10, keyframes: speed([0, 1], [10, 3]) }), want: 19.999 },
    { title: 'a length past the source stays inside it', clip: clip({ duration: 12, keyframes: speed([0, 3]) }), want: 29.999 },
    { title: 'a clip shorter than the margin: its in-point', clip: clip({ beginmoment: 2, duration: 0.0005 }), want: 2 },
  ])('$title', ({ clip, want }) => {
    expect(endPictureTime(clip, sourceLengthOf(clip))).toBeCloseTo(want, 6);
  });

  it('the source length is the clip\'s own record, else the asset\'s measure', () => {
    expect(sourceLengthOf(clip({ maxduration: 30 }), { duration: 10 })).toBe(30);
    expect(sourceLengthOf(clip({ maxduration: 0 }), { duration: 12 })).toBe(12);
    expect(sourceLengthOf(clip({ maxduration: NaN }), null)).toBeNull();
    expect(endPictureTime(clip({ duration: 40 }), null)).toBeCloseTo(39.999, 6);
  });
});
