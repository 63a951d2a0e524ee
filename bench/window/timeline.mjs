// The timeline with a large project in the real window: 500 clips (1080p video, the host's own
// full-size thumbnails, and sound with waveforms) on 10 tracks. Printed: how long the project
// takes to show its clips, the longest frame of each zoom step (16 Ctrl+= / Ctrl+- steps) and the
// frames a second while the lanes scroll (20 steps), each against the same measurement with an
// empty timeline in the same run; the frames while nothing happens (what the machine's load
// alone leaves of the frame rate); the editor's CPU while nothing plays or loads (host and page
// processes, fraction of a core); the page's resident memory opened and after the zooms and
// the scroll; then, with a 10,000-clip project, the time to its clips, a small command's round
// trip right after, and save_project_data of the project's own text against
// `dd conv=fsync` of the same bytes.
//   flock /tmp/trimlark-window.lock node bench/window/timeline.mjs [--clips 500] [--big 10000]
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { basename, join } from 'node:path';
import { parseArgs } from 'node:util';
import { execFileSync, spawnSync } from 'node:child_process';
import { residentMiB, sleep, tempDir, trimlarkExe, waitFor, webProcesses } from '../../tests/window/lib.mjs';
import { freshMachine, run } from '../../tests/window/road-lib.mjs';
import { makeClip, processTree } from './bench-project.mjs';

const { values: opts } = parseArgs({ options: { clips: { type: 'string', default: '500' }, big: { type: 'string', default: '10000' } } });
const CLIPS = Number(opts.clips);
const BIG = Number(opts.big);
const TRACKS = 10;
const COLORS = ['bg-blue-600', 'bg-emerald-600', 'bg-violet-600', 'bg-amber-600', 'bg-rose-600', 'bg-cyan-600', 'bg-fuchsia-600'];

const work = tempDir('trimlark-timeline-bench-');
const video = join(work, 'clip.mp4');
makeClip(video, 4);
const sound = join(work, 'sound.mp3');
run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=330:sample_rate=44100', '-t', '20', sound]);

/** A project folder of n clips as the editor keeps one; answers {base, settingsDir, project, text}. */
function makeProject(n, prefix) {
  const base = join(work, prefix);
  const settingsDir = join(base, 'settings');
  const workspace = join(base, 'ws', 'project_trimlark');
  const project = join(workspace, 'Bench');
  for (const d of [settingsDir, join(project, 'videos'), join(project, 'extracted_audios'), join(project, 'thumbnails'), join(project, 'exports')])
    mkdirSync(d, { recursive: true });
  for (const d of ['fonts', 'effects', 'transitions', 'presets']) mkdirSync(join(settingsDir, d), { recursive: true });
  writeFileSync(join(settingsDir, 'trimlark_settings.json'), JSON.stringify({ workspace, gpu: null, shortcuts: '' }));
  const videos = Array.from({ length: 20 }, (_, i) => `v${i}.mp4`);
  const sounds = Array.from({ length: 5 }, (_, i) => `a${i}.mp3`);
  for (const v of videos) {
    cpSync(video, join(project, 'videos', v));
    cpSync(sound, join(project, 'extracted_audios', v.replace(/\.mp4$/, '.mp3')));
  }
  for (const s of sounds) cpSync(sound, join(project, 'videos', s));
  const assets = [
    ...videos.map((name) => ({ name, path: join(project, 'videos', name), duration: 4, type: 'video', thumbnailUrl: '', dimensions: { x: 1920, y: 1080 } })),
    ...sounds.map((name) => ({ name, path: join(project, 'videos', name), duration: 20, type: 'audio', thumbnailUrl: '' })),
  ];
  const audioTracks = 2;
  const clips = Array.from({ length: n }, (_, i) => {
    const track = i % TRACKS;
    const audio = track >= TRACKS - audioTracks;
    return {
      id: `6f1c0d52-1d7e-4a39-9a43-${String(i).padStart(12, '0')}`, name: audio ? sounds[i % sounds.length] : videos[i % videos.length],
      start: Math.floor(i / TRACKS) * 4.5, duration: 4, originalduration: 4, beginmoment: 0, color: COLORS[i % COLORS.length],
      trackId: track, maxduration: audio ? 20 : 4, dimensions: audio ? null : { x: 1920, y: 1080 }, scale: 1, type: audio ? 'audio' : 'video',
      // what edited clips carry: keyframes, an effect, the picture's place
      position: { x: 0, y: 0 }, rotation: 0, fadein: 0.5, fadeout: 0.5, fadeinAudio: 0, fadeoutAudio: 0, mute: false, activeKeyframeView: null,
      keyframes: {
        opacity: [{ id: `o${i}a`, time: 0, value: 1 }, { id: `o${i}b`, time: 2, value: 0.5 }, { id: `o${i}c`, time: 4, value: 1 }],
        volume: [{ id: `v${i}a`, time: 0, value: 0 }, { id: `v${i}b`, time: 3, value: -6 }],
        zoom: [{ id: `z${i}a`, time: 0, value: 1 }, { id: `z${i}b`, time: 4, value: 1.2 }],
      },
      effects: i % 3 ? [] : [{ id: `e${i}`, instanceId: `e${i}`, name: 'blur', category: 'video', intensity: 20, active: true }],
      transitions: [],
    };
  });
  const tracks = Array.from({ length: TRACKS }, (_, id) => ({ id, type: id >= TRACKS - audioTracks ? 'audio' : 'video' }));
  writeFileSync(join(project, 'projectConfig.json'), JSON.stringify({ name: 'Bench', width: 1920, height: 1080, fps: 30, backgroundColor: '#000000', sampleRate: 48000 }));
  const text = JSON.stringify({ projectName: 'Bench', assets, clips, tracks, lastModified: Date.now() });
  writeFileSync(join(project, `main${Date.now()}.project`), text);
  return { base, settingsDir, project, text };
}

