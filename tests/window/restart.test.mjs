// The page's process dies under the editor (killed here, as a graphics driver fault or the
// kernel would): the host loads the page again and the person lands back in the project they had
// open, with a toast saying the view was restarted, and the work saved before is there. A second
// death right after that lands in the project manager instead of reloading the project forever.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { attachedEditor, startDisplay, tempDir, webProcesses } from './lib.mjs';
import { Road, freshHome, heavyTimeline, latestSnapshot, makeHeavyMedia, roadSteps, seedProject, sleep, waitFor } from './road-lib.mjs';

const RESTARTED = /the view was restarted/i;
const PROJECT = 'Crash Cut';

let display, editor, session, road;
let base, answersFile, projectDir, seeded;
let kept = false;

const step = roadSteps({
  prefix: 'restart',
  get answersFile() { return answersFile; },
  current: () => ({ session, road }),
  onFailure: () => { kept = true; },
});

/** Kills the page's process and waits for the host to have loaded the page again. */
async function killPage() {
  const [victim] = webProcesses(editor.app.proc.pid).filter((p) => p === pagePid);
  assert.ok(victim, `the page's process ${pagePid} among ${webProcesses(editor.app.proc.pid)}`);
  const said = editor.app.stderr().length;
  process.kill(victim, 'SIGKILL');
  await waitFor(() => /the page's process crashed; loading the page again/.test(editor.app.stderr().slice(said)), { timeout: 120000, what: 'the host to load the page again' });
  assert.equal(editor.app.proc.exitCode, null, 'the host is still running');
  // The driver's session went with the page: a new one on the same editor.
  await session.close();
  session = await editor.session({ timeout: 120000 });
  await session.setTimeouts(120000);
  road = new Road(session);
  pagePid = await waitFor(() => webProcesses(editor.app.proc.pid).find((p) => p !== victim), { what: 'the new page process' });
}

/** Waits for the toast, watching closely: it shows for three seconds. */
const toastShown = (re) =>
  waitFor(() => session.execute('return [...document.querySelectorAll("[data-testid=toast]")].map((t) => t.innerText.trim()).find((t) => new RegExp(arguments[0], "i").test(t)) || null', [re.source]),
    { timeout: 30000, interval: 40, what: `a toast ${re}` });

let pagePid;

before(async () => {
  base = tempDir('trimlark-restart-');
  mkdirSync(join(base, 'media'), { recursive: true });
  answersFile = join(base, 'dialogs.json');
  writeFileSync(answersFile, '[]');
  const media = makeHeavyMedia(join(base, 'media'), { seconds: 2, fastSeconds: 2 });
  display = await startDisplay({ size: '1280x800x24' });
  editor = await attachedEditor(display.env(freshHome(base, answersFile)));
  session = await editor.session({ timeout: 120000 });
  await session.setTimeouts(120000);
  road = new Road(session);
  [pagePid] = webProcesses(editor.app.proc.pid);
  const { clips, tracks } = (seeded = heavyTimeline({ stackSeconds: 2, fastSource: 2 }));
  projectDir = await seedProject(session, {
    settingsDir: join(base, 'settings'), workspaceParent: join(base, 'ws'), name: PROJECT,
    config: { width: 1920, height: 1080, fps: 24, backgroundColor: '#000000', sampleRate: 44100 },
    files: [...media.stacked, media.fast], clips, tracks,
  });
  await session.execute('location.reload()');
  await waitFor(async () => (await session.execute('return document.readyState')) === 'complete', { timeout: 120000, what: 'the page to load again' });
});

after(async () => {
  await editor?.stop();
  await display?.stop();
  if (base && !kept) rmSync(base, { recursive: true, force: true });
  else if (base) console.log(`# kept ${base}`);
});

describe('the page\'s process dies under the editor', () => {
  const OPENED = 'open the project and delete a clip: the snapshot holds the deletion';
  const BACK = 'the page\'s process is killed: the host loads the page again, back in the project, with the toast';

  step(OPENED, [], async () => {
    await road.click('[data-testid=project-card]');
    await road.waitVisible('[data-testid=editor-screen]');
    await waitFor(async () => (await road.count('[data-testid=clip]')) === seeded.clips.length, { timeout: 30000, what: 'the clips on the timeline' });
    // Work saved before the death must be there after it: the text clip goes.
    const words = await road.rect('[data-testid=clip][data-clip-id=words]');
    await road.click('[data-testid=clip][data-clip-id=words]');
    await road.keys('\uE017'); // Delete
    await waitFor(() => latestSnapshot(projectDir)?.data.clips?.length === seeded.clips.length - 1, { timeout: 15000, what: `a snapshot without the text clip (block at ${words.x},${words.y})` });
  });

  step(BACK, [OPENED], async () => {
    await killPage();
    assert.match(await toastShown(RESTARTED), RESTARTED);
    await road.waitVisible('[data-testid=editor-screen]');
    await road.waitVisible('[data-testid=project-title]', { text: new RegExp(PROJECT, 'i') });
    const ids = await session.execute('return [...document.querySelectorAll("[data-testid=clip]")].map((c) => c.getAttribute("data-clip-id")).sort()');
    assert.deepEqual(ids, seeded.clips.map((c) => c.id).filter((id) => id !== 'words').sort(), 'the clips as saved, the deleted one gone');
    assert.match(await session.url(), /^trimlark:\/\/localhost\/index\.html$/, 'the marker is gone from the address');
    await road.shot('restart-01-back-in-the-project');
  });

  step('killed again at once: the manager, not the project reopened forever', [BACK], async () => {
    await killPage();
    assert.match(await toastShown(RESTARTED), RESTARTED);
    await road.waitVisible('[data-testid=project-manager]');
    await road.waitVisible('[data-testid=project-card]', { text: new RegExp(PROJECT, 'i') });
    assert.equal(await road.count('[data-testid=editor-screen]'), 0);
    // A plain reload afterwards is no restart.
    await session.execute('location.reload()');
    await sleep(500);
    await waitFor(async () => (await session.execute('return document.readyState')) === 'complete', { what: 'the reload' });
    await road.waitVisible('[data-testid=project-manager]');
    await sleep(1500);
    assert.equal(await session.execute('return [...document.querySelectorAll("[data-testid=toast]")].some((t) => /restarted/i.test(t.innerText))'), false);
  });
});
