// The settings dialog's history tab in the real window (Xvfb + WebKitWebDriver) on a project
// with 5,000 and 50,000 snapshots: the time from the tab's click to its rows shown and laid out
// (the host's listing included), against a bare `ls` of the same folder measured in the same
// run (target: the tab open with 50,000 versions within 0.2 s); then a scroll through the list,
// its frame interval against the idle frame interval of the same page.
//   node bench/window/history.mjs [--counts 5000,50000]   (TRIMLARK_EXE picks the editor)
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startDriver, tempDir } from '../../tests/window/lib.mjs';
import { Road } from '../../tests/window/road-lib.mjs';
import { waitFor } from '../../tests/window/lib.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const counts = arg('--counts', '5000,50000').split(',').map(Number);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const base = tempDir('trimlark-history-bench-');
const settingsDir = join(base, 'settings');
const workspace = join(base, 'ws', 'project_trimlark');
mkdirSync(settingsDir, { recursive: true });
writeFileSync(join(settingsDir, 'trimlark_settings.json'), JSON.stringify({ workspace, gpu: null, shortcuts: '' }));

/** A project folder with `n` snapshots one second apart, the newest a minute ago. */
function makeProject(n) {
  const project = join(workspace, `Bench ${n}`);
  for (const d of ['videos', 'exports']) mkdirSync(join(project, d), { recursive: true });
  writeFileSync(join(project, 'projectConfig.json'), JSON.stringify({ name: `Bench ${n}`, width: 1280, height: 720, fps: 30, backgroundColor: '#000000', sampleRate: 48000 }));
  const newest = Date.now() - 60_000;
  const text = JSON.stringify({ projectName: `Bench ${n}`, assets: [], clips: [], tracks: [], lastModified: newest });
  for (let i = 0; i < n; i++) writeFileSync(join(project, `main${newest - i * 1000}.project`), text);
  return project;
}

function bareListing(dir) {
  const times = [];
  for (let i = 0; i < 5; i++) {
    const t0 = process.hrtime.bigint();
    const r = spawnSync('ls', [dir], { maxBuffer: 1 << 28 });
    if (r.status !== 0) throw new Error('ls failed');
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return median(times);
}

const projects = counts.map((n) => ({ n, path: makeProject(n) }));
const display = await startDisplay();
const driver = await startDriver(display.env({ XDG_DATA_HOME: tempDir('trimlark-history-bench-data-') }));
try {
  const session = await driver.session();
  await session.setTimeouts(600000);
  const road = new Road(session);
  await session.execute('localStorage.setItem("trimlark_settings_folder", arguments[0]); location.reload();', [settingsDir]);
  await waitFor(async () => (await session.execute('return document.readyState')) === 'complete', { what: 'the reload' });
  for (const { n, path } of projects) {
    if (await road.count('[data-testid=editor-screen]')) await road.click('[data-testid=back]');
    await road.waitVisible(`[data-testid=project-card][data-path="${path}"]`, { timeout: 60000 });
    await road.click(`[data-testid=project-card][data-path="${path}"]`);
    await road.waitVisible('[data-testid=editor-screen]', { timeout: 60000 });
    await road.click('[data-testid=editor-settings]');
    await road.waitVisible('[data-testid=settings-dialog]');
    const r = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const q = (css) => document.querySelector(css);
      (async () => {
        const opens = [];
        for (let round = 0; round < 5; round++) {
          q('[data-testid=tab-project]').click();
          while (q('[data-testid=history-list]') || q('[data-testid=history-loading]')) await frame();
          await frame();
          const t0 = performance.now();
          q('[data-testid=tab-history]').click();
          while (!q('[data-testid=history-item]')) await new Promise((r) => setTimeout(r, 1));
          // laid out and painted: a layout read, then the next frame
          q('[data-testid=history-list]').getBoundingClientRect();
          await frame();
          opens.push(performance.now() - t0);
        }
        const rows = document.querySelectorAll('[data-testid=history-item]').length;
        // Frames while idle, then while the list scrolls 300 px a frame.
        const intervals = async (step) => {
          const list = q('[data-testid=history-list]');
          const out = [];
          let last = await frame().then(() => performance.now());
          for (let i = 0; i < 90; i++) {
            if (step) list.scrollTop += step;
            await frame();
            const now = performance.now();
            out.push(now - last);
            last = now;
          }
          return out;
        };
        const idle = await intervals(0);
        const scrolled = await intervals(300);
        const m = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
        done({ opens, rows, idle: m(idle), scroll: m(scrolled), worst: Math.max(...scrolled) });
      })().catch((e) => done({ error: String(e && e.stack || e) }));`);
    if (r.error) throw new Error(r.error);
    const open = median(r.opens);
    const bare = bareListing(path);
    console.log(`history tab, ${n} versions: open ${open.toFixed(1)} ms (median of 5; ${r.rows} rows drawn), bare ls ${bare.toFixed(1)} ms: ${(open / bare).toFixed(1)} x ls` +
      (n >= 50000 ? ` (target <= 200 ms: ${open <= 200 ? 'met' : 'NOT met'})` : ''));
    console.log(`  scrolling 300 px a frame: median frame ${r.scroll.toFixed(1)} ms (worst ${r.worst.toFixed(1)}), idle frame ${r.idle.toFixed(1)} ms: ${(r.scroll / r.idle).toFixed(2)} x idle`);
    await road.click('[data-testid=settings-close]');
    await road.waitGone('[data-testid=settings-dialog]');
  }
  await session.close();
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  await driver.stop();
  await display.stop();
  rmSync(base, { recursive: true, force: true });
}
