// The page's export in the real window, end to end: Ctrl+Enter on an open project with one
// 1920x1080 30 fps clip with sound, to the finished MP4. Baseline: a bare ffmpeg transcode of the
// same clip at the same settings (`-c:v libx264 -preset fast -crf 18 -c:a aac`), measured in the
// same run; the figures are the time and file-size ratios against it, and each video's PSNR against
// the source clip (ffmpeg's psnr filter).
//   node bench/window/export.mjs [--seconds 10] [--runs 1] [--keep DIR]
// --keep DIR copies the silent video the export's encoder wrote (as the assembly muxes it) into
// DIR; --source FILE exports a copy of that clip in place of the one made here.
// --composed lays a fully transparent picture over the clip, so every frame is drawn, read back and
// sent as a PNG; its baseline is then also the same chain of bare tools (ffmpeg writing each
// frame's JPEG as get_video_frame answers it, that JPEG as a PNG, the PNGs through x264 at the
// same settings), and the figure is the PSNR of the export against that chain's.
// TRIMLARK_EXE picks the editor, as for tests/window; BENCH_PAGE_LOG=REGEX prints the page's
// console lines that match.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { freshMachine, probe, run } from '../../tests/window/road-lib.mjs';
import { FPS, H, W, makeProject, openProject } from './bench-project.mjs';

const { values: opts } = parseArgs({
  options: {
    seconds: { type: 'string', default: '10' },
    runs: { type: 'string', default: '1' },
    keep: { type: 'string' },
    source: { type: 'string' },
    composed: { type: 'boolean', default: false },
  },
});
const SECONDS = Number(opts.seconds);
const RUNS = Math.max(1, Number(opts.runs));

const { base, settingsDir, clips } = makeProject({ seconds: SECONDS, source: opts.source, veil: opts.composed, prefix: 'trimlark-export-bench-' });
const clip = clips[0];

// ffmpeg as the editor finds it: first on PATH, a wrapper that keeps the mux's video input.
const tools = join(base, 'bin');
mkdirSync(tools);
const realFfmpeg = spawnSync('sh', ['-c', 'command -v ffmpeg'], { encoding: 'utf8' }).stdout.trim();
if (opts.keep) {
  mkdirSync(opts.keep, { recursive: true });
  writeFileSync(join(tools, 'ffmpeg'), `#!/bin/sh
for a in "$@"; do case "$a" in *export_video_only.mp4) [ -f "$a" ] && cp "$a" ${JSON.stringify(opts.keep)}/;; esac; done
exec ${realFfmpeg} "$@"
`);
  chmodSync(join(tools, 'ffmpeg'), 0o755);
}

