// The project screens in the real window with the real host: renaming the open project in the
// settings dialog (its folder, media paths and thumbnails follow at once), restoring a snapshot
// from the history, and deleting projects from the manager. The steps build on one another and
// run in order on one window; a failed step skips the ones that need it.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { tempDir } from './lib.mjs';
import { dialogLog, endFreshMachine, freshMachine, roadSteps, latestSnapshot, makeMedia, shownPictures, sleep, waitFor } from './road-lib.mjs';

const SIZE = { width: 1280, height: 800 };
const FIRST = 'Alpha Cut';
const RENAMED = 'Beta Cut';
const SCRATCH = 'Scratch';

let display, driver, session, road;
let base, answersFile, media, workspaceDir;
let kept = false; // a failure keeps the temp folders for a look

const projectPath = (name) => join(workspaceDir, name);
const snapshotNames = (dir) => readdirSync(dir).filter((n) => /^main\d+\.project$/.test(n)).sort();
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const step = roadSteps({
  prefix: 'projects',
  get answersFile() { return answersFile; },
  current: () => ({ session, road }),
  onFailure: () => { kept = true; },
});

/** Clicks the index-th visible element matching css whose text matches re. */
async function clickText(css, re) {
  await road.waitVisible(css, { text: re });
  const index = await session.execute(
    `const re = new RegExp(arguments[1], arguments[2]);
     return [...document.querySelectorAll(arguments[0])].findIndex((el) => {
       const r = el.getBoundingClientRect();
       return r.width > 0 && r.height > 0 && re.test(el.innerText || el.textContent || '');
     });`,
    [css, re.source, re.flags],
  );
  await road.click(css, index);
}

/**
 * The pictures shown in the page for a selector: [{src, loaded}]. A clip block shows a small copy
 * of its picture; its data-src names the file the copy was made from.
 */
const pictures = (css) => shownPictures(session, css);

/** Waits until every picture of css lies under `folder` (as an asset URL) and has loaded. */
async function picturesUnder(css, folder, what) {
  const prefix = 'asset://localhost/' + encodeURIComponent(folder + '/');
  let last;
  await waitFor(async () => {
    last = await pictures(css);
    return last.length > 0 && last.every((p) => p.src.startsWith(prefix) && p.loaded);
  }, { timeout: 30000, what: `${what} under ${folder}` }).catch((e) => {
    e.message += ' ' + JSON.stringify(last);
    throw e;
  });
  return last;
}

const clipBoxes = () =>
  session.execute(`return [...document.querySelectorAll('[data-testid=clip]')].map((el) => {
    const b = el.getBoundingClientRect(); const lane = el.closest('[data-drop-target=timeline-track]');
    return { id: el.getAttribute('data-clip-id'), left: b.left, top: b.top, width: b.width, height: b.height,
             laneLeft: lane ? lane.getBoundingClientRect().left : null };
  })`);

/** Waits for the project's newest snapshot to meet `check`, after the autosave's quiet time. */
const snapshotWhere = (dir, check, what) =>
  waitFor(() => { const s = latestSnapshot(dir); return s && check(s.data) && s; }, { timeout: 15000, what });

async function openSettingsTab(tab) {
  await road.click('[data-testid=editor-settings]');
  await road.waitVisible('[data-testid=settings-dialog]');
  await road.click(`[data-testid=tab-${tab}]`);
  await road.waitVisible('[data-testid=settings-crumb]', { text: new RegExp(`trimlark / ${tab}`, 'i') });
}

/** Shows the delete button of a project's card (it appears on hover) and clicks it. */
async function askDelete(path) {
  const css = `[data-testid=project-card][data-path="${path}"]`;
  await road.waitVisible(css);
  const card = await road.rect(css);
  // From outside the card: a pointer that rests where a card has just appeared gives no hover.
  await road.hover({ x: 10, y: 10 });
  await road.hover({ x: card.x + card.width / 2, y: card.y + card.height / 2 });
  await road.click(`${css} [data-testid=delete-project]`);
  await road.waitVisible('[data-testid=delete-dialog]');
}

before(async () => {
  base = tempDir('trimlark-projects-');
  for (const d of ['media', 'picks/data', 'picks/ws']) mkdirSync(join(base, d), { recursive: true });
  media = makeMedia(join(base, 'media'));
  workspaceDir = join(base, 'picks', 'ws', 'project_trimlark');
  answersFile = join(base, 'dialogs.json');
  writeFileSync(answersFile, JSON.stringify([
    join(base, 'picks', 'data'), // settings folder
    join(base, 'picks', 'ws'), // workspace
    [media.video], // Import Media
    'Ok', // the message box of a refused rename
  ]));
  let open;
  ({ display, driver, open } = await freshMachine(base, answersFile, SIZE));
  ({ session, road } = await open());
});

