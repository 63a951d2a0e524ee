// Damaged project files in the real window with the real host: a project whose newest
// snapshots are damaged (garbled bytes, a cut-off text) opens the newest one that reads and says
// so; a project whose configuration is damaged is not opened at all. No damaged file is ever
// changed or removed, and nothing is saved over a project that was not opened.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { tempDir } from './lib.mjs';
import { endFreshMachine, freshMachine, roadSteps, sleep, waitFor } from './road-lib.mjs';

const SIZE = { width: 1280, height: 800 };
const SNAPS = 'Damaged Snapshot';
const CONFIG = 'Damaged Config';

let display, driver, session, road;
let base, answersFile, workspaceDir;
let kept = false;

const projectPath = (name) => join(workspaceDir, name);
const snapshotNames = (dir) => readdirSync(dir).filter((n) => /^main\d+\.project$/.test(n)).sort();
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const step = roadSteps({
  prefix: 'damaged',
  get answersFile() { return answersFile; },
  current: () => ({ session, road }),
  onFailure: () => { kept = true; },
});

const textClip = (id) => ({
  id, name: 'Text', start: 0, duration: 5, originalduration: 5, beginmoment: 0, color: 'bg-blue-600', trackId: 0,
  maxduration: 300, dimensions: null, scale: 1, type: 'text', font: 'Arial', font_size: 14,
  font_shine: { size: 0, intensity: 0, color: null }, font_color: '#ffffff',
});
const snapshotText = (id) => JSON.stringify({ projectName: SNAPS, assets: [], clips: [textClip(id)], tracks: [{ id: 0, type: 'video' }], lastModified: 1 });

// Older to newer: two whole versions, then garbled bytes, then a text cut off mid-record.
const stamps = [1_700_000_000_000, 1_700_000_100_000, 1_700_000_200_000, 1_700_000_300_000];
const damaged = {
  [`main${stamps[2]}.project`]: Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x00, 0xc3, 0x28, 0x80]),
  [`main${stamps[3]}.project`]: Buffer.from(snapshotText('cut').slice(0, 60)),
};
let configBytes; // the damaged configuration as written

before(async () => {
  base = tempDir('trimlark-damaged-');
  for (const d of ['picks/data', 'picks/ws']) mkdirSync(join(base, d), { recursive: true });
  workspaceDir = join(base, 'picks', 'ws', 'project_trimlark');
  answersFile = join(base, 'dialogs.json');
  writeFileSync(answersFile, JSON.stringify([join(base, 'picks', 'data'), join(base, 'picks', 'ws')]));
  let open;
  ({ display, driver, open } = await freshMachine(base, answersFile, SIZE));
  ({ session, road } = await open());
});

after(() => endFreshMachine({ session, driver, display, base, kept }));

describe('opening damaged projects in the real window', () => {
  const MADE = 'set the folders, create two projects and damage their files';

  step(MADE, [], async () => {
    await road.pickFolders(workspaceDir);
    for (const name of [CONFIG, SNAPS]) {
      await road.newProject(name, projectPath(name));
    }
    const snaps = projectPath(SNAPS);
    writeFileSync(join(snaps, `main${stamps[0]}.project`), snapshotText('oldest'));
    writeFileSync(join(snaps, `main${stamps[1]}.project`), snapshotText('kept'));
    for (const [name, bytes] of Object.entries(damaged)) writeFileSync(join(snaps, name), bytes);
    const config = join(projectPath(CONFIG), 'projectConfig.json');
    configBytes = readFileSync(config).subarray(0, 25);
    writeFileSync(config, configBytes);
    writeFileSync(join(projectPath(CONFIG), `main${stamps[0]}.project`), snapshotText('hidden'));
  }, { dialogs: 2 });

  step('a project whose newest snapshots are damaged opens the newest one that reads and says which', [MADE], async () => {
    const dir = projectPath(SNAPS);
    await road.click(`[data-testid=project-card][data-path="${dir}"]`);
    const said = await road.waitToast(new RegExp(`newest version \\(main${stamps[3]}\\.project\\) is damaged: opened the version of .* \\(main${stamps[1]}\\.project\\)`));
    assert.ok(said);
    await road.waitVisible('[data-testid=editor-screen]');
    await waitFor(() => session.execute('return [...document.querySelectorAll("[data-testid=clip]")].map((c) => c.getAttribute("data-clip-id")).join()').then((ids) => ids === 'kept'),
      { timeout: 15000, what: 'the clip of the version that reads' });
    await road.shot('damaged-01-older-version');
    // The opened version is saved as a new, newest snapshot; the damaged ones stay as they were.
    await waitFor(() => snapshotNames(dir).length === 5, { timeout: 15000, what: 'a new snapshot' });
    const newest = snapshotNames(dir).at(-1);
    assert.ok(Number(newest.slice(4, -8)) > stamps[3], `${newest} is the newest`);
    assert.deepEqual(JSON.parse(readFileSync(join(dir, newest), 'utf8')).clips.map((c) => c.id), ['kept']);
    for (const [name, bytes] of Object.entries(damaged)) assert.ok(readFileSync(join(dir, name)).equals(bytes), `${name} untouched`);
    await road.click('[data-testid=back]');
    await road.waitVisible('[data-testid=project-manager]');
  });

  step('a project whose configuration is damaged is not opened: the manager stays and names the file', [MADE], async () => {
    const dir = projectPath(CONFIG);
    if (await road.count('[data-testid=editor-screen]')) await road.click('[data-testid=back]');
    await road.waitVisible('[data-testid=project-manager]');
    const before = readdirSync(dir).sort();
    await road.click(`[data-testid=project-card][data-path="${dir}"]`);
    await road.waitToast(new RegExp(`configuration ${escape(join(dir, 'projectConfig.json'))} cannot be read .*not opened`));
    await road.shot('damaged-02-config');
    await sleep(1500);
    assert.equal(await road.count('[data-testid=editor-screen]'), 0, 'no editor');
    assert.equal(await road.count('[data-testid=project-manager]'), 1, 'the manager stays');
    assert.deepEqual(readdirSync(dir).sort(), before, 'nothing written into the project');
    assert.ok(readFileSync(join(dir, 'projectConfig.json')).equals(configBytes), 'the configuration untouched');
    assert.ok(existsSync(join(dir, `main${stamps[0]}.project`)));
  });
});
