import { spawnSync } from 'node:child_process';
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { base64Of, encodePng, huffmanDeflate, huffmanLengths, pngDataUrl } from './png';

const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;

/** RGBA pixels ffmpeg decodes from the PNG (a decoder that is not ours). */
function decodeWithFfmpeg(png: Uint8Array): Buffer {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'png_pipe', '-i', '-', '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], {
    input: png,
    maxBuffer: 1 << 26,
  });
  if (r.status !== 0) throw new Error(String(r.stderr));
  return r.stdout;
}

const join = (parts: Uint8Array[]) => Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.byteLength)));

/** A picture with detail, gradients and (unless opaque) varying alpha. */
function picture(w: number, h: number, opaque: boolean): Uint8Array {
  const px = new Uint8Array(w * h * 4);
  let seed = 7;
  for (let i = 0; i < w * h; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    px[i * 4] = (i * 7) & 255;
    px[i * 4 + 1] = seed >>> 24;
    px[i * 4 + 2] = (i / w) & 255;
    px[i * 4 + 3] = opaque ? 255 : (seed >>> 16) & 255;
  }
  return px;
}

function noise(n: number): Uint8Array {
  const out = new Uint8Array(n);
  let seed = 99;
  for (let i = 0; i < n; i++) out[i] = (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
  return out;
}

/** The same bytes one byte into a larger buffer. */
function unaligned(px: Uint8Array): Uint8Array {
  const out = new Uint8Array(px.length + 1).subarray(1);
  out.set(px);
  return out;
}

function flip(px: Uint8Array, w: number, h: number): Uint8Array {
  const out = new Uint8Array(px.length);
  for (let y = 0; y < h; y++) out.set(px.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
  return out;
}

describe.skipIf(!hasFfmpeg)('encodePng', () => {
  it.each([
    ['an opaque frame read bottom row first', 64, 48, true, true, 'detail'],
    ['a frame with alpha, top row first', 33, 17, false, false, 'detail'],
    ['one pixel', 1, 1, true, true, 'detail'],
    ['one pixel with alpha', 1, 1, false, true, 'detail'],
    ['a frame of one colour (nearly every byte the same)', 40, 30, true, true, 'flat'],
    ['an odd width with alpha, over 64 KB', 301, 80, false, true, 'detail'],
    ['a frame of every byte value alike (noise)', 256, 64, false, false, 'noise'],
    ['an opaque frame not aligned to whole pixels in its buffer', 20, 10, true, true, 'unaligned'],
  ] as const)('%s decodes to the same pixels, rows top first', async (_name, w, h, opaque, bottomUp, kind) => {
    const px =
      kind === 'detail' ? picture(w, h, opaque)
      : kind === 'flat' ? new Uint8Array(w * h * 4).fill(255).map((v, i) => (i % 4 === 1 ? 40 : v))
      : kind === 'noise' ? noise(w * h * 4)
      : unaligned(picture(w, h, opaque));
    const png = join(await encodePng(px, w, h, { bottomUp }));
    const back = decodeWithFfmpeg(png);
    expect(Buffer.compare(back, Buffer.from(bottomUp ? flip(px, w, h) : px))).toBe(0);
  });

  it('an opaque frame is written as RGB, one with alpha as RGBA; the zlib stream checks out', async () => {
    for (const opaque of [true, false]) {
      const png = join(await encodePng(picture(8, 4, opaque), 8, 4));
      expect(png[25]).toBe(opaque ? 2 : 6); // IHDR colour type
      const idatLength = png.readUInt32BE(33);
      expect(png.subarray(37, 41).toString()).toBe('IDAT');
      expect(inflateSync(png.subarray(41, 41 + idatLength)).length).toBe((8 * (opaque ? 3 : 4) + 1) * 4);
    }
  });

  it('refuses pixels of another size', async () => {
    await expect(encodePng(new Uint8Array(12), 2, 2)).rejects.toThrow('expected 2x2 RGBA pixels');
  });
});

describe('huffmanDeflate', () => {
  // Counts that grow like the Fibonacci numbers give the deepest Huffman trees.
  const fibonacci = (symbols: number) => {
    const counts = [1, 1];
    while (counts.length < symbols) counts.push(counts.at(-1)! + counts.at(-2)!);
    return counts;
  };

  it.each([
    ['no bytes', new Uint8Array(0)],
    ['one byte value only', new Uint8Array(1000).fill(7)],
    ['two byte values', Uint8Array.from({ length: 999 }, (_, i) => (i % 3 ? 0 : 255))],
    ['every byte value, evenly', Uint8Array.from({ length: 4096 }, (_, i) => i & 255)],
    ['byte counts that would need codes over 15 bits', Uint8Array.from(fibonacci(24).flatMap((c, v) => Array(c).fill(v)))],
    ['noise', noise(70000)],
  ])('%s: zlib inflates it to the same bytes', (_name, data) => {
    expect(Buffer.compare(inflateSync(huffmanDeflate(data)), Buffer.from(data))).toBe(0);
  });

  it('code lengths stay within 15 bits and form a complete prefix code', () => {
    for (const counts of [fibonacci(30), [5, 0, 3], [1, 1], Array.from({ length: 257 }, (_, i) => i + 1)]) {
      const lengths = huffmanLengths(counts);
      const used = counts.filter((c) => c > 0).length;
      expect(Math.max(...lengths)).toBeLessThanOrEqual(15);
      counts.forEach((c, i) => expect(lengths[i] > 0).toBe(c > 0));
      if (used > 1) expect([...lengths].reduce((sum, l) => sum + (l ? 2 ** -l : 0), 0)).toBe(1);
    }
  });
});

describe('pngDataUrl', () => {
  it('is a PNG data URL of standard, padded Base64', () => {
    for (const bytes of [[], [1], [1, 2], [1, 2, 3], [251, 255, 254, 0, 63]]) {
      const parts = [new Uint8Array(bytes.slice(0, 1)), new Uint8Array(bytes.slice(1))];
      const expected = Buffer.from(bytes).toString('base64');
      expect(pngDataUrl(parts)).toBe('data:image/png;base64,' + expected);
      expect(base64Of(parts)).toBe(expected);
    }
  });
});
