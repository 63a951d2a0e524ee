// Exports from the real window (Ctrl+Enter) read back frame by frame: projects of clips whose
// every frame shows its own number in big bands, with a beep on known frames, at 24, 25, 30 and
// 60 fps and sounds at 48 and 32 kHz; clips whole, trimmed and placed later, at speed 2, and
// playing to their source's end. Every exported frame must be the source frame on screen at its
// time (the last one up to a clip's end, never black), and every beep must sound within 1 ms of
// its place on the timeline.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { tempDir } from './lib.mjs';
import {
  barsNumber, barsVideo, beepOnsets, endFreshMachine, freshMachine, probe, roadSteps, run, seedProject, soundOf, videoClip, waitFor,
} from './road-lib.mjs';

const W = 320, H = 180;
/** Seconds of every source. */
const SOURCE_SECONDS = 2;
/** Where the beeps lie in every source (each on the frame at that time). */
const BEEPS_AT = [0.3, 0.9, 1.55];
const SOURCES = {
  'bars24.mp4': { fps: 24, sampleRate: 48000 },
  'bars25.mp4': { fps: 25, sampleRate: 32000 },
  'bars30.mp4': { fps: 30, sampleRate: 48000 },
  'bars60.mp4': { fps: 60, sampleRate: 32000 },
};
for (const s of Object.values(SOURCES)) {
  s.frames = SOURCE_SECONDS * s.fps;
  s.beeps = BEEPS_AT.map((at) => Math.round((Math.round(at * s.fps) * s.sampleRate) / s.fps));
}

// The projects: on one track, each clip {source, start, duration, beginmoment, speed}. Times are
// binary fractions, so that the frame count and the cuts fall where they read.
const PROJECTS = [
  { name: 'Truth 24', fps: 24, clips: [
    { source: 'bars24.mp4', start: 0, duration: 2 },
    { source: 'bars60.mp4', start: 2, duration: 1, beginmoment: 0.5 },
    { source: 'bars24.mp4', start: 3, duration: 1, beginmoment: 1 },
  ] },
  { name: 'Truth 25', fps: 25, clips: [
    { source: 'bars25.mp4', start: 0, duration: 2 },
    { source: 'bars24.mp4', start: 2, duration: 1.5, beginmoment: 0.5 },
  ] },
  { name: 'Truth 30', fps: 30, clips: [
    { source: 'bars30.mp4', start: 0, duration: 2 },
    { source: 'bars60.mp4', start: 2, duration: 2 },
    { source: 'bars30.mp4', start: 4, duration: 1, speed: 2 },
    { source: 'bars25.mp4', start: 5, duration: 1.5, beginmoment: 0.5 },
  ] },
  { name: 'Truth 60', fps: 60, clips: [
    { source: 'bars60.mp4', start: 0, duration: 2 },
    { source: 'bars30.mp4', start: 2, duration: 0.75, beginmoment: 0.5, speed: 2 },
    { source: 'bars25.mp4', start: 2.75, duration: 2 },
  ] },
];
for (const p of PROJECTS) {
  for (const c of p.clips) {
    c.beginmoment ??= 0;
    c.speed ??= 1;
    c.toEnd = Math.abs(c.beginmoment + c.duration * c.speed - SOURCE_SECONDS) < 1e-9;
  }
  p.end = Math.max(...p.clips.map((c) => c.start + c.duration));
}

/** The snapshot's clips of a project. */
function timelineClips(project) {
  return project.clips.map((c, i) => videoClip(`truth-${i}`, c.source, 0, c.start, c.duration, { x: W, y: H }, {
    beginmoment: c.beginmoment,
    originalduration: c.duration * c.speed,
    maxduration: SOURCE_SECONDS,
    ...(c.speed !== 1 ? { keyframes: { speed: [{ id: `s${i}`, time: 0, value: c.speed, originalTime: 0 }] } } : {}),
  }));
}

/**
 * What frame i of a project's export shows: {clip, frame} (the source frame on screen at i / fps,
 * the last one up to the clip's end), or null where no clip is.
 */
function expectedFrame(project, i) {
  const t = i / project.fps;
  const clip = project.clips.find((c) => c.start <= t && t < c.start + c.duration);
  if (!clip) return null;
  const { fps, frames } = SOURCES[clip.source];
  const source = clip.beginmoment + (t - clip.start) * clip.speed;
  return { clip, frame: Math.min(frames - 1, Math.floor(source * fps + 1e-6)) };
}

/** Where each beep a project's clips play lands on its timeline, in seconds, in order. */
function expectedBeeps(project) {
  const out = [];
  for (const c of project.clips) {
    const { beeps, sampleRate } = SOURCES[c.source];
    for (const b of beeps) {
      const s = b / sampleRate;
      if (s >= c.beginmoment && s < c.beginmoment + c.duration * c.speed) out.push({ clip: c, at: c.start + (s - c.beginmoment) / c.speed });
    }
  }
  return out.sort((a, b) => a.at - b.at);
}

