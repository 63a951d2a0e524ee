// The program monitor in the real window: new pictures a second while one 1080p clip plays and
// while four stacked 1080p clips play, and how long a seek takes to show its new picture. A new
// picture is counted when the compositor uploads a new video frame as a texture (four stacked
// clips upload four per picture). The seek's baseline is one frame of an open decoder (a libav
// decoder already open on the file, seeking to the time and decoding to the frame: media_bench
// open-decoder) plus the page's draw of a JPEG of it, both measured in the same run; beside it,
// for scale, one bare ffmpeg run giving the same frame as a JPEG plus the draw.
//   node bench/window/preview.mjs [--seconds 8] [--seeks 8]
// TRIMLARK_EXE picks the editor, as for tests/window; TRIMLARK_MEDIA_BENCH the media_bench
// program (default build/bench/media/media_bench: cmake --build build --target media_bench).
import { existsSync, rmSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { sleep } from '../../tests/window/lib.mjs';
import { freshMachine, run } from '../../tests/window/road-lib.mjs';
import { makeClip, makeProject, openProject } from './bench-project.mjs';
import { join } from 'node:path';
import { repoRoot, tempDir } from '../../tests/window/lib.mjs';

const { values: opts } = parseArgs({ options: { seconds: { type: 'string', default: '8' }, seeks: { type: 'string', default: '8' } } });
const PLAY = Number(opts.seconds);
const SEEKS = Number(opts.seeks);
const CLIP_SECONDS = 20;
const MEDIA_BENCH = process.env.TRIMLARK_MEDIA_BENCH ?? join(repoRoot, 'build/bench/media/media_bench');
if (!existsSync(MEDIA_BENCH)) throw new Error(`no ${MEDIA_BENCH}: cmake --build build --target media_bench`);
// A ruler press seeks this much before the pointer (the timeline's lead).
const SEEK_LEAD = 0.05;

/** Milliseconds of an open decoder's seek and decode to the frame at `seconds` of `file`. */
function openDecoderMs(file, seconds) {
  const line = run(MEDIA_BENCH, ['open-decoder', file, seconds.toFixed(3)]).toString().trim();
  const ms = Number(line.split(' ')[1]);
  if (!Number.isFinite(ms)) throw new Error(`media_bench open-decoder answered ${JSON.stringify(line)}`);
  return ms;
}

// Every upload of a 1080p picture (an image element, a bitmap or pixels) into a WebGL texture that
// WebGL took, time-stamped at its end, with the picture's width; refused uploads are counted apart.
const HOOK = `
  if (!window.__uploads) {
    window.__uploads = [];
    window.__refused = 0;
    for (const C of [WebGLRenderingContext, WebGL2RenderingContext]) {
      for (const name of ['texImage2D', 'texSubImage2D']) {
        const orig = C.prototype[name];
        C.prototype[name] = function (...a) {
          const src = a[a.length - 1];
          const r = orig.apply(this, a);
          // stamped once the picture is in the texture, as the draw it is set against counts it
          const width = src instanceof HTMLImageElement ? src.naturalWidth : src instanceof ImageBitmap || src instanceof ImageData ? src.width : 0;
          if (width >= 1920) {
            if (this.getError() === this.NO_ERROR) window.__uploads.push([performance.now(), width]);
            else window.__refused++;
          }
          return r;
        };
      }
    }
  }`;

const source = join(tempDir('trimlark-preview-src-'), 'clip.mp4');
makeClip(source, CLIP_SECONDS);
const lines = [];
const out = (s) => {
  lines.push(s);
  console.log(s);
};

async function withProject(layers, fn) {
  const p = makeProject({ seconds: CLIP_SECONDS, layers, source, prefix: 'trimlark-preview-bench-' });
  const answers = join(p.base, 'dialogs.json');
  const { writeFileSync } = await import('node:fs');
  writeFileSync(answers, '[]');
  const { display, driver, open } = await freshMachine(p.base, answers, { width: 1600, height: 900 });
  try {
    const { session, road } = await open();
    await session.setTimeouts(600000);
    await openProject(session, road, p.settingsDir, { before: HOOK });
    await sleep(1500); // the first draw and the thumbnails settle
    await fn(session, road, p);
    await session.close();
  } finally {
    await driver.stop();
    await display.stop();
    rmSync(p.base, { recursive: true, force: true });
  }
}

async function playing(layers) {
  let rate = 0;
  await withProject(layers, async (session, road) => {
    // Space plays (the pointer away from the source pane); a second Space pauses.
    const box = await road.rect('[data-testid=program-canvas]');
    await road.hover({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
    await session.execute('window.__uploads.length = 0;');
    await road.keys('\uE00D');
    await sleep(PLAY * 1000);
    await road.keys('\uE00D');
    const uploads = await session.execute('return window.__uploads');
    const refused = await session.execute('return window.__refused');
    if (refused) throw new Error(`WebGL refused ${refused} picture uploads`);
    // the first second ramps up: count from the first upload on
    const span = uploads.length > 1 ? (uploads.at(-1)[0] - uploads[0][0]) / 1000 : PLAY;
    rate = uploads.length / layers / Math.max(span, 1);
  });
  return rate;
}

async function seeking() {
  const r = { seek: [], open: [], bare: [], draw: [] };
  await withProject(1, async (session, road, p) => {
    const ruler = await road.rect('[data-testid=ruler]');
    const pps = Number(await session.execute('const z = document.querySelector("[data-testid=zoom]"); return z ? z.value : 10'));
    for (let i = 0; i < SEEKS; i++) {
      // far apart, so no answer is a neighbour's; inside the ruler's visible part
      const x = Math.round(ruler.x + Math.min(ruler.width - 5, (1.3 + ((i * 7.7) % 15) + SEEK_LEAD) * pps));
      // the time the page seeks to, so both baselines decode its frame
      const t = Math.max(0, (x - ruler.x) / pps - SEEK_LEAD);
      await session.execute('window.__uploads.length = 0; window.__seekAt = null; document.querySelector("[data-testid=ruler]").addEventListener("pointerdown", () => (window.__seekAt = performance.now()), { once: true, capture: true });');
      await road.xclick({ x, y: ruler.y + ruler.height / 2 });
      let shown = null;
      for (let k = 0; k < 200 && !shown; k++) {
        await sleep(25);
        shown = await session.execute('return window.__seekAt !== null && window.__uploads.find((u) => u[0] > window.__seekAt) ? window.__uploads.find((u) => u[0] > window.__seekAt)[0] - window.__seekAt : null');
      }
      if (shown !== null) r.seek.push(shown);
      const t0 = process.hrtime.bigint();
      run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-ss', t.toFixed(3), '-i', p.clips[0], '-frames:v', '1', '-f', 'image2', '-vcodec', 'mjpeg', 'pipe:1']);
      r.bare.push(Number(process.hrtime.bigint() - t0) / 1e6);
      r.open.push(openDecoderMs(p.clips[0], t));
    }
    // The page's draw of a 1080p JPEG: decode, upload, render of one textured plane.
    const jpeg = run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-ss', '2', '-i', p.clips[0], '-frames:v', '1', '-f', 'image2', '-vcodec', 'mjpeg', 'pipe:1']);
    r.draw = await session.executeAsync(`
      const url = 'data:image/jpeg;base64,' + args[0];
      const c = document.createElement('canvas'); c.width = 1920; c.height = 1080;
      const gl = c.getContext('webgl2');
      const tex = gl.createTexture();
      const times = [];
      for (let i = 0; i < 5; i++) {
        const t0 = performance.now();
        const img = new Image(); img.src = url; await img.decode();
        gl.bindTexture(gl.TEXTURE_2D, tex);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, img);
        gl.clear(gl.COLOR_BUFFER_BIT);
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        times.push(performance.now() - t0);
      }
      return times;`, [jpeg.toString('base64')]);
  });
  return r;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const one = await playing(1);
out(`one 1080p clip playing: ${one.toFixed(1)} new pictures a second (target >= 9)`);
const four = await playing(4);
out(`four stacked 1080p clips playing: ${four.toFixed(1)} new pictures a second (target >= 5)`);
const s = await seeking();
if (!s.seek.length) throw new Error('no seek showed a new picture');
const seek = median(s.seek);
const draw = median(s.draw);
out(`seek to a new picture: median ${seek.toFixed(0)} ms of ${s.seek.length}; open-decoder frame ${median(s.open).toFixed(0)} ms + draw ${draw.toFixed(0)} ms; ratio ${(seek / (median(s.open) + draw)).toFixed(2)}x (target <= 1.5x)`);
out(`  for scale: bare ffmpeg run ${median(s.bare).toFixed(0)} ms + draw ${draw.toFixed(0)} ms; ratio ${(seek / (median(s.bare) + draw)).toFixed(2)}x`);
process.exit(0);
