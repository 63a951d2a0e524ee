// What the editor starts ends with it: the web engine's processes and an export's ffmpeg are
// gone soon after the editor is killed outright (kill -9), even when they are too busy to see
// it, and an export whose page died does not leave its ffmpeg waiting for frames that never come.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { attachedEditor, sleep, startDisplay, tempDir, waitFor, webProcesses } from './lib.mjs';
import { freshHome } from './road-lib.mjs';

const TRIES = 3;
let display, base, frame;

/** Running, and not a zombie waiting to be reaped. */
function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2] !== 'Z';
  } catch {
    return false;
  }
}

/** Every process below `root`, with its name. */
function descendants(root) {
  const rows = spawnSync('ps', ['-e', '-o', 'pid=,ppid=,comm='], { encoding: 'utf8' }).stdout.trim().split('\n');
  const children = new Map();
  for (const row of rows) {
    const [pid, ppid, ...name] = row.trim().split(/\s+/);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push({ pid: Number(pid), name: name.join(' ') });
  }
  const out = [];
  const todo = [String(root)];
  while (todo.length) for (const c of children.get(todo.pop()) ?? []) out.push(c), todo.push(String(c.pid));
  return out;
}

/** An editor of its own, with an export under way: its frame 0 sent, its encoder running. */
async function editorExporting(name) {
  const home = join(base, name);
  mkdirSync(join(home, 'project'), { recursive: true });
  writeFileSync(join(home, 'dialogs.json'), '[]');
  const editor = await attachedEditor(display.env(freshHome(home, join(home, 'dialogs.json'))));
  const session = await editor.session({ timeout: 120000 });
  const project = join(home, 'project');
  assert.deepEqual(await session.invoke('save_export_frame', { projectPath: project, frameIndex: 0, pngBase64: frame }), { ok: true, value: null });
  const encoder = await waitFor(() => descendants(editor.app.proc.pid).find((p) => p.name === 'ffmpeg'), { what: 'the export\'s ffmpeg' });
  return { editor, session, project, encoder };
}

before(async () => {
  base = tempDir('trimlark-ends-');
  execFileSync('ffmpeg', ['-v', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', 'testsrc=size=64x48', '-frames:v', '1', join(base, 'frame.png')]);
  frame = `data:image/png;base64,${readFileSync(join(base, 'frame.png')).toString('base64')}`;
  display = await startDisplay({ size: '1280x800x24' });
});

after(async () => {
  await display?.stop();
  if (base) rmSync(base, { recursive: true, force: true });
});

test('the page\'s process dies during an export: its ffmpeg ends, and the next export runs', async () => {
  const { editor, session: first, encoder, project } = await editorExporting('page');
  try {
    const said = editor.app.stderr().length;
    for (const pid of webProcesses(editor.app.proc.pid)) process.kill(pid, 'SIGKILL');
    await waitFor(() => /loading the page again/.test(editor.app.stderr().slice(said)), { timeout: 120000, what: 'the page to load again' });
    await waitFor(() => !alive(encoder.pid), { timeout: 20000, what: `the encoder ${encoder.pid} to end with its page` });
    // The driver's session went with the page: a new one on the same editor.
    await first.close();
    const session = await editor.session({ timeout: 120000 });
    assert.deepEqual(await session.invoke('save_export_frame', { projectPath: project, frameIndex: 0, pngBase64: frame }), { ok: true, value: null });
    await session.invoke('cancel_export');
    await session.close();
  } finally {
    await editor.stop();
  }
});

test(`the editor killed outright (${TRIES} tries): its web engine's processes and the export's ffmpeg go with it`, async () => {
  const figures = [];
  for (let t = 0; t < TRIES; t++) {
    const { editor, session } = await editorExporting(`kill${t}`);
    const started = descendants(editor.app.proc.pid);
    assert.ok(started.some((p) => p.name.startsWith('WebKitWebProces')), `a web process among ${JSON.stringify(started)}`);
    assert.ok(started.some((p) => p.name.startsWith('WebKitNetworkPr')), `a network process among ${JSON.stringify(started)}`);
    // Held still, as a busy or hung process is: none can notice the editor's end by itself, so
    // only what ends them with the editor can.
    for (const p of started) if (p.name.startsWith('WebKit')) process.kill(p.pid, 'SIGSTOP');
    const killed = Date.now();
    process.kill(editor.app.proc.pid, 'SIGKILL');
    let left = started;
    try {
      await waitFor(() => (left = started.filter((p) => alive(p.pid))).length === 0, { timeout: 10000, interval: 10, what: 'the editor\'s processes to end' });
    } finally {
      for (const p of left) try { process.kill(p.pid, 'SIGKILL'); } catch { /* gone */ }
      figures.push({ ms: Date.now() - killed, left: left.map((p) => p.name) });
      await session.close().catch(() => {});
      await editor.stop();
    }
    await sleep(100);
  }
  console.log(`# [figures] gone after a kill -9: ${figures.map((f) => `${f.ms} ms`).join(', ')}`);
});