function timed(fn) {
  const t0 = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - t0) / 1e9;
}
const bareOut = join(base, 'out', 'bare.mp4');
const bare = () => timed(() => run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-i', clip, '-c:v', 'libx264', '-preset', 'fast', '-crf', '18', '-c:a', 'aac', bareOut]));

const answersFile = join(base, 'dialogs.json');
const targets = Array.from({ length: RUNS }, (_, i) => join(base, 'out', `export ${i}.mp4`));
writeFileSync(answersFile, JSON.stringify(targets));
process.env.PATH = `${tools}:${process.env.PATH}`;
const { display, driver, open } = await freshMachine(base, answersFile, { width: 1600, height: 900 });

const lines = [];
const out = (s) => {
  lines.push(s);
  console.log(s);
};
const bareTimes = [];
const exportTimes = [];
try {
  const { session, road } = await open();
  await session.setTimeouts(600000);
  await openProject(session, road, settingsDir);

  for (let r = 0; r < RUNS; r++) {
    bareTimes.push(bare());
    const target = targets[r];
    // The overlay's label, time-stamped in the page, so polling costs the export nothing.
    await session.execute(`
      window.__exportMarks = [];
      if (window.__exportWatch) window.__exportWatch.disconnect();
      window.__exportWatch = new MutationObserver(() => {
        const el = document.querySelector('[data-testid=export-label]');
        const m = el && /(\\d+)%/.exec(el.textContent);
        const last = window.__exportMarks[window.__exportMarks.length - 1];
        if (m && (!last || last[0] !== Number(m[1]))) window.__exportMarks.push([Number(m[1]), performance.now()]);
      });
      window.__exportWatch.observe(document.body, { subtree: true, childList: true, characterData: true });
      window.__exportStart = performance.now();`);
    const t0 = Date.now();
    await road.chord('\uE009', '\uE007');
    await road.waitVisible('[data-testid=export-overlay]', { timeout: 20000 });
    await road.waitGone('[data-testid=export-overlay]', { timeout: 3600000 });
    const seconds = (Date.now() - t0) / 1000;
    if (!existsSync(target)) throw new Error(`no exported file; page console:\n${(await road.consoleLines()).slice(-20).join('\n')}`);
    exportTimes.push(seconds);
    const marks = await session.execute('return { marks: window.__exportMarks, start: window.__exportStart }');
    const at = (p) => {
      const m = marks.marks.find(([v]) => v >= p);
      return m ? ((m[1] - marks.start) / 1000).toFixed(1) + ' s' : '-';
    };
    if (process.env.BENCH_PAGE_LOG) for (const l of (await road.consoleLines()).filter((x) => new RegExp(process.env.BENCH_PAGE_LOG).test(x))) console.log(`# page: ${l}`);
    out(`run ${r + 1}: export ${seconds.toFixed(1)} s (frames done at ${at(70)}, sound mixed at ${at(85)}), bare transcode ${bareTimes[r].toFixed(2)} s`);
  }
  bareTimes.push(bare());
  await session.close();

  const info = probe(targets[RUNS - 1]);
  const v = info.streams.find((s) => s.codec_type === 'video');
  const a = info.streams.find((s) => s.codec_type === 'audio');
  out(`streams: ${v.codec_name} ${v.pix_fmt} ${v.width}x${v.height} ${v.r_frame_rate} ${v.nb_frames} frames; ${a ? `${a.codec_name} ${Math.round(a.bit_rate / 1000)}k` : 'no sound'}; duration ${Number(info.format.duration).toFixed(3)} s`);
  // ffmpeg's psnr filter, frame by frame over the frames both have; the average of its Y, U and V.
  const psnr = (file) => {
    const r = spawnSync('ffmpeg', ['-hide_banner', '-nostats', '-i', file, '-i', clip, '-lavfi', '[0:v][1:v]psnr=shortest=1', '-f', 'null', '-'], { encoding: 'utf8' });
    const m = /PSNR y:[\d.inf]+ u:[\d.inf]+ v:[\d.inf]+ average:([\d.inf]+)/.exec(r.stderr);
    if (!m) throw new Error(`no PSNR for ${file}: ${r.stderr.slice(-500)}`);
    return m[1];
  };
  const mean = (xs) => xs.reduce((x, y) => x + y, 0) / xs.length;
  const size = statSync(targets[RUNS - 1]).size;
  const bareSize = statSync(bareOut).size;
  out(`export of ${SECONDS} s ${W}x${H}@${FPS} with sound: ${mean(exportTimes).toFixed(1)} s; bare ffmpeg transcode ${mean(bareTimes).toFixed(2)} s; ratio ${(mean(exportTimes) / mean(bareTimes)).toFixed(2)}x (target <= 1.5x)`);
  out(`PSNR against the source: export ${psnr(targets[RUNS - 1])} dB; bare transcode ${psnr(bareOut)} dB`);
  if (opts.composed) {
    const chain = join(base, 'chain');
    mkdirSync(chain);
    const ff = (...a) => run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...a]);
    // One ffmpeg a frame: a JPEG's bytes depend on the frames its encoder was given before.
    const frames = Math.round(SECONDS * FPS);
    const jpeg = (i) => new Promise((resolve, reject) => {
      const at = Math.max(0, (i - 0.5) / FPS).toFixed(6);
      const p = spawn('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-ss', at, '-i', clip, '-frames:v', '1', '-f', 'image2', '-c:v', 'mjpeg',
        join(chain, `${String(i + 1).padStart(5, '0')}.jpg`)], { stdio: 'ignore' });
      p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`ffmpeg failed on frame ${i}`))));
    });
    let next = 0;
    await Promise.all(Array.from({ length: 4 }, async () => {
      while (next < frames) await jpeg(next++);
    }));
    ff('-i', join(chain, '%05d.jpg'), join(chain, '%05d.png'));
    const chained = join(base, 'out', 'chain.mp4');
    ff('-framerate', String(FPS), '-i', join(chain, '%05d.png'), '-c:v', 'libx264', '-preset', 'fast', '-crf', '18', '-pix_fmt', 'yuv420p', chained);
    const e = Number(psnr(targets[RUNS - 1]));
    const c = Number(psnr(chained));
    out(`composed frames: PSNR against the source: export ${e.toFixed(3)} dB; bare chain (JPEG, PNG, x264) ${c.toFixed(3)} dB; difference ${(e - c).toFixed(3)} dB (target within 0.3 dB)`);
  }
  out(`file size: ${(size / 1e6).toFixed(2)} MB; bare ${(bareSize / 1e6).toFixed(2)} MB; ratio ${(size / bareSize).toFixed(2)}x (target <= 1.5x)`);
} finally {
  await driver.stop();
  await display.stop();
  if (!opts.keep) rmSync(base, { recursive: true, force: true });
  else console.log(`# kept ${base}`);
}
process.exit(0);
