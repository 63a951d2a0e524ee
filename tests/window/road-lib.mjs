// Helpers for the end-to-end roads through the real editor: elements and real pointer input
// over WebDriver, the page's toasts, pixel checks of screenshots, and ffmpeg/ffprobe.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { sleep, startDisplay, startDriver, trimlarkExe, waitFor, x11 } from './lib.mjs';

/** The stand-in for a file manager, built beside the editor (build/tests). */
export const dragSourceExe = process.env.TRIMLARK_DRAG_SOURCE ?? join(dirname(dirname(dirname(trimlarkExe))), 'tests/trimlark-drag-source');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** Runs a program and answers its stdout; throws with its stderr when it fails. */
export function run(program, args, { input } = {}) {
  const r = spawnSync(program, args, { encoding: 'buffer', input, maxBuffer: 256 * 1024 * 1024 });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')} failed (${r.status}): ${String(r.stderr).slice(-2000)}`);
  return r.stdout;
}

/** A small video with a moving test picture and a tone, and a still picture. */
export function makeMedia(dir) {
  const video = join(dir, 'testclip.mp4');
  run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=24', '-f', 'lavfi', '-i', 'sine=frequency=440',
    '-t', '3', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', video]);
  const still = join(dir, 'still.png');
  run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'smptebars=size=320x180', '-frames:v', '1', still]);
  return { video, still };
}

/**
 * A video whose every frame shows its own number: ten bands across the top 60 % of the picture,
 * band k white when bit k of the frame number is set (readable after scaling and JPEG), a grey
 * strip below. Its sound is a tone, or, with `beeps` (sample numbers), silence with a 10 ms
 * 1 kHz burst starting at full height at each of those samples.
 */
export function barsVideo(file, { seconds = 20, fps = 24, width = 480, height = 270, sampleRate = 44100, beeps = null } = {}) {
  const sound = beeps ? `aevalsrc=exprs='${beepExpression(beeps, sampleRate)}':s=${sampleRate}:d=${seconds}` : `sine=frequency=330:duration=${seconds}:sample_rate=${sampleRate}`;
  run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
    `nullsrc=s=80x45:r=${fps}:d=${seconds},geq=lum='if(lt(Y\\,H*0.6)\\,if(mod(floor(N/pow(2\\,floor(X*10/W)))\\,2)\\,235\\,16)\\,128)':cb=128:cr=128,scale=${width}:${height}:flags=neighbor`,
    '-f', 'lavfi', '-i', sound,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-g', String(fps * 2), '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', file]);
  return file;
}

/** The length of a beep of barsVideo, in seconds. */
export const BEEP_SECONDS = 0.01;
const BEEP_HEIGHT = 0.5;

/** An aevalsrc expression of n: a cosine burst from each of the samples, silence elsewhere. */
function beepExpression(beeps, sampleRate) {
  const length = Math.round(BEEP_SECONDS * sampleRate);
  const one = (p) => `between(n\\,${p}\\,${p + length - 1})*cos(2*PI*1000*(n-${p})/${sampleRate})`;
  return `${BEEP_HEIGHT}*(${beeps.map(one).join('+')})`;
}

/**
 * Where the beeps of a barsVideo start in a sound (samples of one channel): the first sample
 * louder than a third of a beep after 20 ms of quiet, in seconds from its first sample.
 */
export function beepOnsets(samples, sampleRate) {
  const loud = BEEP_HEIGHT / 3;
  const quiet = Math.round(0.02 * sampleRate);
  const onsets = [];
  let lastLoud = -Infinity;
  for (let j = 0; j < samples.length; j++) {
    if (Math.abs(samples[j]) <= loud) continue;
    if (j - lastLoud > quiet) onsets.push(j / sampleRate);
    lastLoud = j;
  }
  return onsets;
}

/**
 * The first channel of a file's sound as 32-bit floats at its own rate, with the time of its
 * first sample: {samples, sampleRate, start} (start from the file's first picture, if it has one).
 */
export function soundOf(file) {
  const info = probe(file);
  const audio = info.streams.find((s) => s.codec_type === 'audio');
  const video = info.streams.find((s) => s.codec_type === 'video');
  const sampleRate = Number(audio.sample_rate);
  const raw = run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-i', file, '-map', '0:a:0', '-af', 'pan=mono|c0=c0', '-f', 'f32le', '-acodec', 'pcm_f32le', '-']);
  const samples = new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
  const start = Number(audio.start_time ?? 0) - Number(video?.start_time ?? 0);
  return { samples, sampleRate, start };
}