const RECORDER = `
  if (!window.__record) {
    window.__frames = [];
    let on = false;
    const loop = (t) => { if (!on) return; window.__frames.push(t); requestAnimationFrame(loop); };
    window.__record = (v) => { if (v && !on) requestAnimationFrame(loop); on = v; };
  }`;

/** The editor on this run's display: other editors may run on the machine (other tests). */
function editorPid(display) {
  const r = spawnSync('pgrep', ['-x', basename(trimlarkExe).slice(0, 15)], { encoding: 'utf8' });
  const pids = r.stdout.trim().split('\n').filter(Boolean).map(Number);
  return pids.find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`DISPLAY=${display}`);
    } catch {
      return false;
    }
  }) ?? NaN;
}

function cpuTicks(pids) {
  let t = 0;
  for (const pid of pids) {
    try {
      const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      t += Number(f[11]) + Number(f[12]);
    } catch {
      /* gone */
    }
  }
  return t;
}

/** The editor's ffmpeg and ffprobe children at work (thumbnails, waveforms). */
function helpersAtWork(pid) {
  return processTree(pid).filter((q) => {
    try {
      return /^ff(mpeg|probe)$/.test(readFileSync(`/proc/${q}/comm`, 'utf8').trim());
    } catch {
      return false;
    }
  }).length;
}

/**
 * Waits until the clip pictures shown stop changing for 3 s (thumbnails made, copies made) with
 * no ffmpeg of the editor's at work: on a loaded machine one thumbnail can take longer than 3 s,
 * and frames measured while they are made measure them too.
 */
async function settle(session, pid) {
  let last = '';
  let same = 0;
  for (let i = 0; i < 600 && same < 6; i++) {
    await sleep(500);
    const now = await session.execute('return document.querySelectorAll("[data-testid=clip] img, [data-testid^=thumb-]").length + " " + performance.getEntriesByType("resource").length');
    same = now === last && helpersAtWork(pid) === 0 ? same + 1 : 0;
    last = now;
  }
}

const longest = (ts, from, to) => {
  let worst = 0;
  for (let i = 1; i < ts.length; i++) if (ts[i] > from && ts[i - 1] < to) worst = Math.max(worst, ts[i] - ts[i - 1]);
  return worst;
};