/**
 * The pictures of a video file, read back: for each, the number its bands show (each band's
 * block averaged) or 'black' when the grey strip under them is dark too.
 */
function shownFrames(file) {
  const raw = run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-i', file, '-map', '0:v:0', '-fps_mode', 'passthrough', '-f', 'rawvideo', '-pix_fmt', 'gray', '-']);
  const size = W * H;
  const mean = (f, x0, x1, y0, y1) => {
    let sum = 0;
    for (let y = Math.floor(y0); y < y1; y++) for (let x = Math.floor(x0); x < x1; x++) sum += raw[f + y * W + x];
    return sum / ((Math.ceil(y1) - Math.floor(y0)) * (Math.ceil(x1) - Math.floor(x0)));
  };
  const band = W / 10;
  const out = [];
  for (let f = 0; f + size <= raw.length; f += size) {
    if (mean(f, 0, W, H * 0.7, H * 0.95) < 60) out.push('black');
    else out.push(barsNumber(W, (x) => mean(f, x - band * 0.3, x + band * 0.3, H * 0.1, H * 0.5)));
  }
  return out;
}

const describeClip = (c) => `${c.source} at ${c.start} s${c.beginmoment ? ` from ${c.beginmoment} s` : ''}${c.speed !== 1 ? ` at speed ${c.speed}` : ''}`;
const ms = (s) => {
  const text = (s * 1000).toFixed(2);
  return `${Number(text) > 0 ? '+' : ''}${Number(text) === 0 ? '0.00' : text} ms`;
};

/** The frames and the sound of an exported project checked against its timeline: the figures. */
function readExport(project, file) {
  const n = Math.ceil(project.end * project.fps);
  const shown = shownFrames(file);
  const wrong = [];
  let black = 0;
  const clipEnds = [];
  for (let i = 0; i < Math.max(n, shown.length); i++) {
    const want = i < n ? expectedFrame(project, i) : undefined;
    const got = shown[i];
    if (got === 'black') black++;
    const wanted = want === undefined ? 'no frame' : want === null ? 'black' : want.frame;
    if (got !== wanted) wrong.push({ i, got: got ?? 'no frame', want: wanted, clip: want?.clip });
    // The last frame of a clip that plays to its source's end.
    if (want?.clip?.toEnd && expectedFrame(project, i + 1)?.clip !== want.clip) clipEnds.push({ clip: want.clip, i, got, want: want.frame });
  }
  const sound = soundOf(file);
  const heard = beepOnsets(sound.samples, sound.sampleRate).map((t) => t + sound.start);
  const beeps = expectedBeeps(project).map((b) => {
    let best = null;
    for (const h of heard) if (best === null || Math.abs(h - b.at) < Math.abs(best - b.at)) best = h;
    return { ...b, offset: best === null ? null : best - b.at };
  });
  return { frames: n, shown: shown.length, wrong, black, clipEnds, beeps, heard, soundRate: sound.sampleRate };
}

/** One line a figure, for the log. */
function summary(project, r) {
  const perClip = project.clips.map((c) => {
    const mine = r.wrong.filter((w) => w.clip === c).length;
    const of = Math.round(c.duration * project.fps);
    return `${describeClip(c)}: ${mine} of ${of} wrong`;
  });
  const lines = [
    `${project.name} (${project.fps} fps, ${r.frames} frames, ${r.shown} exported): ${r.wrong.length} wrong, ${r.black} black; ${perClip.join('; ')}`,
    `  first wrong (frame: shown/wanted): ${r.wrong.slice(0, 12).map((w) => `${w.i}: ${w.got}/${w.want}`).join(', ') || 'none'}`,
    `  last frames of clips that play to their source's end (shown/wanted): ${r.clipEnds.map((e) => `${describeClip(e.clip)} frame ${e.i}: ${e.got}/${e.want}`).join('; ')}`,
    `  beeps (${r.heard.length} heard, ${r.beeps.length} placed; sound at ${r.soundRate} Hz): ${r.beeps.map((b) => `${b.at.toFixed(4)} s (${SOURCES[b.clip.source].sampleRate / 1000} kHz${b.clip.speed !== 1 ? `, speed ${b.clip.speed}` : ''}) ${b.offset === null ? 'not heard' : ms(b.offset)}`).join('; ')}`,
  ];
  return lines;
}

let display, driver, session, road;
let base, answersFile, settingsDir, workspaceParent;
const projectDirs = new Map();
const outputs = new Map();
let kept = false;

