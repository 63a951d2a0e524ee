import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EditorState } from '../types';
import { initialEditorState } from '../types';
import { createAutosave } from './autosave';

const at = (over: Partial<EditorState>): EditorState => ({ ...initialEditorState(), projectLoaded: true, currentProjectPath: '/p', ...over });

function harness(write: () => Promise<unknown> = async () => null) {
  const writes: { path: string; data: ReturnType<typeof JSON.parse>; timestamp: number }[] = [];
  const errors: unknown[][] = [];
  let now = at({ projectName: 'now' });
  const autosave = createAutosave({
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as number),
    now: () => 1000,
    write: (path, data, timestamp) => {
      writes.push({ path, data: JSON.parse(data), timestamp });
      return write();
    },
    logError: (...a) => void errors.push(a),
    current: () => now,
  });
  return { autosave, writes, errors, setNow: (s: EditorState) => (now = s) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('autosave', () => {
  it('a burst of changes is one save of the state that started the last timer, after 500 ms of quiet', async () => {
    const h = harness();
    h.autosave.changed(at({ projectName: 'one' }), true);
    await vi.advanceTimersByTimeAsync(300);
    h.autosave.changed(at({ projectName: 'two' }), true);
    await vi.advanceTimersByTimeAsync(499);
    expect(h.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.writes).toEqual([{ path: '/p', timestamp: 1000, data: { projectName: 'two', assets: [], clips: [], tracks: [], lastModified: 1000 } }]);
  });

  it('after an open, only a state that differs from the snapshot it read is saved, and an undo back to it after a save is saved too', async () => {
    const h = harness();
    const clips = [{ id: 'c1' }] as unknown as EditorState['clips'];
    const opened = at({ projectName: 'P', clips, assets: [{ name: 'a.mp4', path: '/p/videos/a.mp4', duration: 4, type: 'video', thumbnailUrl: '' }] });
    h.autosave.opened(opened);
    // the library read again: equal entries in a new list
    h.autosave.changed({ ...opened, assets: opened.assets.map((a) => ({ ...a })) }, false);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.writes).toEqual([]);
    // the library measured anew: a different duration is saved
    h.autosave.changed({ ...opened, assets: [{ ...opened.assets[0], duration: 5 }] }, false);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.writes.map((w) => w.data.assets[0].duration)).toEqual([5]);
    h.autosave.changed({ ...opened, clips: [] }, true);
    await vi.advanceTimersByTimeAsync(500);
    h.autosave.changed(opened, true);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.writes.map((w) => w.data.clips.length)).toEqual([1, 0, 1]);
    // another project's state, or none opened
    h.autosave.opened(opened);
    h.autosave.changed({ ...opened, currentProjectPath: '/q' }, false);
    await vi.advanceTimersByTimeAsync(500);
    h.autosave.opened(null);
    h.autosave.changed(opened, false);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.writes.map((w) => w.path)).toEqual(['/p', '/p', '/p', '/q', '/p']);
  });

  it('a save that falls due during a load waits for it, then goes as the state is then', async () => {
    const h = harness();
    h.autosave.beginLoad();
    h.autosave.changed(at({ projectName: 'during' }), false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.writes).toEqual([]);
    expect(h.autosave.pending).toBe(true);
    h.setNow(at({ projectName: 'settled' }));
    h.autosave.endLoad();
    await vi.advanceTimersByTimeAsync(500);
    expect(h.writes.map((w) => w.data.projectName)).toEqual(['settled']);
    expect(h.autosave.pending).toBe(false);
  });

  it.each([
    { title: 'no load', load: false, byPerson: false, sent: true },
    { title: 'a load and a person\'s edit', load: true, byPerson: true, sent: true },
    { title: 'a load and only the engine\'s updates', load: true, byPerson: false, sent: false },
  ])('flush with $title: sent $sent', async ({ load, byPerson, sent }) => {
    const h = harness();
    if (load) h.autosave.beginLoad();
    h.autosave.changed(at({ projectName: 'x' }), byPerson);
    h.autosave.flush();
    expect(h.writes.length > 0).toBe(sent);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.writes.length).toBe(sent ? 1 : 0);
  });

  it.each([
    { title: 'no project loaded', s: at({ projectLoaded: false }) },
    { title: 'no project path', s: at({ currentProjectPath: null }) },
    { title: 'a blocked project', s: at({ autosaveBlocked: true }) },
  ])('nothing is written with $title', async ({ s }) => {
    const h = harness();
    h.autosave.changed(s, true);
    await vi.advanceTimersByTimeAsync(600);
    expect(h.writes).toEqual([]);
  });

  it('a refused write is logged and not tried again', async () => {
    const h = harness(() => Promise.reject('disk full'));
    h.autosave.changed(at({}), true);
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.writes).toHaveLength(1);
    expect(h.errors).toEqual([['Auto-save failed:', 'disk full']]);
  });
});
