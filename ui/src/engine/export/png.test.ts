import { spawnSync } from 'node:child_process';
import { deflateSync, inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { base64Of, encodePng, huffmanDeflate, huffmanLengths, pngDataUrl, scanLines, type PngScratch } from './png';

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

/** Whether every chunk's CRC matches its type and data (bit by bit, as the format defines it). */
function chunkCrcsHold(png: Buffer): boolean {
  const crc = (b: Buffer) => {
    let c = ~0;
    for (const byte of b) {
      c ^= byte;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    return ~c >>> 0;
  };
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    if (crc(png.subarray(at + 4, at + 8 + length)) !== png.readUInt32BE(at + 8 + length)) return false;
    at += 12 + length;
  }
  return true;
}

/** The IDAT chunks' data, joined. */
function idatOf(png: Buffer): Buffer {
  const parts: Buffer[] = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    if (png.subarray(at + 4, at + 8).toString() === 'IDAT') parts.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  return Buffer.concat(parts);
}

/**
 * One flat colour with a few scattered pixels of noise: most of their byte values turn up nowhere
 * else, so a code made from a sample of the frame misses them.
 */
function sparse(w: number, h: number): Uint8Array {
  const px = new Uint8Array(w * h * 4);
  for (let i = 0; i < px.length; i += 4) px.set([30, 60, 90, 255], i);
  const dots = noise(400);
  for (let k = 0; k < 100; k++) {
    const at = ((dots[4 * k] | (dots[4 * k + 1] << 8) | (dots[4 * k + 2] << 16)) % (w * h)) * 4;
    px.set([dots[4 * k + 3], dots[4 * k + 2] ^ 0x5a, dots[4 * k + 1] ^ 0xa5, 255], at);
  }
  return px;
}

function flip(px: Uint8Array, w: number, h: number): Uint8Array {
  const out = new Uint8Array(px.length);
  for (let y = 0; y < h; y++) out.set(px.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
  return out;
}

// Each case runs ffmpeg, which takes seconds on a loaded machine.
describe.skipIf(!hasFfmpeg)('encodePng', { timeout: 30_000 }, () => {
  it.each([
    ['an opaque frame read bottom row first', 64, 48, true, true, 'detail'],
    ['a frame with alpha, top row first', 33, 17, false, false, 'detail'],
    ['one pixel', 1, 1, true, true, 'detail'],
    ['one pixel with alpha', 1, 1, false, true, 'detail'],
    ['a frame of one colour (nearly every byte the same)', 40, 30, true, true, 'flat'],
    ['an odd width with alpha, over 64 KB', 301, 80, false, true, 'detail'],
    ['a frame of every byte value alike (noise)', 256, 64, false, false, 'noise'],
    ['an opaque frame not aligned to whole pixels in its buffer', 20, 10, true, true, 'unaligned'],
    ['an opaque frame of an odd width, top row first', 3, 5, true, false, 'detail'],
    ['opaque noise (the longest codes)', 96, 40, true, true, 'noise'],
    ['opaque rows longer than one run of the checksum, of an odd width', 1301, 3, true, true, 'detail'],
    ['a large opaque frame, its code made from a sample, top row first', 1921, 600, true, false, 'detail'],
    ['a large opaque frame with bytes its sample misses', 1200, 900, true, true, 'sparse'],
    ['a large frame with alpha, its code made from a sample', 700, 400, false, true, 'detail'],
  ] as const)('%s decodes to the same pixels, rows top first', async (_name, w, h, opaque, bottomUp, kind) => {
    const px =
      kind === 'detail' ? picture(w, h, opaque)
      : kind === 'flat' ? new Uint8Array(w * h * 4).fill(255).map((v, i) => (i % 4 === 1 ? 40 : v))
      : kind === 'noise' ? noise(w * h * 4).map((v, i) => (opaque && i % 4 === 3 ? 255 : v))
      : kind === 'sparse' ? sparse(w, h)
      : unaligned(picture(w, h, opaque));
    const png = join(await encodePng(px, w, h, { bottomUp }));
    const back = decodeWithFfmpeg(png);
    expect(Buffer.compare(back, Buffer.from(bottomUp ? flip(px, w, h) : px))).toBe(0);
    // zlib checks the Adler-32; the filtered rows are those scanLines writes
    expect(Buffer.compare(inflateSync(idatOf(png)), Buffer.from(scanLines(px, w, h, bottomUp).lines))).toBe(0);
    expect(chunkCrcsHold(png)).toBe(true);
  });

  it('another deflate gets the scan lines, and its stream is taken as it comes', async () => {
    // one byte into its buffer, so the chunk's checksum starts off a word boundary
    const deflate = (lines: Uint8Array) => unaligned(deflateSync(lines));
    for (const opaque of [true, false]) {
      const px = picture(50, 30, opaque);
      const png = join(await encodePng(px, 50, 30, { deflate }));
      expect(Buffer.compare(decodeWithFfmpeg(png), Buffer.from(px))).toBe(0);
      expect(chunkCrcsHold(png)).toBe(true);
    }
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

  it('one writer\'s buffers, kept from frame to frame, leave nothing of an earlier frame', async () => {
    const scratch: PngScratch = {};
    const frames = [[64, 48, false, 1], [64, 48, true, 2], [16, 9, true, 3], [70, 50, false, 4], [800, 500, true, 5], [33, 7, true, 6]] as const;
    for (const [w, h, opaque, seed] of frames) {
      const px = picture(w, h, opaque).map((v, i) => (i % 4 === 3 && opaque ? v : (v + seed * 31) & 255));
      const url = pngDataUrl(await encodePng(px, w, h, { bottomUp: true, scratch }), scratch);
      const png = Buffer.from(url.slice('data:image/png;base64,'.length), 'base64');
      expect(Buffer.compare(decodeWithFfmpeg(png), Buffer.from(flip(px, w, h)))).toBe(0);
      expect(chunkCrcsHold(png)).toBe(true);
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
    ['an odd number of bytes', noise(70001)],
    ['bytes starting one into their buffer', unaligned(noise(5000))],
    // every eighth run of 4096 bytes is all the sample sees: zeros, and noise between them
    ['megabytes whose sample sees one byte value only', noise(3 << 20).map((v, i) => ((i >> 12) % 8 === 0 ? 0 : v))],
  ])('%s: zlib inflates it to the same bytes', (_name, data) => {
    expect(Buffer.compare(inflateSync(huffmanDeflate(data)), Buffer.from(data))).toBe(0);
  });

  it.each([15, 12])('code lengths stay within %i bits and form a complete prefix code', (limit) => {
    for (const counts of [fibonacci(30), [5, 0, 3], [1, 1], Array.from({ length: 257 }, (_, i) => i + 1), Array.from({ length: 257 }, (_, i) => Math.floor(2 ** (i / 8)))]) {
      const lengths = huffmanLengths(counts, limit);
      const used = counts.filter((c) => c > 0).length;
      expect(Math.max(...lengths)).toBeLessThanOrEqual(limit);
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