const step = roadSteps({
  prefix: 'export-truth',
  get answersFile() { return answersFile; },
  current: () => ({ session, road }),
  // Each export starts from the project list, whatever an earlier step left on screen.
  prepare: async () => {
    if ((await road.count('[data-testid=editor-screen]')) > 0) await road.click('[data-testid=back]');
    await road.waitVisible('[data-testid=project-manager]', { timeout: 60000 });
  },
  onFailure: () => { kept = true; },
});

before(async () => {
  base = tempDir('trimlark-export-truth-');
  const media = join(base, 'media');
  mkdirSync(media, { recursive: true });
  for (const [name, s] of Object.entries(SOURCES)) {
    barsVideo(join(media, name), { seconds: SOURCE_SECONDS, fps: s.fps, width: W, height: H, sampleRate: s.sampleRate, beeps: s.beeps });
  }
  for (const p of PROJECTS) outputs.set(p.name, join(base, `${p.name.replace(/\W+/g, '-')}.mp4`));
  answersFile = join(base, 'dialogs.json');
  writeFileSync(answersFile, JSON.stringify(PROJECTS.map((p) => outputs.get(p.name))));
  settingsDir = join(base, 'settings');
  workspaceParent = join(base, 'ws');
  let open;
  ({ display, driver, open } = await freshMachine(base, answersFile, { width: 1280, height: 800 }));
  ({ session, road } = await open());
  await session.setTimeouts(120000);
  for (const p of PROJECTS) {
    const files = [...new Set(p.clips.map((c) => c.source))].map((n) => join(media, n));
    projectDirs.set(p.name, await seedProject(session, {
      settingsDir, workspaceParent, name: p.name,
      config: { width: W, height: H, fps: p.fps, backgroundColor: '#000000', sampleRate: 48000 },
      files, clips: timelineClips(p), tracks: [{ id: 0, type: 'video' }],
    }));
  }
  await session.execute('location.reload()');
  await waitFor(async () => (await session.execute('return document.readyState')) === 'complete', { timeout: 60000, what: 'the page to load again' });
  await road.captureConsole();
});

after(() => endFreshMachine({ session, driver, display, base, kept }));

describe('exports true to the timeline', () => {
  for (const project of PROJECTS) {
    step(`${project.name}: ${project.clips.map(describeClip).join(', ')}: every frame in its place, the last ones not black, each beep within 1 ms`, [], async (t) => {
      const dir = projectDirs.get(project.name);
      const target = outputs.get(project.name);
      await road.click(`[data-testid=project-card][data-path="${dir}"]`);
      await road.waitVisible('[data-testid=editor-screen]', { timeout: 60000 });
      await waitFor(async () => (await road.count('[data-testid=clip]')) === project.clips.length, { timeout: 60000, what: 'the clips on the timeline' });
      // Opening the project extracts the videos' sound, which the export mixes.
      for (const name of new Set(project.clips.map((c) => c.source))) {
        const mp3 = join(dir, 'extracted_audios', name.replace(/\.mp4$/, '.mp3'));
        await waitFor(() => existsSync(mp3), { timeout: 120000, what: `the extracted sound ${mp3}` });
      }
      const t0 = Date.now();
      await road.chord('\uE009', '\uE007');
      await road.waitVisible('[data-testid=export-overlay]', { timeout: 60000 });
      await road.waitGone('[data-testid=export-overlay]', { timeout: 600000 });
      await road.waitToast(/export finished/, 30000);
      t.diagnostic(`export of ${project.end} s took ${((Date.now() - t0) / 1000).toFixed(1)} s`);
      await road.click('[data-testid=back]');
      await road.waitVisible('[data-testid=project-manager]', { timeout: 60000 });

      const info = probe(target);
      assert.equal(info.streams.find((s) => s.codec_type === 'video')?.codec_name, 'h264');
      assert.equal(info.streams.find((s) => s.codec_type === 'audio')?.codec_name, 'aac');
      const r = readExport(project, target);
      for (const line of summary(project, r)) console.log(line);
      assert.equal(r.shown, r.frames, `the export holds ceil(${project.end} s × ${project.fps}) frames`);
      for (const e of r.clipEnds) assert.equal(e.got, e.want, `the last frame of ${describeClip(e.clip)}, which plays to its source's end (frame ${e.i})`);
      assert.equal(r.black, 0, 'no black frame');
      assert.deepEqual(r.wrong.slice(0, 20).map(({ i, got, want }) => ({ i, got, want })), [], `${r.wrong.length} wrong frames`);
      for (const b of r.beeps) {
        assert.ok(b.offset !== null && Math.abs(b.offset) <= 0.001, `the beep of ${describeClip(b.clip)} at ${b.at.toFixed(4)} s: ${b.offset === null ? 'not heard' : ms(b.offset)}`);
      }
      assert.equal(r.heard.length, r.beeps.length, `beeps heard at ${r.heard.map((h) => h.toFixed(4)).join(', ')} s`);
    }, { dialogs: 1 });
  }
});
