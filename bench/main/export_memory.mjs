// The host's resident memory across exports, export after export, through the command driver:
// each export asks for every frame of a 1080p clip as the page does (get_video_frame), hands a
// 1080p PNG per frame to save_export_frame and assembles the video. Printed: the host's resident
// size before the first export (its level with the clip's decoders warm) and after each export,
// and each one's growth over that level (target: within 50 MB). --named sends every frame as the
// page sends an untouched one: no get_video_frame, no PNG, the clip and time instead.
//   node bench/main/export_memory.mjs [--exports 6] [--seconds 5] [--named]
// TRIMLARK_INVOKE picks the driver (default build/src/main/trimlark-invoke).
import { spawn, execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { tmpdir, loadavg } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const { values: opts } = parseArgs({ options: { exports: { type: 'string', default: '6' }, seconds: { type: 'string', default: '5' }, named: { type: 'boolean', default: false } } });
const EXPORTS = Number(opts.exports);
const SECONDS = Number(opts.seconds);
const FPS = 30;
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const invoke = process.env.TRIMLARK_INVOKE ?? join(root, 'build/src/main/trimlark-invoke');
if (!existsSync(invoke)) throw new Error(`no ${invoke}: build the host first`);

const work = mkdtempSync(join(tmpdir(), 'trimlark-export-memory-'));
const project = join(work, 'Bench');
mkdirSync(project, { recursive: true });
const clip = join(work, 'clip.mp4');
const ff = (args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
ff(['-f', 'lavfi', '-i', `mandelbrot=size=1920x1080:rate=${FPS},noise=alls=2:allf=t`, '-t', String(SECONDS + 1), '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '18', '-g', '60', '-bf', '2', '-pix_fmt', 'yuv420p', clip]);
ff(['-i', clip, '-frames:v', '1', join(work, 'frame.png')]);
const png = readFileSync(join(work, 'frame.png')).toString('base64');

// the answers come through a named pipe, a line each (frames are megabytes: no file to re-read)
const outFile = join(work, 'answers.pipe');
execFileSync('mkfifo', [outFile]);
const child = spawn(invoke, ['--lines', outFile], { stdio: ['pipe', 'ignore', 'inherit'] });
const waiting = new Map();
const answers = createInterface({ input: createReadStream(outFile), crlfDelay: Infinity });
answers.on('line', (line) => {
  const a = JSON.parse(line);
  const w = waiting.get(a.id);
  if (!w) return;
  waiting.delete(a.id);
  if ('err' in a) w.reject(new Error(`${w.cmd}: ${a.err}`));
  else w.resolve(a.ok);
});
let next = 0;
/** Sends one request and waits for its answer. */
function call(cmd, args) {
  const id = next++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { cmd, resolve, reject });
    child.stdin.write(JSON.stringify({ cmd, args, wait: true }) + '\n');
  });
}

const residentMB = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]) / 1024;

async function exportOnce(n) {
  const frames = SECONDS * FPS;
  for (let i = 0; i < frames; i++) {
    const timeMs = (i * 1000) / FPS;
    if (opts.named) {
      await call('save_export_frame', { projectPath: project, frameIndex: i, pngBase64: '', sourcePath: clip, sourceTimeMs: timeMs });
      continue;
    }
    await call('get_video_frame', { path: clip, timeMs });
    await call('save_export_frame', { projectPath: project, frameIndex: i, pngBase64: png });
  }
  await call('assemble_exported_video', { projectPath: project, targetPath: join(work, `out${n}.mp4`), fps: FPS, duration: SECONDS, width: 1920, height: 1080 });
}

console.log(`host memory across exports of ${SECONDS} s of 1080p${FPS}${opts.named ? ', frames named' : ''}; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
try {
  // warm: the clip's decoders open and the first frames made, as before an export in the editor
  const warm = Number(process.env.WARM_FRAMES ?? 10);
  for (let i = 0; i < warm; i++) await call("get_video_frame", { path: clip, timeMs: (i * 1000) / FPS });
  await new Promise((r) => setTimeout(r, 500));
  const level = residentMB();
  console.log(`before the first export: ${level.toFixed(0)} MB`);
  let worst = 0;
  for (let n = 1; n <= EXPORTS; n++) {
    await exportOnce(n);
    await new Promise((r) => setTimeout(r, 500));
    const mb = residentMB();
    worst = Math.max(worst, mb - level);
    console.log(`after export ${n}: ${mb.toFixed(0)} MB, ${(mb - level).toFixed(0)} MB over the level (ratio ${(mb / level).toFixed(2)})`);
  }
  console.log(`largest growth over the level: ${worst.toFixed(0)} MB (target <= 50 MB)`);
} finally {
  child.stdin.end();
  child.kill();
  answers.close();
  rmSync(work, { recursive: true, force: true });
}
