// The settings dialog's history tab in the real window (Xvfb + WebKitWebDriver) on a project
// with 5,000 and 50,000 snapshots: the time from the tab's click to its rows shown and laid out
// (the host's listing included), against a bare `ls` of the same folder measured in the same
// run (target: the tab open with 50,000 versions within 0.2 s); then a scroll through the list,
// its frame interval against the idle frame interval of the same page. On a loaded machine the
// times stretch with the load; the processor time the editor's processes and the X server spend
// on each opening and on each scrolled frame stretch much less, and are printed beside them.
//   node bench/window/history.mjs [--counts 5000,50000]   (TRIMLARK_EXE picks the editor)
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startDriver, tempDir } from '../../tests/window/lib.mjs';
import { Road } from '../../tests/window/road-lib.mjs';
import { waitFor } from '../../tests/window/lib.mjs';
import { processTree } from './bench-project.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const counts = arg('--counts', '5000,50000').split(',').map(Number);
// A page that draws every row keeps one call busy for minutes.
process.env.TRIMLARK_WEBDRIVER_TIMEOUT_MS ??= '900000';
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

/** Processor time (user + system, in ms) the processes have used so far; gone ones count 0. */
function cpuMs(pids) {
  const tick = 1000 / 100; // USER_HZ
  let sum = 0;
  for (const pid of pids) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ');
      sum += (Number(fields[11]) + Number(fields[12])) * tick;
    } catch {}
  }
  return sum;
}

const pgrep = (pattern) => Number(spawnSync('pgrep', ['-n', '-f', '--', pattern], { encoding: 'utf8' }).stdout.trim());

