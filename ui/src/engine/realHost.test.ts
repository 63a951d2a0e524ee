// The engine against the real host commands, through the command driver (skipped when it has
// not been built): open, import, edit, autosave, reopen.
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import { createEditorStore } from './store';
import { fakeDeps } from './test-support/fakeDeps';
import { defaultProjectSettings } from './types';

const candidates = [process.env.TRIMLARK_INVOKE, fileURLToPath(new URL('../../../build/src/main/trimlark-invoke', import.meta.url))];
const driver = candidates.find((p): p is string => !!p && existsSync(p));
const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;

function realInvoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return new Promise((ok, fail) => {
    const child = execFile(driver!, [cmd, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 }, (_err, stdout, stderr) => {
      const lines = (stdout ?? '').trimEnd().split('\n');
      const last = lines[lines.length - 1] ?? '';
      if (last.startsWith('OK ')) ok(JSON.parse(last.slice(3)));
      else if (last.startsWith('ERR ')) fail(last.slice(4));
      else fail(new Error('no answer from the command driver: ' + stderr));
    });
    child.stdin!.end(JSON.stringify(args));
  });
}

const work = mkdtempSync(join(tmpdir(), 'engine-real-host-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

describe.skipIf(!driver || !hasFfmpeg)('with the real host', () => {
  it('opens a new project, imports a video, edits, autosaves and reopens the same timeline', async () => {
    const media = join(work, 'in');
    execFileSync('mkdir', ['-p', media]);
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=3', '-f', 'lavfi', '-i', 'sine=duration=3',
      '-shortest', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', join(media, 'clip.mp4')]);
    const project = (await realInvoke('create_project_setup', { rootPath: work, projectName: 'Real', config: { ...defaultProjectSettings(), name: 'Real' } })) as string;

    const d = fakeDeps();
    d.invoke = realInvoke as typeof d.invoke;
    d.now = Date.now;
    d.dialogAnswer = [join(media, 'clip.mp4')];
    const store = createEditorStore(d);
    await store.openProject(project);
    await store.idle();
    expect(store.getState()).toMatchObject({ projectName: 'Real', projectLoaded: true, clips: [], assets: [] });
    expect(d.toasts).toEqual([]);

    await store.handleImportFile();
    await store.idle();
    const [asset] = store.getState().assets;
    expect(asset).toMatchObject({ name: 'clip.mp4', type: 'video', dimensions: { x: 320, y: 240 } });
    expect(asset.duration).toBeCloseTo(3, 0);
    expect(asset.thumbnailUrl).toContain('thumbnails');

    await store.addClipOnNewTrack('clip.mp4', 1);
    store.update({ playbackClock: 2, selectedClipIds: [] });
    store.splitAtPlayhead();
    expect(store.getState().clips).toHaveLength(2);
    await new Promise((r) => setTimeout(r, 700));
    await store.idle();
    const saved = readdirSync(project).filter((f) => /^main\d{13}\.project$/.test(f));
    expect(saved.length).toBeGreaterThan(0);

    const again = createEditorStore({ ...d, invoke: realInvoke as typeof d.invoke });
    await again.openProject(project);
    await again.idle();
    expect(again.getState().clips).toEqual(store.getState().clips);
    expect(again.getState().tracks).toEqual(store.getState().tracks);
    store.dispose();
    again.dispose();
  }, 60_000);
});
