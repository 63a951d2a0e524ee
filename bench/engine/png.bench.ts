// The export's PNG writer on one 1920x1080 frame of noisy footage (a detailed picture with grain,
// through JPEG as get_video_frame gives it), read back bottom row first, with the writer's buffers
// kept from frame to frame as the export's workers keep them. Printed next to the bare job it
// does, measured in the same run: zlib's own Huffman-only deflate (C, level 1, Z_HUFFMAN_ONLY) of
// the same "up"-filtered scan lines, which leaves out the filtering and the chunks' checksums that
// the writer's figure holds. The data URL's Base64 is the platform's own in the window, so it is
// left out here.
// Run: cd ui && npx vitest bench --run ../bench/engine/png.bench.ts
import { spawnSync } from 'node:child_process';
import { constants, deflateSync } from 'node:zlib';
import { afterAll, bench, describe } from 'vitest';
import { encodePng, scanLines, type PngScratch } from '../../ui/src/engine/export/png';

const W = 1920;
const H = 1080;

function ffmpeg(args: string[], input?: Uint8Array): Buffer {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', ...args], { input, maxBuffer: 1 << 26 });
  if (r.status !== 0) throw new Error(`ffmpeg: ${String(r.stderr)}`);
  return r.stdout;
}

const jpeg = ffmpeg(['-f', 'lavfi', '-i', `mandelbrot=size=${W}x${H}:rate=30,noise=alls=2:allf=t`, '-ss', '1', '-frames:v', '1', '-f', 'image2', '-vcodec', 'mjpeg', 'pipe:1']);
const decoded = ffmpeg(['-f', 'image2pipe', '-i', 'pipe:0', '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], jpeg);
// in a buffer of its own, whole and aligned, as the read-back gives it to the workers
const pixels = new Uint8Array(decoded.length);
pixels.set(decoded);
const lines = scanLines(pixels, W, H, true).lines.slice();

const scratch: PngScratch = {};
let sink = 0;
const encode = async () => {
  const parts = await encodePng(pixels, W, H, { bottomUp: true, scratch });
  sink += parts.reduce((n, p) => n + p.length, 0);
};
const zlibHuffman = () => {
  sink += deflateSync(lines, { level: 1, strategy: constants.Z_HUFFMAN_ONLY }).length;
};

describe('png writer, 1920x1080 noisy frame', () => {
  bench('encodePng', encode, { iterations: 20 });
  bench('bare: zlib Huffman-only deflate of the same scan lines', zlibHuffman, { iterations: 20 });
});

/** The median time of a call, in ms. */
async function perCall(f: () => unknown, iterations: number): Promise<number> {
  for (let i = 0; i < 5; i++) await f();
  const times: number[] = [];
  for (let i = 0; i < iterations; i++) {
    const t0 = performance.now();
    await f();
    times.push(performance.now() - t0);
  }
  return times.sort((a, b) => a - b)[iterations >> 1];
}

afterAll(async () => {
  const t = await perCall(encode, 30);
  const bare = await perCall(zlibHuffman, 30);
  const png = (await encodePng(pixels, W, H, { bottomUp: true, scratch })).reduce((n, p) => n + p.length, 0);
  const zlibSize = deflateSync(lines, { level: 1, strategy: constants.Z_HUFFMAN_ONLY }).length;
  const mb = (n: number) => (n / 1e6).toFixed(3);
  console.log(
    `[bench] encodePng, 1920x1080 noisy frame (${mb(lines.length)} MB of scan lines): ${t.toFixed(2)} ms, ${mb(png)} MB; ` +
      `bare zlib Huffman-only ${bare.toFixed(2)} ms, ${mb(zlibSize)} MB (${(t / bare).toFixed(2)}× bare)`,
  );
  if (sink === 42) console.log('');
});