const projects = counts.map((n) => ({ n, path: makeProject(n) }));
const display = await startDisplay();
const driver = await startDriver(display.env({ XDG_DATA_HOME: tempDir('trimlark-history-bench-data-') }));
try {
  const session = await driver.session();
  await session.setTimeouts(600000);
  const road = new Road(session);
  // The editor (started by this run's driver, with its web processes) and this run's X server,
  // once the page has reloaded.
  let editorPids = null;
  const xPid = pgrep(`Xvfb ${display.display} `);
  const cpu = () => {
    editorPids ??= processTree(pgrep(`WebKitWebDriver --port=${new URL(driver.base).port}`)).slice(1);
    return { editor: cpuMs(editorPids), x: cpuMs([xPid]) };
  };
  const cpuSince = (c0) => {
    const c = cpu();
    return { editor: c.editor - c0.editor, x: c.x - c0.x };
  };
  await session.execute('localStorage.setItem("trimlark_settings_folder", arguments[0]); location.reload();', [settingsDir]);
  await waitFor(async () => (await session.execute('return document.readyState')) === 'complete', { what: 'the reload' });
  for (const { n, path } of projects) {
    if (await road.count('[data-testid=editor-screen]')) await road.click('[data-testid=back]');
    await road.waitVisible(`[data-testid=project-card][data-path="${path}"]`, { timeout: 60000 });
    await road.click(`[data-testid=project-card][data-path="${path}"]`);
    await road.waitVisible('[data-testid=editor-screen]', { timeout: 60000 });
    // The dialog's own opening (on the project tab, its animation included): from the click
    // to the first frame after its panel has stopped moving.
    const dialogOpen = await session.executeAsync(`
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const t0 = performance.now();
      document.querySelector('[data-testid=editor-settings]').click();
      while (!document.querySelector('[data-testid=settings-dialog]')) await new Promise((r) => setTimeout(r, 1));
      const shown = performance.now() - t0;
      const panel = () => document.querySelector('[data-testid=settings-dialog] > div');
      let last = '';
      for (let i = 0; i < 600; i++) {
        await frame();
        const now = getComputedStyle(panel()).transform + getComputedStyle(panel()).opacity + getComputedStyle(panel().parentElement).opacity;
        if (now === last) break;
        last = now;
      }
      return { shown, settled: performance.now() - t0 };`, []);
    await road.waitVisible('[data-testid=settings-dialog]');
    // One call a measurement: a page that draws every row takes many seconds for each. Each
    // gives the time to the tab's content in place and laid out, and to the frame that shows it.
    const switchTo = (tab, ready) => session.executeAsync(`
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const q = (css) => document.querySelector(css);
      const [tab, ready, away] = args;
      q('[data-testid=tab-' + away + ']').click();
      while (q(ready)) await frame();
      await frame();
      const t0 = performance.now();
      q('[data-testid=tab-' + tab + ']').click();
      while (!q(ready)) await new Promise((r) => setTimeout(r, 1));
      q(ready).getBoundingClientRect();
      const laid = performance.now() - t0;
      await frame();
      return { laid, painted: performance.now() - t0 };`, [tab, ready, tab === 'history' ? 'project' : 'history']);
    const opens = [];
    const anchors = [];
    const openCpu = [];
    const anchorCpu = [];
    for (let round = 0; round < 3; round++) {
      let c0 = cpu();
      opens.push(await switchTo('history', '[data-testid=history-item]'));
      openCpu.push(cpuSince(c0));
      c0 = cpu();
      anchors.push(await switchTo('project', '[data-testid=st-name]'));
      anchorCpu.push(cpuSince(c0));
    }
    await switchTo('history', '[data-testid=history-item]');
    const rows = await road.count('[data-testid=history-item]');
    // Frames while idle, then while the list scrolls 300 px a frame.
    const frames = (step) => session.executeAsync(`
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const list = document.querySelector('[data-testid=history-list]');
      const out = [];
      let last = await frame().then(() => performance.now());
      for (let i = 0; i < 60; i++) {
        if (args[0]) list.scrollTop += args[0];
        await frame();
        const now = performance.now();
        out.push(now - last);
        last = now;
      }
      return out;`, [step]);
    let c0 = cpu();
    const idle = await frames(0);
    const idleCpu = cpuSince(c0);
    c0 = cpu();
    const scrolled = await frames(300);
    const scrollCpu = cpuSince(c0);
    const r = { rows, idle: median(idle), scroll: median(scrolled), worst: Math.max(...scrolled) };
    const laid = median(opens.map((o) => o.laid));
    const painted = median(opens.map((o) => o.painted));
    const anchorLaid = median(anchors.map((o) => o.laid));
    const anchorPainted = median(anchors.map((o) => o.painted));
    const bare = bareListing(path);
    // The host's share: the same listing call, made from the page.
    const listing = median(await session.executeAsync(`
      const out = [];
      for (let i = 0; i < 3; i++) {
        const t0 = performance.now();
        await window.__TRIMLARK__.invoke('list_project_files', { projectPath: args[0] });
        out.push(performance.now() - t0);
      }
      return out;`, [path]));
    console.log(`history tab, ${n} versions (${r.rows} rows drawn; medians of 3; load ${loadavg().map((l) => l.toFixed(1)).join(' ')}):`);
    console.log(`  laid out ${laid.toFixed(1)} ms, shown ${painted.toFixed(1)} ms` + (n >= 50000 ? ` (target <= 200 ms: ${painted <= 200 ? 'met' : 'NOT met'})` : ''));
    console.log(`  of which the host's listing (list_project_files as the page waits for it) ${listing.toFixed(1)} ms: the page's own share ${(laid - listing).toFixed(1)} ms`);
    console.log(`  anchors: the project tab laid out ${anchorLaid.toFixed(1)} ms, shown ${anchorPainted.toFixed(1)} ms; bare ls of the folder ${bare.toFixed(1)} ms`);
    console.log(`  ratios: laid out ${(laid / anchorLaid).toFixed(1)} x the project tab, shown ${(painted / anchorPainted).toFixed(2)} x the project tab, laid out ${(laid / bare).toFixed(2)} x ls`);
    const perOpen = (cs, k) => median(cs.map((c) => c[k]));
    console.log(`  processor time a visit (medians): the history tab ${perOpen(openCpu, 'editor').toFixed(0)} ms in the editor + ${perOpen(openCpu, 'x').toFixed(0)} ms in the X server, the project tab ${perOpen(anchorCpu, 'editor').toFixed(0)} + ${perOpen(anchorCpu, 'x').toFixed(0)} ms: ${(perOpen(openCpu, 'editor') / Math.max(1, perOpen(anchorCpu, 'editor'))).toFixed(1)} x the project tab`);
    console.log(`  the dialog's opening: shown ${dialogOpen.shown.toFixed(1)} ms, settled ${dialogOpen.settled.toFixed(1)} ms (${(dialogOpen.settled / anchorPainted).toFixed(1)} x the project tab shown)`);
    console.log(`  scrolling 300 px a frame: median frame ${r.scroll.toFixed(1)} ms (worst ${r.worst.toFixed(1)}), idle frame ${r.idle.toFixed(1)} ms: ${(r.scroll / r.idle).toFixed(2)} x idle`);
    console.log(`  processor time a frame: scrolling ${(scrollCpu.editor / 60).toFixed(1)} ms in the editor + ${(scrollCpu.x / 60).toFixed(1)} ms in the X server, idle ${(idleCpu.editor / 60).toFixed(1)} + ${(idleCpu.x / 60).toFixed(1)} ms`);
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
  // The editor's helpers keep handles open: end here, as the other window benchmarks do.
  process.exit();
}
