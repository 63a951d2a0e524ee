// PNG encoders for an exported 1920x1080 frame in the real window's workers (WebKitGTK), each
// with its Base64 text as save_export_frame takes it: the canvas's own encoder (convertToBlob),
// a PNG writer over CompressionStream('deflate'), and fflate's deflate at low levels. Each line
// prints the time per frame, the text's size and ffmpeg's time to decode the PNG again; the bare
// figure is one copy of the frame's bytes in the same worker.
//   node bench/window/png.mjs [--frames 6]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { repoRoot, startDisplay, startDriver, tempDir } from '../../tests/window/lib.mjs';
import { run } from '../../tests/window/road-lib.mjs';

const { values: opts } = parseArgs({ options: { frames: { type: 'string', default: '6' } } });
const FRAMES = Number(opts.frames);
const W = 1920, H = 1080;

// One frame of a detailed moving picture as the export draws it: a JPEG as get_video_frame
// gives it, decoded to RGBA.
const jpeg = run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', `mandelbrot=size=${W}x${H}:rate=30,noise=alls=2:allf=t`,
  '-ss', '1', '-frames:v', '1', '-f', 'image2', '-vcodec', 'mjpeg', 'pipe:1']);
const rgba = run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'image2pipe', '-i', 'pipe:0', '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { input: jpeg });
const fflate = readFileSync(join(repoRoot, 'ui', 'node_modules', 'fflate', 'umd', 'index.js'), 'utf8');

const workerCode = `
${fflate}
const CRC = new Int32Array(256);
for (let n = 0; n < 256; n++) { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1; CRC[n] = c; }
function crc32(bufs) { let c = -1; for (const b of bufs) for (let i = 0; i < b.length; i++) c = CRC[(c ^ b[i]) & 255] ^ (c >>> 8); return ~c >>> 0; }
function be32(v) { return new Uint8Array([v >>> 24, (v >>> 16) & 255, (v >>> 8) & 255, v & 255]); }
function chunk(type, data) {
  const t = new TextEncoder().encode(type);
  return [be32(data.length), t, data, be32(crc32([t, data]))];
}
function filtered(px, w, h, mode) {
  const row = w * 4, out = new Uint8Array((row + 1) * h);
  for (let y = 0; y < h; y++) {
    const o = y * (row + 1), s = y * row;
    if (mode === 0) { out[o] = 0; out.set(px.subarray(s, s + row), o + 1); continue; }
    if (mode === 1) { out[o] = 1; for (let i = 0; i < 4; i++) out[o + 1 + i] = px[s + i]; for (let i = 4; i < row; i++) out[o + 1 + i] = px[s + i] - px[s + i - 4]; continue; }
    out[o] = 2; if (y === 0) { out.set(px.subarray(s, s + row), o + 1); out[o] = 0; continue; }
    for (let i = 0; i < row; i++) out[o + 1 + i] = px[s + i] - px[s - row + i];
  }
  return out;
}
function png(w, h, idat) {
  const ihdr = new Uint8Array(13); const v = new DataView(ihdr.buffer);
  v.setUint32(0, w); v.setUint32(4, h); ihdr[8] = 8; ihdr[9] = 6;
  return new Blob([new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), ...chunk('IHDR', ihdr), ...chunk('IDAT', idat), ...chunk('IEND', new Uint8Array(0))]);
}
async function viaStream(data) {
  const s = new Blob([data]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(s).arrayBuffer());
}
function b64btoa(bytes) { let out = ''; for (let i = 0; i < bytes.length; i += 24576) out += btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + 24576))); return out; }
function b64reader(blob) { return new FileReaderSync().readAsDataURL(blob); }
const enc = {
  bare: async (px) => new Blob([px.slice()]),
  canvas: async (px, w, h) => { const c = new OffscreenCanvas(w, h); c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(px.buffer.slice(0)), w, h), 0, 0); return c.convertToBlob({ type: 'image/png' }); },
  'stream-none': async (px, w, h) => png(w, h, await viaStream(filtered(px, w, h, 0))),
  'stream-sub': async (px, w, h) => png(w, h, await viaStream(filtered(px, w, h, 1))),
  'stream-up': async (px, w, h) => png(w, h, await viaStream(filtered(px, w, h, 2))),
  'fflate0-none': async (px, w, h) => png(w, h, fflate.zlibSync(filtered(px, w, h, 0), { level: 0 })),
  'fflate1-none': async (px, w, h) => png(w, h, fflate.zlibSync(filtered(px, w, h, 0), { level: 1 })),
  'fflate1-sub': async (px, w, h) => png(w, h, fflate.zlibSync(filtered(px, w, h, 1), { level: 1 })),
  'fflate1-up': async (px, w, h) => png(w, h, fflate.zlibSync(filtered(px, w, h, 2), { level: 1 })),
  'fflate2-up': async (px, w, h) => png(w, h, fflate.zlibSync(filtered(px, w, h, 2), { level: 2 })),
};
onmessage = async (e) => {
  const { name, px, w, h, frames, b64 } = e.data;
  const times = [], b64times = [];
  let text = '', blob;
  for (let i = 0; i < frames; i++) {
    const t0 = performance.now();
    blob = await enc[name](px, w, h);
    const t1 = performance.now();
    text = b64 === 'reader' ? b64reader(blob) : 'data:image/png;base64,' + b64btoa(new Uint8Array(await blob.arrayBuffer()));
    b64times.push(performance.now() - t1);
    times.push(t1 - t0);
  }
  const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  postMessage({ encode: med(times), base64: med(b64times), size: blob.size, text });
};`;