async function figures(n) {
  const p = makeProject(n, `p${n}`);
  const answers = join(p.base, 'dialogs.json');
  writeFileSync(answers, '[]');
  const { display, driver, open } = await freshMachine(p.base, answers, { width: 1600, height: 900 });
  try {
    const { session, road } = await open();
    await session.setTimeouts(600000);
    await session.execute('localStorage.setItem("trimlark_settings_folder", arguments[0]); location.reload();', [p.settingsDir]);
    await waitFor(async () => (await session.execute('return document.readyState')) === 'complete', { what: 'the reload' });
    await road.captureConsole();
    await road.waitVisible('[data-testid=project-card]', { timeout: 30000 });
    const t0 = Date.now();
    await road.click('[data-testid=project-card]');
    await road.waitVisible('[data-testid=timeline]', { timeout: 120000 });
    if (n > 0) await waitFor(async () => (await road.count('[data-testid=clip]')) > 0, { timeout: 120000, interval: 50, what: 'the clips on the timeline' });
    const shown = (Date.now() - t0) / 1000;
    await session.execute(RECORDER);
    // a small command right after the clips are shown
    const rt = await session.executeAsync(`const t = performance.now(); await window.__TRIMLARK__.invoke('list_assets', { projectPath: args[0] }); return performance.now() - t;`, [p.project]);
    const pid = editorPid(display.display);
    await settle(session, pid);
    const [page] = webProcesses(pid);
    const opened = residentMiB(page);
    // frames with nothing to do: what the machine's load alone leaves of the page's frame rate
    await session.execute('window.__frames.length = 0; window.__record(true);');
    await sleep(3000);
    const still = await session.execute('window.__record(false); return window.__frames');
    const idleFrames = { longest: longest(still, -Infinity, Infinity), fps: still.length > 1 ? (still.length - 1) / ((still.at(-1) - still[0]) / 1000) : 0 };
    // zoom: Ctrl+= eight times, Ctrl+- eight times
    const steps = [];
    for (const k of [...Array(8).fill('='), ...Array(8).fill('-')]) {
      await session.execute('window.__frames.length = 0; window.__record(true);');
      const s0 = await session.execute('return performance.now()');
      await road.chord('\uE009', k);
      await sleep(500);
      const s1 = await session.execute('window.__record(false); return performance.now()');
      steps.push(longest(await session.execute('return window.__frames'), s0, s1));
    }
    steps.sort((x, y) => x - y);
    // scroll: 20 steps of 120 px along the lanes, one each 50 ms
    await session.execute('window.__frames.length = 0; window.__record(true);');
    const area = await road.rect('[data-testid=timeline-area]');
    await road.hover({ x: area.x + area.width / 2, y: area.y + area.height / 2 });
    const sc0 = await session.execute('return performance.now()');
    for (let i = 0; i < 20; i++) {
      await session.execute('document.querySelector("[data-testid=timeline-area]").scrollLeft += 120');
      await sleep(50);
    }
    const sc1 = await session.execute('window.__record(false); return performance.now()');
    const ts = (await session.execute('return window.__frames')).filter((t) => t > sc0 && t <= sc1);
    const fps = ts.length > 1 ? (ts.length - 1) / ((ts.at(-1) - ts[0]) / 1000) : 0;
    await settle(session, pid);
    const after = residentMiB(page);
    // idle: nothing plays, the pictures are made; the host's children (the thumbnails' and the
    // sound's programs) counted too, should any still run
    await sleep(5000);
    const procs = processTree(pid);
    const a = cpuTicks(procs);
    const ta = Date.now();
    await sleep(6000);
    const idle = (cpuTicks(procs) - a) / 100 / ((Date.now() - ta) / 1000);
    const busy = processTree(pid).map((q) => { try { return readFileSync(`/proc/${q}/comm`, 'utf8').trim(); } catch { return '?'; } });
    let save = null;
    if (n === BIG) {
      const times = await session.executeAsync(`const out = []; for (let i = 0; i < 3; i++) { const t = performance.now(); await window.__TRIMLARK__.invoke('save_project_data', { projectPath: args[0], data: args[1], timestamp: Date.now() + i }); out.push(performance.now() - t); } return out;`, [p.project, p.text]);
      const dd = [];
      const file = join(p.base, 'dd.out');
      writeFileSync(join(p.base, 'dd.in'), p.text);
      for (let i = 0; i < 3; i++) {
        const s = process.hrtime.bigint();
        execFileSync('dd', [`if=${join(p.base, 'dd.in')}`, `of=${file}`, 'bs=1M', 'conv=fsync'], { stdio: 'ignore' });
        dd.push(Number(process.hrtime.bigint() - s) / 1e6);
      }
      save = { page: Math.min(...times), dd: Math.min(...dd), bytes: p.text.length };
    }
    await session.close();
    return { shown, rt, idle, busy, opened, after, idleFrames, zoom: { max: steps.at(-1), median: steps[Math.floor(steps.length / 2)] }, fps, save };
  } finally {
    await driver.stop();
    await display.stop();
  }
}

const f1 = (v) => v.toFixed(1);
try {
  console.log(`timeline in the window, ${CLIPS} clips on ${TRACKS} tracks; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  const empty = await figures(0);
  const full = await figures(CLIPS);
  console.log(`clips shown ${f1(full.shown)} s after the project card's click (empty project ${f1(empty.shown)} s)`);
  console.log(`zoom step, longest frame: ${f1(full.zoom.max)} ms (median ${f1(full.zoom.median)} ms); empty timeline ${f1(empty.zoom.max)} ms; ratio ${(full.zoom.max / empty.zoom.max).toFixed(2)} (target <= 50 ms)`);
  console.log(`scroll: ${f1(full.fps)} frames/s; empty timeline ${f1(empty.fps)} frames/s; ratio ${(full.fps / empty.fps).toFixed(2)} (target >= 30)`);
  console.log(`frames with nothing to do: ${f1(full.idleFrames.fps)} a second, longest ${f1(full.idleFrames.longest)} ms; empty timeline ${f1(empty.idleFrames.fps)} a second, longest ${f1(empty.idleFrames.longest)} ms`);
  console.log(`idle: ${full.idle.toFixed(3)} of a core (host and page; processes ${full.busy.join(', ')}); empty timeline ${empty.idle.toFixed(3)} (target < 0.1)`);
  console.log(`page memory: ${full.opened} MiB opened, ${full.after} MiB after zooms and scroll; empty timeline ${empty.after} MiB (target <= 1024)`);
  if (BIG > 0) {
    const big = await figures(BIG);
    console.log(`${BIG} clips (${(big.save.bytes / 1e6).toFixed(1)} MB): shown ${f1(big.shown)} s after the click (target <= 3 s); list_assets right after ${f1(big.rt)} ms (target <= 200 ms)`);
    console.log(`save_project_data ${f1(big.save.page)} ms against dd conv=fsync ${f1(big.save.dd)} ms: ratio ${(big.save.page / big.save.dd).toFixed(2)} (target <= 3)`);
    console.log(`  zoom step longest ${f1(big.zoom.max)} ms, scroll ${f1(big.fps)} frames/s, idle ${big.idle.toFixed(3)} of a core, page ${big.after} MiB`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