after(() => endFreshMachine({ session, driver, display, base, kept }));

describe('rename, restore and delete projects in the real window', () => {
  const PLACED = 'open the first project, import a video and place it: a snapshot holds the clip';
  const RENAME = 'rename the open project: the folder, the media paths and the library follow at once';
  const DELETE_CLIP = 'delete the clip with the Delete key: a newer snapshot without it';
  const HISTORY = 'the history lists the snapshots newest first; Cancel on the restore question changes nothing';
  let older; // the snapshot with the clip placed, made before the rename: {name, data}

  step('set the folders and create two projects', [], async () => {
    await road.pickFolders(workspaceDir);
    for (const name of [SCRATCH, FIRST]) {
      await road.newProject(name, projectPath(name));
      assert.ok(existsSync(join(projectPath(name), 'projectConfig.json')), `${name} has its configuration`);
    }
  }, { dialogs: 2 });

  step(PLACED, ['set the folders and create two projects'], async () => {
    await road.click(`[data-testid=project-card][data-path="${projectPath(FIRST)}"]`);
    await road.waitVisible('[data-testid=project-title]', { text: /alpha cut/i });
    await road.click('[data-testid=import-media]');
    // Copying and measuring run beside other host work: the card and its file are the proof.
    await road.waitVisible('[data-testid=asset-card]', { text: /testclip\.mp4/i, timeout: 45000 });
    assert.ok(existsSync(join(projectPath(FIRST), 'videos', 'testclip.mp4')));
    await picturesUnder('[data-testid=asset-card] img[data-testid=asset-thumb]', projectPath(FIRST), 'the card\'s thumbnail');
    const card = await road.rect('[data-testid=asset-card]');
    const area = await road.rect('[data-testid=timeline-area]');
    const ruler = await road.rect('[data-testid=ruler]');
    await road.xdrag({ x: card.x + card.width / 2, y: card.y + card.height / 2 },
      { x: ruler.left + 20, y: Math.min(area.bottom - 20, ruler.bottom + 110) });
    await waitFor(async () => (await clipBoxes()).length === 1, { timeout: 30000, what: 'a clip on the timeline' });
    await picturesUnder('[data-testid=clip] [data-testid=thumb-start]', projectPath(FIRST), 'the clip\'s start picture');
    older = await snapshotWhere(projectPath(FIRST), (d) => d.clips?.length === 1 && d.assets?.length === 1, 'a snapshot with the clip');
    assert.equal(older.data.clips[0].name, 'testclip.mp4');
    assert.equal(older.data.projectName, FIRST);
    // The video's sound is extracted in the background; the rename below must find it made.
    await waitFor(() => existsSync(join(projectPath(FIRST), 'extracted_audios', 'testclip.mp3')), { timeout: 30000, what: 'the extracted sound' });
  }, { dialogs: 1 });

  step('a rename onto an existing project is refused with the host\'s text; the folder keeps its name', [PLACED], async () => {
    await openSettingsTab('project');
    await road.type('[data-testid=st-name]', SCRATCH);
    await road.click('[data-testid=settings-apply]');
    await road.waitGone('[data-testid=settings-dialog]');
    await waitFor(() => dialogLog(answersFile).some((l) => l.command === 'message'), { what: 'the message box' });
    const box = dialogLog(answersFile).find((l) => l.command === 'message');
    assert.equal(box.args.message, 'Already exist a project with this name!');
    assert.ok(existsSync(join(projectPath(FIRST), 'videos', 'testclip.mp4')), 'the project stays in its folder');
    assert.deepEqual(readdirSync(projectPath(SCRATCH)).sort(), ['exports', 'projectConfig.json', 'videos'], 'the other project is untouched');
    assert.equal(JSON.parse(readFileSync(join(projectPath(SCRATCH), 'projectConfig.json'), 'utf8')).name, SCRATCH);
    assert.match((await road.texts('[data-testid=project-title]'))[0], /alpha cut/i);
  }, { dialogs: 1 });

  step('a name with a path part is refused in the page: no folder is made or moved', [PLACED], async () => {
    await openSettingsTab('project');
    await road.type('[data-testid=st-name]', '../Escaped');
    await road.click('[data-testid=settings-apply]');
    await road.waitToast(/cannot contain/);
    assert.ok(!existsSync(join(workspaceDir, '..', 'Escaped')), 'nothing outside the workspace');
    assert.ok(existsSync(projectPath(FIRST)));
    await road.click('[data-testid=settings-close]');
    await road.waitGone('[data-testid=settings-dialog]');
  });

  step(RENAME, [PLACED], async () => {
    const oldDir = projectPath(FIRST);
    const newDir = projectPath(RENAMED);
    const before = snapshotNames(oldDir);
    await openSettingsTab('project');
    await road.type('[data-testid=st-name]', RENAMED);
    await road.shot('projects-01-rename');
    await road.click('[data-testid=settings-apply]');
    await road.waitGone('[data-testid=settings-dialog]');
    await road.waitVisible('[data-testid=project-title]', { text: /beta cut/i });
    await waitFor(() => existsSync(newDir) && !existsSync(oldDir), { what: 'the folder renamed' });
    const config = JSON.parse(readFileSync(join(newDir, 'projectConfig.json'), 'utf8'));
    assert.equal(config.name, RENAMED);
    assert.ok(existsSync(join(newDir, 'videos', 'testclip.mp4')), 'the media moved with the folder');
    for (const n of before) assert.ok(existsSync(join(newDir, n)), `snapshot ${n} moved with the folder`);
    // The library's picture and the media server's sound are read from the new folder.
    await picturesUnder('[data-testid=asset-card] img[data-testid=asset-thumb]', newDir, 'the card\'s thumbnail');
    await road.click('[data-testid=asset-card]');
    const key = await session.execute('return window.__TRIMLARK__.mediaKey');
    const sound = 'http://127.0.0.1:1234/' + encodeURIComponent(join(newDir, 'extracted_audios', 'testclip.mp3')) + '?key=' + key;
    await waitFor(() => session.execute('const a = document.querySelector("[data-testid=source-audio]"); return a && a.src === arguments[0]', [sound]), { what: `the source sound at ${sound}` });
    // The media server answers that address with the moved file.
    const served = await fetch(sound);
    assert.equal(served.status, 200);
    assert.ok(Buffer.from(await served.arrayBuffer()).equals(readFileSync(join(newDir, 'extracted_audios', 'testclip.mp3'))), 'the served sound is the file');
    // Autosave writes into the new folder from now on: the rename itself leads to a save.
    await snapshotWhere(newDir, (d) => d.projectName === RENAMED && d.clips?.length === 1, 'a snapshot of the renamed project in its new folder');
    assert.ok(!existsSync(oldDir), 'no save recreated the old folder');
  });

  step('after the rename the clip\'s pictures on the timeline come from the new folder', [RENAME], async () => {
    await picturesUnder('[data-testid=clip] [data-testid=thumb-start]', projectPath(RENAMED), 'the clip\'s start picture');
  });

  step(DELETE_CLIP, [RENAME], async () => {
    const dir = projectPath(RENAMED);
    const [clip] = await clipBoxes();
    await road.click('[data-testid=clip]');
    await road.waitVisible(`[data-testid=clip][data-clip-id="${clip.id}"][data-selected=true]`);
    await road.keys('\uE017'); // Delete
    await road.waitGone('[data-testid=clip]');
    const newer = await snapshotWhere(dir, (d) => d.clips?.length === 0, 'a snapshot without the clip');
    assert.ok(newer.name > older.name, `${newer.name} is newer than ${older.name}`);
    assert.ok(existsSync(join(dir, older.name)), 'the older snapshot stays');
  });

  step(HISTORY, [DELETE_CLIP], async () => {
    const dir = projectPath(RENAMED);
    await openSettingsTab('history');
    await road.waitVisible('[data-testid=history-item]');
    const listed = await session.execute('return [...document.querySelectorAll("[data-testid=history-item]")].map((b) => b.getAttribute("data-name"))');
    assert.deepEqual(listed, [...snapshotNames(dir)].reverse());
    // Each row shows the save time as a date label, not the bare name.
    const label = (await road.texts(`[data-testid=history-item][data-name="${older.name}"] span.font-bold`))[0];
    const at = new Date(Number(older.name.slice(4, -8)));
    assert.ok(label.includes(' - ') && label.includes(String(at.getFullYear())) && !label.includes('main'), `date label: ${label}`);
    await road.shot('projects-02-history');
    await road.click(`[data-testid=history-item][data-name="${older.name}"]`);
    await road.waitVisible('[data-testid=restore-confirm]', { text: new RegExp('Target: ' + escape(older.name)) });
    await road.shot('projects-03-restore-question');
    const count = snapshotNames(dir).length;
    await clickText('[data-testid=restore-confirm] button', /^Cancel$/);
    await road.waitGone('[data-testid=restore-confirm]');
    await road.waitVisible('[data-testid=history-list]');
    await sleep(800);
    assert.equal(await road.count('[data-testid=clip]'), 0);
    assert.equal(snapshotNames(dir).length, count, 'no snapshot written');
  });

  step('restore the older snapshot: the editor shows the clip again and saves that state', [HISTORY], async () => {
    const dir = projectPath(RENAMED);
    await road.click(`[data-testid=history-item][data-name="${older.name}"]`);
    await road.click('[data-testid=restore-confirm-yes]');
    await road.waitToast(/project version restored successfully!/);
    await road.waitGone('[data-testid=settings-dialog]');
    const [clip] = await waitFor(async () => { const c = await clipBoxes(); return c.length === 1 && c; }, { what: 'the restored clip' });
    assert.equal(clip.id, older.data.clips[0].id);
    const pps = Number(await session.execute('const z = document.querySelector("[data-testid=zoom]"); return z ? z.value : 10'));
    assert.ok(Math.abs(clip.left - clip.laneLeft - older.data.clips[0].start * pps) <= 1.5, 'the clip stands where it stood');
    const saved = await snapshotWhere(dir, (d) => d.clips?.length === 1, 'a snapshot of the restored state');
    assert.ok(saved.name > older.name);
    assert.deepEqual(saved.data.clips, older.data.clips);
    await road.shot('projects-04-restored');
  });

  step('a snapshot made before the rename restores with the library\'s pictures from the new folder',
    ['restore the older snapshot: the editor shows the clip again and saves that state'], async () => {
      await picturesUnder('[data-testid=asset-card] img[data-testid=asset-thumb]', projectPath(RENAMED), 'the card\'s thumbnail');
      await picturesUnder('[data-testid=clip] [data-testid=thumb-start]', projectPath(RENAMED), 'the clip\'s start picture');
    });

  step('back in the manager the card reads the new name and shows its thumbnail from the new folder', [RENAME], async () => {
    await road.click('[data-testid=back]');
    await road.waitVisible('[data-testid=project-manager]');
    const names = await road.texts('[data-testid=card-name]');
    assert.deepEqual([...names].sort(), [RENAMED, SCRATCH].map((n) => n.toUpperCase()).sort());
    await picturesUnder(`[data-testid=project-card][data-path="${projectPath(RENAMED)}"] img[alt=Preview]`, join(projectPath(RENAMED), 'thumbnails'), 'the card\'s picture');
  });

  step('delete the project that was open: Cancel keeps it; Delete removes its card and its whole folder',
    ['set the folders and create two projects'], async () => {
      if (await road.count('[data-testid=editor-screen]')) await road.click('[data-testid=back]');
      await road.waitVisible('[data-testid=project-manager]');
      const dir = (await session.execute('return [...document.querySelectorAll("[data-testid=project-card]")].map((c) => c.getAttribute("data-path"))'))
        .find((p) => p !== projectPath(SCRATCH));
      assert.ok(dir, 'the first project\'s card');
      const name = dir.slice(workspaceDir.length + 1);
      await askDelete(dir);
      assert.equal((await road.texts('[data-testid=delete-dialog] p'))[0], `Deleting ${name} is permanent.`);
      await road.shot('projects-05-delete-question');
      await clickText('[data-testid=delete-dialog] button', /^Cancel$/);
      await road.waitGone('[data-testid=delete-dialog]');
      assert.ok(existsSync(join(dir, 'projectConfig.json')));
      assert.equal(await road.count('[data-testid=editor-screen]'), 0, 'the delete button does not open the project');

      await askDelete(dir);
      await road.click('[data-testid=confirm-delete]');
      await road.waitToast(/project deleted/);
      await road.waitGone('[data-testid=delete-dialog]');
      await road.waitGone(`[data-testid=project-card][data-path="${dir}"]`);
      assert.ok(!existsSync(dir), 'the folder is gone, media and snapshots with it');
      assert.deepEqual(readdirSync(workspaceDir), [SCRATCH]);
      assert.deepEqual(await road.texts('[data-testid=card-name]'), [SCRATCH.toUpperCase()]);
      await road.shot('projects-06-after-delete');
      // No late save of the editor brings the folder back.
      await sleep(1500);
      assert.ok(!existsSync(dir), 'nothing wrote into the deleted folder');
    });

  step('a project whose folder went meanwhile cannot be deleted: the question stays with an error',
    ['set the folders and create two projects'], async () => {
      const dir = projectPath(SCRATCH);
      rmSync(dir, { recursive: true, force: true });
      await askDelete(dir);
      await road.click('[data-testid=confirm-delete]');
      await road.waitToast(/error deleting project/);
      await road.waitVisible('[data-testid=delete-dialog]');
      await clickText('[data-testid=delete-dialog] button', /^Cancel$/);
      await road.waitGone('[data-testid=delete-dialog]');
      assert.equal(await road.count(`[data-testid=project-card][data-path="${dir}"]`), 1, 'the card stays until the list is read again');
    });
});