const display = await startDisplay({ windowManager: false });
const driver = await startDriver(display.env({ XDG_DATA_HOME: tempDir('trimlark-bench-') }));
try {
  const session = await driver.session();
  await session.setTimeouts(600000);
  await session.executeAsync(`window.__px = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
    window.__worker = new Worker(URL.createObjectURL(new Blob([args[1]], { type: 'text/javascript' })));`, [rgba.toString('base64'), workerCode]);
  const names = ['bare', 'canvas', 'stream-none', 'stream-sub', 'stream-up', 'fflate0-none', 'fflate1-none', 'fflate1-sub', 'fflate1-up', 'fflate2-up'];
  const dir = tempDir('trimlark-png-bench-');
  let bare = 0;
  console.log(`PNG of a ${W}x${H} frame in a worker, median of ${FRAMES} (bare: copying the frame's ${(W * H * 4 / 1e6).toFixed(1)} MB)`);
  for (const name of names) {
    for (const b64 of name === 'canvas' ? ['btoa', 'reader'] : ['btoa']) {
      const r = await session.executeAsync(`return await new Promise((res) => {
        window.__worker.onmessage = (e) => { window.__text = e.data.text; res(e.data); };
        window.__worker.postMessage({ name: args[0], px: window.__px, w: ${W}, h: ${H}, frames: ${FRAMES}, b64: args[1] });
      });`, [name, b64]);
      if (name === 'bare') {
        bare = r.encode;
        console.log(`  bare copy ${bare.toFixed(1)} ms`);
        continue;
      }
      // The text through the bridge as save_export_frame's argument (to a name no command has).
      const crossing = await session.executeAsync(`const t = [];
        for (let i = 0; i < 5; i++) {
          const t0 = performance.now();
          await window.__TRIMLARK__.invoke('bench_sink_not_a_command', { projectPath: '/tmp', frameIndex: i, pngBase64: window.__text }).catch(() => {});
          t.push(performance.now() - t0);
        }
        return t.sort((a, b) => a - b)[2];`);
      const file = join(dir, name + '.png');
      const { writeFileSync } = await import('node:fs');
      writeFileSync(file, Buffer.from(r.text.slice(r.text.indexOf(',') + 1), 'base64'));
      const t0 = process.hrtime.bigint();
      for (let i = 0; i < 5; i++) run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-i', file, '-f', 'null', '-']);
      const dec = Number(process.hrtime.bigint() - t0) / 5e6;
      // The picture must come back whole.
      const back = run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-']);
      const same = Buffer.compare(back, rgba) === 0;
      console.log(`  ${(name + (name === 'canvas' ? ' +' + b64 : '')).padEnd(16)} encode ${r.encode.toFixed(1).padStart(7)} ms  base64 ${r.base64.toFixed(1).padStart(6)} ms  ${(r.size / 1e6).toFixed(2)} MB  bridge ${crossing.toFixed(0)} ms  ffmpeg decode+start ${dec.toFixed(0)} ms  ratio ${(r.encode / bare).toFixed(1)}x${same ? '' : '  NOT LOSSLESS'}`);
    }
  }
  await session.close();
} finally {
  await driver.stop();
  await display.stop();
  process.exit(0);
}
