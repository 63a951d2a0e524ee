import { describe, expect, it } from 'vitest';
import type { HostInvoke } from '../../host';
import type { Patch } from '../editing';
import { createOpening, damagedConfigMessage, olderVersionMessage } from './opening';

const config = { name: 'Trip', width: 1280, height: 720, fps: 30, backgroundColor: '#000000', sampleRate: 48000 };
const version = (id: string) => JSON.stringify({ projectName: 'Trip', assets: [], clips: [{ id }], tracks: [{ id: 0, type: 'video' }], lastModified: 1 });
const BAD_UTF8 = 'stream did not contain valid UTF-8';

/** A project folder: snapshot names to their text, or to an Error the host answers when read. */
function harness(files: Record<string, string | Error>, over: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const toasts: string[] = [];
  const patches: Patch[] = [];
  let newest = 0;
  const names = Object.keys(files).sort();
  const read = (name: string) => {
    const f = files[name];
    if (f === undefined) throw new Error('No such file or directory (os error 2)');
    if (f instanceof Error) throw f.message;
    return f;
  };
  const handlers: Record<string, (a: Record<string, unknown>) => unknown> = {
    load_project_config: () => config,
    load_latest_project: () => {
      const latest = names.filter((n) => /^[^.].*\.project$/.test(n)).at(-1);
      if (!latest) throw 'No project file found';
      return read(latest);
    },
    list_project_files: () => names.filter((n) => n.endsWith('.project')),
    read_specific_file: (a) => read(String(a.fileName)),
    ...over,
  };
  const opening = createOpening({
    invoke: (async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      return await handlers[cmd](args);
    }) as HostInvoke,
    notify: (m) => void toasts.push(m),
    console: { log: () => {}, error: () => {} },
    apply: (p) => void patches.push(p),
    openedNewest: () => void newest++,
    beforeOpen: () => {},
    loadFonts: async () => {},
    loadAssets: async () => void calls.push({ cmd: 'loadAssets', args: {} }),
  });
  const opened = () => patches.find((p) => p.projectLoaded === true);
  return { opening, calls, toasts, patches, opened, newest: () => newest };
}

describe('opening a project', () => {
  it.each([
    { title: 'garbled bytes', newest: new Error(BAD_UTF8) },
    { title: 'a truncated text', newest: '{"projectName":"Trip","clips":[{"id":"n' },
    { title: 'an empty file', newest: '' },
    { title: 'a text that is no project', newest: '[1,2]' },
  ])('a newest snapshot of $title opens the newest older one that reads, and says so', async ({ newest }) => {
    const h = harness({
      'main1700000000000.project': version('oldest'),
      'main1700000001000.project': version('older'),
      'main1700000002000.project': '{"clips":',
      'main1700000003000.project': newest,
      // not snapshots to the host's latest: never opened in place of one
      '.project': version('dot'),
    });
    await h.opening.open('/p');
    expect(h.opened()?.clips).toEqual([{ id: 'older' }]);
    expect(h.opened()?.autosaveBlocked).toBe(false);
    expect(h.toasts).toEqual([olderVersionMessage('main1700000003000.project', 'main1700000001000.project')]);
    expect(h.toasts[0]).toContain('main1700000003000.project');
    // saved again on open, so the next open finds a newest version that reads
    expect(h.newest()).toBe(0);
    // The damaged files are only read.
    expect(new Set(h.calls.map((c) => c.cmd))).toEqual(new Set(['load_project_config', 'load_latest_project', 'list_project_files', 'read_specific_file', 'loadAssets']));
  });

  it('no version that reads: an empty timeline that is not saved, and the error said', async () => {
    const h = harness({ 'main1.project': '', 'main2.project': new Error(BAD_UTF8) });
    await h.opening.open('/p');
    expect(h.opened()).toMatchObject({ clips: [], autosaveBlocked: true, editorShown: true });
    expect(h.toasts).toEqual(['Error reading project snapshot: ' + BAD_UTF8]);
  });

  it.each<{ title: string; files: Record<string, string>; clips: unknown[]; newest: number }>([
    { title: 'no snapshot yet', files: {}, clips: [], newest: 0 },
    { title: 'a snapshot of null', files: { 'main1.project': 'null' }, clips: [], newest: 0 },
    { title: 'a whole snapshot', files: { 'main1.project': version('a') }, clips: [{ id: 'a' }], newest: 1 },
  ])('$title opens without a word', async ({ files, clips, newest }) => {
    const h = harness(files);
    await h.opening.open('/p');
    expect(h.opened()).toMatchObject({ clips, autosaveBlocked: false, projectName: 'Trip' });
    expect(h.toasts).toEqual([]);
    expect(h.calls.some((c) => c.cmd === 'list_project_files')).toBe(false);
    expect(h.newest()).toBe(newest);
  });

  it.each([
    { title: 'a damaged file', fail: () => Promise.reject('expected value at line 1 column 1') },
    { title: 'a missing file', fail: () => Promise.reject('No such file or directory (os error 2)') },
    { title: 'an answer that is no record', fail: () => null },
  ])('a configuration that cannot be read ($title) opens nothing and names the file', async ({ fail }) => {
    const h = harness({ 'main1.project': version('a') }, { load_project_config: fail });
    await h.opening.open('/p');
    expect(h.opened()).toBeUndefined();
    expect(h.patches.at(-1)).toEqual({ editorShown: false });
    expect(h.toasts).toHaveLength(1);
    expect(h.toasts[0]).toContain('/p/projectConfig.json');
    expect(h.toasts[0]).toMatch(/^The project's configuration \/p\/projectConfig.json cannot be read \(.+\): the project was not opened$/);
    expect(h.calls.map((c) => c.cmd)).toEqual(['load_project_config']);
    expect(damagedConfigMessage('/p', 'x')).toBe(h.toasts[0].replace(/\(.+\)/, '(x)'));
  });

  it('an open overtaken by a newer one stops at its next step', async () => {
    let release!: () => void;
    const h = harness(
      { 'main1.project': version('a') },
      { load_project_config: (a) => (a.path === '/slow' ? new Promise((r) => (release = () => r(config))) : config) },
    );
    const slow = h.opening.open('/slow');
    await h.opening.open('/p');
    release();
    await slow;
    expect(h.patches.filter((p) => p.projectLoaded === true)).toHaveLength(1);
    expect(h.calls.filter((c) => c.cmd === 'load_latest_project').map((c) => c.args)).toEqual([{ projectPath: '/p' }]);
  });
});
