import { describe, expect, it, vi } from 'vitest';
import { getInterpolatedValueWithFades } from '../keyframes';
import { clip } from '../test-support/clips';
import { defaultProjectSettings } from '../types';
import { ALREADY_EXPORTING_MESSAGE, createExportController, type ExportControllerDeps } from './controller';
import type { ExportDeps } from './renderExport';

function harness(opts: { project?: string | null; dialog?: string | null; reject?: Record<string, string>; hold?: Promise<unknown> } = {}) {
  const status: string[] = [];
  const progress: number[] = [];
  const notes: [string, string][] = [];
  const calls: string[] = [];
  const listeners = new Set<(p: unknown) => void>();
  let frameGate: Promise<unknown> = Promise.resolve();
  const invoke = vi.fn(async (cmd: string) => {
    if (cmd === 'get_image_data') return 'data:image/png;base64,';
    calls.push(cmd);
    if (cmd === 'save_export_frame') await (opts.hold ?? frameGate);
    if (opts.reject?.[cmd]) throw opts.reject[cmd];
    if (cmd === 'assemble_exported_video') listeners.forEach((l) => l(100));
    return null;
  });
  const engine: Omit<ExportDeps, 'invoke' | 'log'> = {
    loadEngine: () => async () => {},
    decodeImage: async () => ({ width: 1, height: 1 }),
    createSurface: () => ({ renderer: { render() {} }, bind() {}, render() {}, readPixels: () => new Uint8Array(16), release() {} }),
    createEncoder: () => ({ parallelism: 1, encode: async () => 'data:image/png;base64,', buffer: (n) => new Uint8Array(n), dispose() {} }),
    mix: { createContext: () => { throw new Error('no sound expected'); }, fetch: async () => { throw new Error(); }, toUrl: (p) => p },
  };
  const deps: ExportControllerDeps = {
    getProject: () => ({
      currentProjectPath: opts.project === undefined ? '/work/My Film' : opts.project,
      projectConfig: { ...defaultProjectSettings(), fps: 0, width: 2, height: 2 },
      clips: [clip({ name: 'p.png', duration: 0.1 })],
      tracks: [{ id: 0, type: 'video' }],
    }),
    preview: () => ({ sceneRef: { current: null }, cameraRef: { current: null }, groupsRef: { current: new Map() } }),
    setStatus: (s) => status.push(s),
    setProgress: (p) => progress.push(p),
    saveDialog: vi.fn(async () => (opts.dialog === undefined ? '/out/film.mp4' : opts.dialog)),
    invoke: invoke as unknown as ExportControllerDeps['invoke'],
    listen: async (_e, cb) => (listeners.add(cb), () => listeners.delete(cb)),
    notify: (m, k) => notes.push([m, k]),
    log: { log: vi.fn(), warn: vi.fn(), error: vi.fn() },
    interp: getInterpolatedValueWithFades,
    settingsFolder: () => null,
    engine,
  };
  return { deps, status, progress, notes, calls, setFrameGate: (p: Promise<unknown>) => (frameGate = p), c: createExportController(deps) };
}

describe('startExport', () => {
  it('asks where to save, exports at 30 fps when the project says 0, and ends as success', async () => {
    const h = harness();
    await h.c.startExport();
    expect(h.deps.saveDialog).toHaveBeenCalledWith({
      title: 'Export Final Video',
      defaultPath: '_work_my_film.mp4',
      filters: [{ name: 'Video', extensions: ['mp4'] }],
    });
    expect(h.calls).toEqual(['save_export_frame', 'save_export_frame', 'save_export_frame', 'assemble_exported_video']);
    expect(h.status).toEqual(['rendering', 'success']);
    expect(h.progress[0]).toBe(0);
    expect(h.progress.at(-1)).toBe(100);
  });

  it.each([
    ['no project', { project: null }],
    ['a cancelled dialog', { dialog: null }],
  ])('%s goes back to idle without calling the host', async (_, opts) => {
    const h = harness(opts);
    await h.c.startExport();
    expect(h.status).toEqual(['rendering', 'idle']);
    expect(h.calls).toEqual([]);
  });

  it('a failed export is told as a failure, never as success', async () => {
    const h = harness({ reject: { assemble_exported_video: 'FFmpeg (mux final) erro: x' } });
    await h.c.startExport();
    expect(h.status).toEqual(['rendering', 'idle']);
    expect(h.notes).toEqual([['FFmpeg (mux final) erro: x', 'error']]);
  });

  it('runs one export at a time', async () => {
    let release!: () => void;
    const h = harness({ hold: new Promise<void>((r) => (release = r)) });
    const first = h.c.startExport();
    await new Promise((r) => setTimeout(r, 5));
    expect(h.c.gate.busy).toBe(true);
    await h.c.startExport();
    expect(h.notes).toEqual([[ALREADY_EXPORTING_MESSAGE, 'error']]);
    release();
    await first;
    expect(h.c.isBusy()).toBe(false);
    expect(h.c.gate.busy).toBe(false);
  });
});

describe('cancelExport', () => {
  it('stops the page loop, asks the host to cancel, and goes idle at 0', async () => {
    let release!: () => void;
    const h = harness({ hold: new Promise<void>((r) => (release = r)) });
    const run = h.c.startExport();
    await new Promise((r) => setTimeout(r, 5));
    await h.c.cancelExport();
    release();
    await run;
    expect(h.calls.filter((c) => c === 'save_export_frame').length).toBe(1);
    expect(h.calls).toContain('cancel_export');
    expect(h.calls).not.toContain('assemble_exported_video');
    expect(h.status.at(-1)).toBe('idle');
    expect(h.status).not.toContain('success');
    expect(h.progress.at(-1)).toBe(0);
    expect(h.deps.log.log).toHaveBeenCalledWith('Export cancelled by user');
  });

  it('a rejected cancel is logged; the stopped loop still leaves the overlay', async () => {
    const h = harness({ reject: { cancel_export: 'Failed to kill process: x' } });
    await h.c.cancelExport();
    expect(h.deps.log.error).toHaveBeenCalledWith('Failed to cancel export:', 'Failed to kill process: x');
    expect(h.status).toEqual([]);
  });
});