/**
 * The frame number a bars video shows in a picture of `width` pixels a row: `at(x)` answers the
 * brightness at x on a row through the bands (30 % down the picture).
 */
export function barsNumber(width, at) {
  let n = 0;
  for (let k = 0; k < 10; k++) if (at(Math.floor(((k + 0.5) * width) / 10)) > 128) n |= 1 << k;
  return n;
}

/**
 * Grabs a rectangle of the display (screen pixels) `fps` times a second with ffmpeg's x11grab:
 * what the window shows, read off the X server without touching the page. `stop()` answers the
 * frames, RGB24, each with `at`, the wall-clock time (ms) it was grabbed: a busy machine may
 * hand several over at once, long after.
 */
export function screenGrab(env, display, rect, fps = 5) {
  const w = Math.floor(rect.width / 2) * 2;
  const h = Math.floor(rect.height / 2) * 2;
  const child = spawn('ffmpeg', ['-hide_banner', '-nostats', '-loglevel', 'info', '-f', 'x11grab', '-draw_mouse', '0', '-framerate', String(fps),
    '-video_size', `${w}x${h}`, '-i', `${display}.0+${Math.round(rect.x)},${Math.round(rect.y)}`,
    // x11grab stamps frames with the wall clock: the input's start, then showinfo's times from it
    '-fps_mode', 'passthrough', '-vf', 'showinfo', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
  { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const size = w * h * 3;
  const frames = [];
  const stamps = new Map();
  let start = null;
  let pending = Buffer.alloc(0);
  let err = '';
  child.stderr.on('data', (d) => {
    err += d;
    let m;
    if (start === null && (m = /Duration: N\/A, start: ([\d.]+)/.exec(err))) start = Number(m[1]);
    const re = /\bn:\s*(\d+)\s+pts:\s*\d+\s+pts_time:([\d.]+)/g;
    while ((m = re.exec(err))) if (start !== null) stamps.set(Number(m[1]), (start + Number(m[2])) * 1000);
    err = err.slice(err.lastIndexOf('\n') + 1);
  });
  child.stdout.on('data', (d) => {
    pending = Buffer.concat([pending, d]);
    while (pending.length >= size) {
      frames.push({ at: Date.now(), width: w, height: h, data: pending.subarray(0, size) });
      pending = pending.subarray(size);
    }
  });
  return {
    frames,
    /** ends the grab at once, for a step that failed (a live grab keeps the test run from ending) */
    kill() {
      child.kill('SIGKILL');
    },
    async stop() {
      child.kill('SIGINT');
      await new Promise((r) => (child.exitCode !== null ? r() : child.on('close', r)));
      if (!frames.length) throw new Error(`no frames grabbed from ${display}: ${err}`);
      frames.forEach((f, i) => (f.at = stamps.get(i) ?? f.at));
      return frames;
    },
  };
}

/**
 * Heavy media for the stress roads: a 1080p video copied under four names (the stack) and a
 * second 1080p video for the clip played at speed 2, both with sound. A key frame every quarter
 * second keeps each frame the host extracts from decoding far, so an export takes minutes.
 */
export function makeHeavyMedia(dir, { seconds = 3, fastSeconds = 3 } = {}) {
  const stack = join(dir, 'stack.mp4');
  run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=24', '-f', 'lavfi', '-i', 'sine=frequency=330',
    '-t', String(seconds), '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '6', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', stack]);
  const stacked = [1, 2, 3, 4].map((i) => {
    const file = join(dir, `layer${i}.mp4`);
    copyFileSync(stack, file);
    return file;
  });
  const fast = join(dir, 'fast.mp4');
  run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=1920x1080:rate=24', '-f', 'lavfi', '-i', 'sine=frequency=880',
    '-t', String(fastSeconds), '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '6', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', fast]);
  return { stacked, fast };
}

/**
 * Sets up a machine and a project through the host commands, as the settings dialog, the new
 * project dialog and the importer would: the settings folder (stored in the page), a workspace,
 * the project with its media copied in, and a first snapshot of `clips` and `tracks`. Answers
 * the project's folder. The page must be reloaded to see it.
 */
export async function seedProject(session, { settingsDir, workspaceParent, name, config, files, clips, tracks }) {
  const call = async (cmd, args) => {
    const r = await session.invoke(cmd, args);
    if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
    return r.value;
  };
  await session.execute('localStorage.setItem("trimlark_settings_folder", arguments[0])', [settingsDir]);
  await call('init_settings_structure', { path: settingsDir });
  await call('init_workspace_structure', { path: workspaceParent });
  const root = join(workspaceParent, 'project_trimlark');
  await call('save_settings_file', { path: join(settingsDir, 'trimlark_settings.json'), content: JSON.stringify({ workspace: root, gpu: null, shortcuts: '' }, null, 2) });
  const project = await call('create_project_setup', { rootPath: root, projectName: name, config: { name, ...config } });
  for (const f of files) await call('import_asset', { projectPath: project, filePath: f });
  const now = Date.now();
  const data = { projectName: name, assets: [], clips, tracks, lastModified: now };
  await call('save_project_data', { projectPath: project, data: JSON.stringify(data), timestamp: now });
  return project;
}

/**
 * A video clip of a snapshot as the timeline stores one: `duration` seconds from `start` on track
 * `trackId`, its whole length at speed 1 unless `extra` says otherwise (beginmoment, speed
 * keyframes, originalduration, maxduration).
 */
export function videoClip(id, name, trackId, start, duration, dimensions, extra = {}) {
  return {
    id, name, start, duration, originalduration: duration, color: 'bg-blue-500', trackId, maxduration: duration, beginmoment: 0,
    dimensions, scale: 1, type: 'video', font: null, font_size: null, font_shine: null, font_color: '#ffffff', ...extra,
  };
}

/**
 * The stress project: four stacked 1080p clips (a full picture at the bottom, three smaller ones
 * moved over it, so all four show), a clip at speed 2 after the bottom one, and a text clip on
 * top of both. Answers {clips, tracks, end} for seedProject.
 */
export function heavyTimeline({ stackSeconds = 2, fastSource = 3 } = {}) {
  const video = (id, name, trackId, start, duration, extra = {}) => videoClip(id, name, trackId, start, duration, { x: 1920, y: 1080 }, extra);
  const kf = (id, value) => [{ id, time: 0, value }];
  const fastLength = fastSource / 2;
  const clips = [
    {
      id: 'words', name: 'Stress words', start: 0.5, duration: stackSeconds + fastLength - 1, originalduration: stackSeconds + fastLength - 1,
      color: 'bg-pink-500', trackId: 0, maxduration: 7200, beginmoment: 0, dimensions: null, scale: 1, type: 'text',
      font: 'DejaVu Sans', font_size: 24, font_shine: { size: 0, intensity: 0, color: null }, font_color: '#ffffff',
    },
    video('stack-2', 'layer2.mp4', 1, 0, stackSeconds, { keyframes: { zoom: kf('z2', 0.4), position: kf('p2', { x: -480, y: -270 }) } }),
    video('stack-3', 'layer3.mp4', 2, 0, stackSeconds, { keyframes: { zoom: kf('z3', 0.4), position: kf('p3', { x: 480, y: 270 }) } }),
    video('stack-4', 'layer4.mp4', 3, 0, stackSeconds, { keyframes: { zoom: kf('z4', 0.3), position: kf('p4', { x: 500, y: -300 }) } }),
    video('stack-1', 'layer1.mp4', 4, 0, stackSeconds),
    video('fast', 'fast.mp4', 4, stackSeconds, fastLength, { originalduration: fastSource, maxduration: fastSource, keyframes: { speed: [{ id: 's1', time: 0, value: 2, originalTime: 0 }] } }),
  ];
  const tracks = [{ id: 0, type: 'text' }, ...[1, 2, 3, 4].map((id) => ({ id, type: 'video' }))];
  return { clips, tracks, end: stackSeconds + fastLength };
}

/** ffprobe's view of a media file: {streams, format}. */
export function probe(file) {
  return JSON.parse(String(run('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_streams', '-show_format', file])));
}

/**
 * The pixels of a rectangle of a PNG as {width, height, data (RGB bytes)}; ffmpeg does the
 * decoding so the harness needs no image package.
 */
export function pngRegion(file, { x, y, width, height }) {
  const w = Math.max(1, Math.floor(width));
  const h = Math.max(1, Math.floor(height));
  const data = run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-i', file,
    '-vf', `crop=${w}:${h}:${Math.floor(x)}:${Math.floor(y)}`, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  return { width: w, height: h, data };
}

/**
 * Colour statistics of a region: how many pixels differ from near-black, how many are strongly
 * coloured, and how many distinct colours (quantized to 4 bits a channel) it holds.
 */
export function colourStats({ data }) {
  const n = data.length / 3;
  let lit = 0;
  let saturated = 0;
  const colours = new Set();
  for (let i = 0; i < data.length; i += 3) {
    const r = data[i], g = data[i + 1], b = data[i + 2];
    const max = Math.max(r, g, b), min = Math.min(r, g, b);
    if (max > 40) lit++;
    if (max - min > 80) saturated++;
    colours.add(((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
  }
  return { pixels: n, lit: lit / n, saturated: saturated / n, colours: colours.size };
}

/** Mean absolute difference (0..255) between two regions of the same size. */
export function meanDifference(a, b) {
  const len = Math.min(a.data.length, b.data.length);
  let sum = 0;
  for (let i = 0; i < len; i++) sum += Math.abs(a.data[i] - b.data[i]);
  return sum / len;
}

/** The newest project snapshot of a project folder, parsed, or null. */
export function latestSnapshot(projectDir) {
  if (!existsSync(projectDir)) return null;
  const names = readdirSync(projectDir).filter((n) => /^main\d+\.project$/.test(n));
  if (names.length === 0) return null;
  names.sort((a, b) => Number(a.slice(4, -8)) - Number(b.slice(4, -8)));
  const name = names[names.length - 1];
  return { name, data: JSON.parse(readFileSync(join(projectDir, name), 'utf8')) };
}

/** The lines the dialog test hook logged: [{command, args}]. */
export function dialogLog(answersFile) {
  const log = answersFile + '.log';
  if (!existsSync(log)) return [];
  return readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

/**
 * The page seen through WebDriver: elements by CSS selector, real clicks, typing and pointer
 * gestures (the driver's input goes through the window like a person's), and waits.
 */
export class Road {
  constructor(session) {
    this.s = session;
  }

  /** Keeps the page's console lines from now on in window.__roadLog (for failure reports). */
  async captureConsole() {
    await this.s.execute(`
      if (window.__roadLog) return;
      window.__roadLog = [];
      for (const level of ['log', 'warn', 'error']) {
        const orig = console[level].bind(console);
        console[level] = (...a) => {
          try { window.__roadLog.push(level + ': ' + a.map((x) => typeof x === 'string' ? x : (x && x.stack) || JSON.stringify(x)).join(' ')); } catch {}
          orig(...a);
        };
      }
      window.addEventListener('error', (e) => window.__roadLog.push('uncaught: ' + e.message));
      // Presses and clicks as the page saw them, for the failure reports.
      for (const type of ['pointerdown', 'mousedown', 'click']) {
        document.addEventListener(type, (e) => {
          const t = e.target instanceof Element ? e.target.closest('[data-testid]') : null;
          window.__roadLog.push('input: ' + type + ' ' + Math.round(e.clientX) + ',' + Math.round(e.clientY) + ' ' + (t ? t.getAttribute('data-testid') : e.target && e.target.nodeName));
        }, true);
      }
      // Every toast shown, with when: a busy machine may poll past a three-second toast.
      window.__roadToasts = [];
      const shown = new WeakMap();
      new MutationObserver(() => {
        for (const el of document.querySelectorAll('[data-testid=toast]:not([inert])')) {
          const text = el.innerText.trim();
          if (text && shown.get(el) !== text) { shown.set(el, text); window.__roadToasts.push({ text, at: Date.now() }); }
        }
      }).observe(document.documentElement, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['inert'] });
      window.addEventListener('unhandledrejection', (e) => window.__roadLog.push('unhandled: ' + String(e.reason && e.reason.stack || e.reason)));`);
  }

  async consoleLines() {
    return (await this.s.execute('return window.__roadLog || []')) ?? [];
  }

  async find(css) {
    const r = await this.s.cmd('POST', '/elements', { using: 'css selector', value: css });
    return r.map((e) => e[ELEMENT]);
  }

  /** Waits for a visible element matching css (and, when given, whose text matches `text`). */
  async waitVisible(css, { text, timeout = 15000 } = {}) {
    return waitFor(
      () =>
        this.s.execute(
          `const [css, src, flags] = arguments;
           const re = src === null ? null : new RegExp(src, flags);
           for (const el of document.querySelectorAll(css)) {
             const r = el.getBoundingClientRect();
             const st = getComputedStyle(el);
             if (r.width < 1 || r.height < 1 || st.visibility === 'hidden' || Number(st.opacity) === 0) continue;
             if (re && !re.test(el.innerText || el.textContent || '')) continue;
             return true;
           }
           return false;`,
          [css, text ? text.source : null, text ? text.flags : ''],
        ),
      { timeout, what: `${css}${text ? ' with ' + text : ''} to show` },
    );
  }

  async waitGone(css, { timeout = 15000 } = {}) {
    return waitFor(() => this.s.execute('return !document.querySelector(arguments[0])', [css]), { timeout, what: `${css} to go` });
  }

  /** The bounding box of the first (or index-th) match, in CSS pixels of the viewport. */
  async rect(css, index = 0) {
    const r = await this.s.execute(
      `const el = document.querySelectorAll(arguments[0])[arguments[1]];
       if (!el) return null;
       const b = el.getBoundingClientRect();
       return { x: b.left, y: b.top, width: b.width, height: b.height, left: b.left, top: b.top, right: b.right, bottom: b.bottom };`,
      [css, index],
    );
    if (!r) throw new Error(`no element ${css}[${index}]`);
    return r;
  }

  async count(css) {
    return this.s.execute('return document.querySelectorAll(arguments[0]).length', [css]);
  }

  async texts(css) {
    return this.s.execute('return [...document.querySelectorAll(arguments[0])].map((e) => (e.innerText || e.textContent || "").trim())', [css]);
  }

  /** A real click (WebDriver element click: scrolls into view and presses the mouse there). */
  async click(css, index = 0) {
    await this.waitVisible(css);
    await this.settled(css, index);
    const ids = await this.find(css);
    if (!ids[index]) throw new Error(`no element ${css}[${index}]`);
    await this.s.cmd('POST', `/element/${ids[index]}/click`, {});
  }

  /**
   * Waits until an element stands still for a moment: a click aimed at a button of a dialog that
   * is still opening lands where the button was, on the dialog behind it.
   */
  async settled(css, index = 0, { timeout = 3000 } = {}) {
    const end = Date.now() + timeout;
    let last = null;
    while (Date.now() < end) {
      const r = await this.rect(css, index).catch(() => null);
      const key = r && [r.x, r.y, r.width, r.height].map((v) => Math.round(v)).join(',');
      if (key && key === last) return;
      last = key;
      await sleep(60);
    }
  }

  /** Clears a field and types text into it, as keys. */
  async type(css, text) {
    await this.waitVisible(css);
    const [id] = await this.find(css);
    await this.s.cmd('POST', `/element/${id}/clear`, {});
    await this.s.cmd('POST', `/element/${id}/value`, { text });
  }

  /** Chooses an option of a <select> by its visible label. */
  async choose(css, label) {
    await this.waitVisible(css);
    const [sel] = await this.find(css);
    const options = await this.s.cmd('POST', `/element/${sel}/elements`, { using: 'css selector', value: 'option' });
    for (const o of options) {
      const t = await this.s.cmd('GET', `/element/${o[ELEMENT]}/text`);
      if (t.trim() === label) {
        await this.s.cmd('POST', `/element/${o[ELEMENT]}/click`, {});
        return;
      }
    }
    throw new Error(`no option ${label} in ${css}`);
  }

  /**
   * Real X input through xdotool, for gestures the driver's synthetic events cannot make: a drag
   * from a draggable element starts a GTK drag-and-drop session, which follows only the X pointer.
   * `env` is the display's environment. Learns where the page's viewport lies on the screen.
   */
  async useX11(env) {
    this.env = env;
    await this.s.execute(`window.__roadPointer = null;
      document.addEventListener('mousemove', (e) => (window.__roadPointer = { x: e.clientX, y: e.clientY, sx: e.screenX, sy: e.screenY }), true);
      window.__roadDrag = null;
      document.addEventListener('dragstart', () => (window.__roadDrag = { x: null, y: null }), true);
      document.addEventListener('dragover', (e) => { if (window.__roadDrag) window.__roadDrag = { x: e.clientX, y: e.clientY }; }, true);
      document.addEventListener('dragend', () => (window.__roadDrag = null), true);`);
    // Two probes far apart: each must be seen by the page before its position counts.
    let seen, x, y;
    for ([x, y] of [[400, 300], [431, 337]]) {
      await this.s.execute('window.__roadPointer = null');
      x11(env, 'xdotool', ['mousemove', String(x), String(y)]);
      seen = await waitFor(() => this.s.execute('return window.__roadPointer'), { timeout: 60000, what: 'the X pointer to reach the page' });
    }
    this.offset = { x: x - seen.x, y: y - seen.y };
    return this.offset;
  }

  #screen(p) {
    if (!this.offset) throw new Error('useX11 first');
    return [String(Math.round(p.x + this.offset.x)), String(Math.round(p.y + this.offset.y))];
  }

  /** Presses the X pointer at `from`, moves it in steps and releases it at `to` (viewport CSS px). */
  async xdrag(from, to, { steps = 16, stepMs = 30 } = {}) {
    x11(this.env, 'xdotool', ['mousemove', ...this.#screen(from)]);
    await sleep(120);
    x11(this.env, 'xdotool', ['mousedown', '1']);
    await sleep(120);
    for (let i = 1; i <= steps; i++) {
      const t = i / steps;
      x11(this.env, 'xdotool', ['mousemove', ...this.#screen({ x: from.x + (to.x - from.x) * t, y: from.y + (to.y - from.y) * t })]);
      await sleep(stepMs);
    }
    await sleep(250);
    // A drag of the page drops where the page last heard of it: on a busy machine the last move
    // can still be on its way, so let go only once the page has seen the pointer at the end.
    const end = { x: Math.round(to.x), y: Math.round(to.y) };
    await waitFor(async () => {
      const d = await this.s.execute('return window.__roadDrag');
      return !d || (Math.abs(d.x - end.x) <= 1 && Math.abs(d.y - end.y) <= 1);
    }, { timeout: 3000, interval: 50, what: 'the page to see the drag at its end' }).catch(() => {});
    x11(this.env, 'xdotool', ['mouseup', '1']);
    await sleep(150);
  }

  /**
   * Drags files from another program's window onto the editor, as from a file manager: the
   * stand-in window offers them as a text/uri-list and the real X pointer carries them to `to`
   * (viewport CSS px). Answers what the stand-in said when its drag ended.
   */
  async xdragFiles(paths, to, { steps = 16, stepMs = 40 } = {}) {
    if (!this.offset) throw new Error('useX11 first');
    const child = spawn(dragSourceExe, paths, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    try {
      await waitFor(() => out.includes('ready'), { timeout: 10000, what: 'the drag source window' });
      const id = await waitFor(() => {
        const r = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid), '--name', '^drag source$'], { env: this.env, encoding: 'utf8' });
        return r.status === 0 && r.stdout.trim().split('\n')[0];
      }, { what: 'the drag source window id' });
      // Over the editor's bottom-right corner, away from where it drops.
      x11(this.env, 'xdotool', ['windowmove', '--sync', id, '1080', '620']);
      x11(this.env, 'xdotool', ['windowraise', id]);
      await sleep(300);
      const geometry = x11(this.env, 'xdotool', ['getwindowgeometry', '--shell', id]);
      const g = Object.fromEntries(geometry.split('\n').map((l) => l.split('=')));
      const from = { x: Number(g.X) + Number(g.WIDTH) / 2, y: Number(g.Y) + Number(g.HEIGHT) / 2 };
      const end = { x: to.x + this.offset.x, y: to.y + this.offset.y };
      x11(this.env, 'xdotool', ['mousemove', String(Math.round(from.x)), String(Math.round(from.y))]);
      await sleep(150);
      x11(this.env, 'xdotool', ['mousedown', '1']);
      await sleep(150);
      for (let i = 1; i <= steps; i++) {
        const t = i / steps;
        x11(this.env, 'xdotool', ['mousemove', String(Math.round(from.x + (end.x - from.x) * t)), String(Math.round(from.y + (end.y - from.y) * t))]);
        await sleep(stepMs);
      }
      await sleep(300);
      x11(this.env, 'xdotool', ['mouseup', '1']);
      await waitFor(() => /done|failed/.test(out), { timeout: 10000, what: 'the drag to end' });
      return out.trim();
    } finally {
      child.kill();
    }
  }

  /** A click of the X pointer at a point (viewport CSS px). */
  async xclick(at) {
    x11(this.env, 'xdotool', ['mousemove', ...this.#screen(at)]);
    await sleep(80);
    x11(this.env, 'xdotool', ['click', '1']);
    await sleep(80);
  }

  /** Moves the pointer to a point and leaves it there. */
  async hover(at) {
    await this.s.cmd('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(at.x), y: Math.round(at.y) }] }],
    });
  }

  /** Presses keys (WebDriver key values, e.g. '\uE00D' for Space) on whatever has the focus. */
  async keys(...values) {
    const actions = [];
    for (const v of values) actions.push({ type: 'keyDown', value: v }, { type: 'keyUp', value: v });
    await this.s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  /** Holds the keys down together, then lets them go (Ctrl + "=" is chord('\uE009', '=')). */
  async chord(...values) {
    const actions = [];
    for (const v of values) actions.push({ type: 'keyDown', value: v });
    for (const v of [...values].reverse()) actions.push({ type: 'keyUp', value: v });
    await this.s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  /**
   * Waits for a toast whose text matches re (case-insensitive), answering its text: one shown
   * from now on, or in the three seconds before (what a toast's life would have let a look see),
   * and not one an earlier wait has already taken.
   */
  /** First start: the settings dialog's two folder picks (answered by the dialog script), then Apply. */
  async pickFolders(workspaceDir) {
    await this.waitVisible('[data-testid=settings-dialog]');
    await this.click('[data-testid=pick-settings]');
    await this.waitToast(/settings successfully updated to/);
    await this.click('[data-testid=pick-workspace]');
    await this.waitToast(new RegExp('workspace successfully updated to: ' + workspaceDir.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    await this.click('[data-testid=settings-apply]');
    await this.waitGone('[data-testid=settings-dialog]');
  }

  /** A project made in the manager's dialog with its first choices; waits for its card. */
  async newProject(name, path) {
    await this.click('[data-testid=new-project]');
    await this.waitVisible('[data-testid=new-project-dialog]');
    await this.type('[data-testid=np-name]', name);
    await this.click('[data-testid=np-create]');
    await this.waitGone('[data-testid=new-project-dialog]');
    await this.waitVisible(`[data-testid=project-card][data-path="${path}"]`);
  }

  async waitToast(re, timeout = 15000) {
    const flags = re.flags.includes('i') ? re.flags : re.flags + 'i';
    const r = new RegExp(re.source, flags);
    const since = Date.now() - 3000;
    let seen = [];
    try {
      return await waitFor(
        async () => {
          const all = (await this.s.execute('return window.__roadToasts || []')) ?? [];
          const fresh = all.map((t, i) => ({ ...t, i })).filter((t) => t.i >= (this.toastsTaken ?? 0) && t.at >= since);
          seen = fresh.map((t) => t.text);
          const hit = fresh.find((t) => r.test(t.text));
          if (!hit) return false;
          this.toastsTaken = hit.i + 1;
          return hit.text;
        },
        { timeout, interval: 50, what: `a toast ${re}` },
      );
    } catch (e) {
      e.message += ` (seen: ${JSON.stringify(seen)})`;
      throw e;
    }
  }

  /**
   * Screenshot of the page into the harness's out folder, after the dialogs' enter and leave
   * animations (a few hundred ms) have played and two frames were drawn.
   */
  async shot(name, { settle = 450 } = {}) {
    await sleep(settle);
    await this.s.executeAsync('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
    return this.s.screenshot(name);
  }
}

/** Ends every editor window's process on the display (by its window's pid). */
export function endEditors(env) {
  const r = spawnSync('xdotool', ['search', '--name', '^Trimlark$'], { env, encoding: 'utf8' });
  for (const id of r.stdout.trim().split('\n').filter(Boolean)) {
    const pid = Number(spawnSync('xdotool', ['getwindowpid', id], { env, encoding: 'utf8' }).stdout.trim());
    if (pid > 0) try { process.kill(pid, 'SIGKILL'); } catch {}
  }
}

/**
 * The environment of a fresh machine under `base`: an empty HOME, the native dialogs answered
 * from `answersFile`, and a content server that is a closed loopback port, since no test
 * reaches the internet.
 */
export function freshHome(base, answersFile) {
  const home = join(base, 'home');
  for (const d of ['.local/share', '.config', '.cache']) mkdirSync(join(home, d), { recursive: true });
  return {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    TRIMLARK_TEST_DIALOGS: answersFile,
    TRIMLARK_CONTENT_SERVER_BASE: 'https://127.0.0.1:9/',
    TRIMLARK_YTDLP_RELEASE_BASE: 'https://127.0.0.1:9/',
  };
}

/**
 * A fresh machine under `base`: its own display at `size`, an empty HOME, the native dialogs
 * answered from `answersFile`, and a content server that is a closed loopback port, since no
 * test reaches the internet. Answers {display, driver, open}; `open()` starts the editor and
 * answers {session, road} with the console captured and the X pointer calibrated.
 */
export async function freshMachine(base, answersFile, size) {
  const display = await startDisplay({ size: `${size.width}x${size.height}x24` });
  const driver = await startDriver(display.env(freshHome(base, answersFile)));
  const open = async () => {
    const session = await driver.session();
    const road = new Road(session);
    await road.captureConsole();
    await road.useX11(display.env());
    return { session, road };
  };
  return { display, driver, open };
}

/**
 * The pictures of the elements under css (an image's own, or a background's): for each, the file
 * it names (data-src, else its address) and whether the picture it shows decodes.
 */
export function shownPictures(session, css) {
  return session.executeAsync(`return Promise.all([...document.querySelectorAll(args[0])].map(async (el) => {
    const shown = el instanceof HTMLImageElement ? el.currentSrc || el.src : /url\\("?([^")]*)/.exec(getComputedStyle(el).backgroundImage)?.[1];
    let loaded = false;
    if (shown) {
      const img = new Image();
      img.src = shown;
      try { await img.decode(); loaded = img.naturalWidth > 0; } catch { loaded = false; }
    }
    return { src: el.dataset.src ?? el.getAttribute('src') ?? '', loaded };
  }))`, [css]);
}

/** Ends what freshMachine started and removes its folder, unless it is kept for a look. */
export async function endFreshMachine({ session, driver, display, base, kept }) {
  await session?.close();
  await driver?.stop();
  await display?.stop();
  if (base && !kept) rmSync(base, { recursive: true, force: true });
  else if (base) console.log(`# kept ${base}`);
}

/**
 * The steps of a road, each a test that may need earlier ones: a step whose needs failed is
 * skipped with the reason. `dialogs` is how many native dialogs a step answers from the
 * scripted list; what a failed or skipped step left unused is used up, so later steps get their
 * own answers. A failure adds a screenshot (`<prefix>-FAILED-…`), the dialogs asked so far and
 * the page's last console lines to its message. `answersFile` may be a getter; `current()`
 * answers {session, road} now; `prepare()` runs before each step and before using up answers
 * (a restart after a crash, say).
 */
export function roadSteps(options) {
  const { prefix, current, prepare = async () => {}, onFailure = () => {} } = options;
  // Read when used: the answers file is made in the suite's before().
  const asked = () => dialogLog(options.answersFile);
  const failed = new Set();
  let planned = 0;
  return function step(name, needs, fn, { dialogs = 0, ...testOptions } = {}) {
    test(name, testOptions, async (t) => {
      planned += dialogs;
      const missing = needs.filter((n) => failed.has(n));
      try {
        if (missing.length) {
          failed.add(name);
          t.skip(`needs the earlier step(s): ${missing.join('; ')}`);
          return;
        }
        await prepare();
        await fn(t);
      } catch (e) {
        failed.add(name);
        onFailure(name);
        const { road } = current();
        await road?.shot(`${prefix}-FAILED-${name.replace(/[^a-z0-9]+/gi, '-').slice(0, 40)}`).catch(() => {});
        const lines = (await road?.consoleLines().catch(() => [])) ?? [];
        const toasts = (await road?.s.execute('return (window.__roadToasts || []).slice(-5).map((t) => t.text)').catch(() => [])) ?? [];
        const told = `\n  dialogs asked so far: ${JSON.stringify(asked().map((l) => l.command))}\n  last toasts: ${JSON.stringify(toasts)}` +
          `\n  page console (last 25):\n    ${lines.slice(-25).join('\n    ')}`;
        // A DOMException (a request's time-out) has a message that cannot be written.
        if (e instanceof Error && Object.getOwnPropertyDescriptor(e, 'message')?.writable) {
          e.message += told;
          throw e;
        }
        throw new Error(`${e?.name ?? 'Error'}: ${e?.message ?? e}${told}`, { cause: e });
      } finally {
        try {
          if (asked().length < planned) await prepare();
          for (let n = asked().length; n < planned; n++) await current().session?.invoke('plugin:dialog|open', { options: { title: 'unused answer' } });
        } catch (e) {
          console.log(`# could not use up the step's dialog answers: ${e.message}`);
        }
      }
    });
  };
}

export { sleep, waitFor };
