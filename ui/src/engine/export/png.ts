// A small PNG writer for exported frames. The canvas's own encoder spends most of a 1080p frame's
// budget searching for the smallest file, and so does zlib at its default level (CompressionStream
// has no other). Here each row gets the "up" filter, which leaves a moving picture mostly small
// differences, and those are Huffman-coded with no string matching: about a third of zlib's
// default time per frame for a file about half again as large. Rows come as the GPU reads them
// back, bottom row first, and are turned top first.
//
// An opaque frame, as the export draws them, takes one pass: each row's differences are summed
// into the Adler-32 and coded as they are made, two bytes a step, under a code made beforehand
// from a sample of them; no scan lines are written out. Other frames are written as scan lines,
// then deflated.

/** zlib-wrapped deflate of `data`, into `scratch` when it is large enough. */
export type Deflate = (data: Uint8Array, scratch?: Uint8Array) => Uint8Array | Promise<Uint8Array>;

/**
 * Buffers a writer keeps from one frame to the next. Fresh megabytes cost more than the writing
 * itself where every first touch of a memory page is a fault, as in a virtual machine.
 */
export interface PngScratch {
  lines?: Uint8Array;
  deflated?: Uint8Array;
  file?: Uint8Array;
}

/** `buf` when it holds at least `size` bytes, else a new buffer with some room to spare. */
function atLeast(buf: Uint8Array | undefined, size: number): Uint8Array {
  return buf && buf.length >= size ? buf : new Uint8Array(size + (size >> 4));
}

const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

const ADLER_BASE = 65521;
// Bytes between reductions that keep both Adler sums under 2^31, so engines keep them as integers;
// in whole pairs of 3-byte pixels, for the opaque rows.
const ADLER_RUN = 3800;
const PIXEL_RUN = Math.floor(ADLER_RUN / 6) * 2;

/** The Adler-32 `adler` (packed as zlib packs it; any int32 with those bits) carried over `data[from, to)`. */
function adler32(data: Uint8Array, from: number, to: number, adler: number): number {
  let a = adler & 0xffff;
  let s = adler >>> 16;
  for (let i = from; i < to; ) {
    const end = Math.min(to, i + ADLER_RUN);
    for (; i < end; i++) {
      a += data[i];
      s += a;
    }
    a %= ADLER_BASE;
    s %= ADLER_BASE;
  }
  return (s << 16) | a;
}

// The code comes from counts of an eighth of a frame's bytes, taken all over it: on footage within
// a tenth of a percent of the code from every byte. Smaller data is counted whole.
const SAMPLE_EVERY = 8;
const SAMPLE_FROM = 1 << 20;
// Runs of the scan lines: not a whole number of rows, so that they do not keep to the same rows of
// a picture's 8- or 16-row blocks.
const SAMPLE_RUN = 4096;

/**
 * Counts for the code of `data`'s bytes (a sample of runs when there are many), none below 1: a
 * byte the sample missed still gets a code. Four tables, so that a run of one value is not a chain
 * of increments of one counter.
 */
function byteCounts(data: Uint8Array): Uint32Array {
  const t = new Uint32Array(4 * 256);
  const step = data.length < SAMPLE_FROM ? SAMPLE_RUN : SAMPLE_RUN * SAMPLE_EVERY;
  for (let at = 0; at < data.length; at += step) {
    const end = Math.min(data.length, at + SAMPLE_RUN);
    let i = at;
    for (; i + 3 < end; i += 4) {
      t[data[i]]++;
      t[256 + data[i + 1]]++;
      t[512 + data[i + 2]]++;
      t[768 + data[i + 3]]++;
    }
    for (; i < end; i++) t[data[i]]++;
  }
  return summed(t, 4);
}

/** The sum of `tables` tables of 256 counts, none below 1, and a place for the end of block. */
function summed(t: Uint32Array, tables: number): Uint32Array {
  const counts = new Uint32Array(257);
  for (let b = 0; b < 256; b++) {
    let c = 0;
    for (let k = 0; k < tables; k++) c += t[k * 256 + b];
    counts[b] = Math.max(1, c);
  }
  counts[EOB] = 1;
  return counts;
}

const MAX_BITS = 15;
// Two codes of this many bits and the 7 bits still waiting fit one 31-bit integer, so the writer
// can send bytes in pairs; the shorter limit costs a frame well under a tenth of a percent.
const PAIR_BITS = 12;

/**
 * Code lengths of a Huffman code for `freq`, none longer than `limit` (at most MAX_BITS); unused
 * symbols get 0. Lengths over the limit are folded back by moving leaves up the tree (as miniz
 * does), then handed out again, shortest to the most frequent.
 */
export function huffmanLengths(freq: ArrayLike<number>, limit = MAX_BITS): Uint8Array {
  const n = freq.length;
  const lengths = new Uint8Array(n);
  const used: number[] = [];
  for (let i = 0; i < n; i++) if (freq[i] > 0) used.push(i);
  if (used.length === 1) lengths[used[0]] = 1;
  if (used.length < 2) return lengths;
  used.sort((a, b) => freq[a] - freq[b] || a - b);
  // Two queues: the leaves in order of weight, and the inner nodes as they are made (also in order).
  const m = used.length;
  const weight = new Float64Array(2 * m);
  const parent = new Int32Array(2 * m);
  for (let i = 0; i < m; i++) weight[i] = freq[used[i]];
  let leaf = 0;
  let inner = m;
  let made = m;
  const pick = () => (leaf < m && (inner >= made || weight[leaf] <= weight[inner]) ? leaf++ : inner++);
  while (made < 2 * m - 1) {
    const a = pick();
    const b = pick();
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = made;
    made++;
  }
  const depth = new Int32Array(2 * m);
  const count = new Int32Array(64);
  for (let i = 2 * m - 3; i >= 0; i--) depth[i] = depth[parent[i]] + 1;
  for (let i = 0; i < m; i++) count[Math.min(depth[i], 63)]++;
  for (let i = limit + 1; i < 64; i++) {
    count[limit] += count[i];
    count[i] = 0;
  }
  let total = 0;
  for (let i = limit; i > 0; i--) total += count[i] * 2 ** (limit - i);
  while (total !== 2 ** limit) {
    count[limit]--;
    for (let i = limit - 1; i > 0; i--) {
      if (count[i]) {
        count[i]--;
        count[i + 1] += 2;
        break;
      }
    }
    total--;
  }
  let j = m;
  for (let len = 1; len <= limit; len++) for (let k = count[len]; k > 0; k--) lengths[used[--j]] = len;
  return lengths;
}

/** Canonical codes for `lengths`, bit-reversed as deflate sends them (first bit lowest). */
function canonicalCodes(lengths: Uint8Array): Uint16Array {
  const count = new Uint16Array(MAX_BITS + 1);
  for (const l of lengths) if (l) count[l]++;
  const next = new Uint16Array(MAX_BITS + 2);
  for (let len = 1, code = 0; len <= MAX_BITS; len++) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  const codes = new Uint16Array(lengths.length);
  for (let s = 0; s < lengths.length; s++) {
    const len = lengths[s];
    if (!len) continue;
    let c = next[len]++;
    let r = 0;
    for (let k = 0; k < len; k++) {
      r = (r << 1) | (c & 1);
      c >>>= 1;
    }
    codes[s] = r;
  }
  return codes;
}

// The code-length alphabet's order in the block header; every length 0-15 gets a 4-bit code.
const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];
const EOB = 256;

/** A deflate bit stream: codes go in first bit lowest; `bits` holds the `n` (< 8) not yet whole. */
class BitWriter {
  bits = 0;
  n = 0;
  readonly view: DataView;
  constructor(
    readonly out: Uint8Array,
    public o: number,
  ) {
    this.view = new DataView(out.buffer, out.byteOffset, out.length);
  }

  put(value: number, len: number) {
    this.bits |= value << this.n;
    this.n += len;
    while (this.n >= 8) {
      this.out[this.o++] = this.bits & 255;
      this.bits >>>= 8;
      this.n -= 8;
    }
  }
}

/**
 * A code for the bytes and the end of block, from their counts (every byte counted at least
 * once), and the same for every two bytes in a row (indexed by the first byte plus 256 times the
 * second): the second's code after the first's, and their total length.
 */
interface LiteralCode {
  lengths: Uint8Array;
  codes: Uint16Array;
  pairCodes: Int32Array;
  pairLengths: Uint8Array;
}

// One pair table, filled anew for each stream: a fresh 320 KB each time would be page faults.
let pairTables: { pairCodes: Int32Array; pairLengths: Uint8Array } | undefined;

function literalCode(counts: Uint32Array): LiteralCode {
  const lengths = huffmanLengths(counts, PAIR_BITS);
  const codes = canonicalCodes(lengths);
  const { pairCodes, pairLengths } = (pairTables ??= { pairCodes: new Int32Array(65536), pairLengths: new Uint8Array(65536) });
  for (let hi = 0; hi < 256; hi++) {
    const l1 = lengths[hi];
    const c1 = codes[hi];
    for (let lo = 0, k = hi << 8; lo < 256; lo++, k++) {
      pairCodes[k] = (c1 << lengths[lo]) | codes[lo];
      pairLengths[k] = lengths[lo] + l1;
    }
  }
  return { lengths, codes, pairCodes, pairLengths };
}

// header bits: 3 + 5 + 5 + 4, 19 × 3, then 257 + 2 lengths of 4 bits each
const HEADER_BITS = 17 + 19 * 3 + 259 * 4;

/** The most bytes a deflate here takes for `length` bytes: each, and the end, a longest code. */
function deflateBound(length: number): number {
  return 2 + Math.ceil((HEADER_BITS + (length + 1) * PAIR_BITS) / 8) + 4;
}

/** The zlib header and the block's into `out`, which holds deflateBound of the data. */
function startBlock(out: Uint8Array, lengths: Uint8Array): BitWriter {
  out[0] = 0x78;
  out[1] = 0x01;
  const w = new BitWriter(out, 2);
  const rev4 = (v: number) => ((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3);
  w.put(1, 1); // last block
  w.put(2, 2); // dynamic Huffman codes
  w.put(257 - 257, 5); // literal/length codes: the 256 bytes and the end of block
  w.put(2 - 1, 5); // two distance codes of one bit (never used; some decoders want a code there)
  w.put(19 - 4, 4);
  for (const sym of CODE_LENGTH_ORDER) w.put(sym <= 15 ? 4 : 0, 3);
  for (let s = 0; s < 257; s++) w.put(rev4(lengths[s]), 4);
  w.put(rev4(1), 4);
  w.put(rev4(1), 4);
  return w;
}

/** The end of block and the data's Adler-32 after it: the whole zlib stream. */
function endBlock(w: BitWriter, code: LiteralCode, adler: number): Uint8Array {
  w.put(code.codes[EOB], code.lengths[EOB]);
  if (w.n > 0) w.put(0, 8 - w.n);
  w.view.setUint32(w.o, adler >>> 0);
  return w.out.subarray(0, w.o + 4);
}

// The codes go out at most 24 bits at a time onto fewer than 8 waiting, and the four low bytes are
// stored every time, whole or not, in one unaligned store (the fastest way found in both engines);
// the pointer moves past the whole ones only, so there is no branch to guess. That needs room for
// 3 bytes past the stream, which the Adler-32's place gives. The loops keep the writer's state in
// locals, so that it lives in registers.

/** The codes of `data[0, end)` (`end` even), two bytes a step, onto `w`. */
function putPairs(data: Uint8Array, end: number, { pairCodes, pairLengths }: LiteralCode, w: BitWriter) {
  const view = w.view;
  let o = w.o;
  let bits = w.bits;
  let n = w.n;
  if (LITTLE_ENDIAN && data.byteOffset % 2 === 0) {
    const halves = new Uint16Array(data.buffer, data.byteOffset, end >> 1);
    for (let i = 0; i < halves.length; i++) {
      const k = halves[i];
      bits |= pairCodes[k] << n;
      n += pairLengths[k];
      view.setInt32(o, bits, true);
      o += n >>> 3;
      bits >>>= n & 24;
      n &= 7;
    }
  } else {
    for (let i = 0; i < end; i += 2) {
      const k = data[i] | (data[i + 1] << 8);
      bits |= pairCodes[k] << n;
      n += pairLengths[k];
      view.setInt32(o, bits, true);
      o += n >>> 3;
      bits >>>= n & 24;
      n &= 7;
    }
  }
  w.o = o;
  w.bits = bits;
  w.n = n;
}

/**
 * zlib-wrapped deflate of `data` as one block of literals under its own Huffman code (zlib's
 * Z_HUFFMAN_ONLY): no string matching. `adler`, the data's Adler-32 when the caller has it, saves
 * a pass over the bytes. Written into `scratch` when it holds enough for any data of this length.
 */
export function huffmanDeflate(data: Uint8Array, scratch?: Uint8Array, adler?: number): Uint8Array {
  const code = literalCode(byteCounts(data));
  const size = deflateBound(data.length);
  const w = startBlock(scratch && scratch.length >= size ? scratch : new Uint8Array(size), code.lengths);
  const end = data.length & ~1;
  putPairs(data, end, code, w);
  if (end < data.length) w.put(code.codes[data[end]], code.lengths[data[end]]);
  return endBlock(w, code, adler ?? adler32(data, 0, data.length, 1));
}

/** Whole pixels as one number each where the platform's byte order allows it. */
function pixelWords(pixels: Uint8Array): Int32Array | null {
  return LITTLE_ENDIAN && pixels.byteOffset % 4 === 0 ? new Int32Array(pixels.buffer, pixels.byteOffset, pixels.length >> 2) : null;
}

/** Whether every alpha is 255. */
function isOpaque(pixels: Uint8Array, words: Int32Array | null): boolean {
  if (words) {
    let all = -1;
    for (let i = 0; i < words.length; i++) all &= words[i];
    return all >>> 24 === 255;
  }
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 255) return false;
  return true;
}

const GOLDEN = (Math.sqrt(5) - 1) / 2;

/**
 * An opaque frame's rows, in the order they are written, for `row(px, i, d, y)`: the row's pixels
 * from `px[i]`, those of the row above from `px[i + d]`. The first row is copied beside a row of
 * zeros, so that every row is read the same way, from one array.
 */
function eachRgbRow(words: Int32Array, width: number, height: number, bottomUp: boolean, row: (px: Int32Array, i: number, d: number, y: number) => void) {
  if (height === 0) return;
  const first = new Int32Array(2 * width);
  const top = bottomUp ? (height - 1) * width : 0;
  first.set(words.subarray(top, top + width));
  row(first, 0, width, 0);
  for (let y = 1; y < height; y++) row(words, (bottomUp ? height - 1 - y : y) * width, bottomUp ? width : -width, y);
}

/**
 * Counts for the code of an opaque frame's RGB "up" differences: of a stretch of each row, from a
 * place that moves along the rows by the golden ratio, so that every row is sampled however thin
 * a feature and no column is favoured (or of every pixel, for a small frame).
 */
function rgbCounts(words: Int32Array, width: number, height: number, bottomUp: boolean): Uint32Array {
  // a table for each channel; the filter bytes are 0 for the first row and 2 for the others
  const t = new Uint32Array(3 * 256);
  t[0] = 1;
  t[2] = Math.max(0, height - 1);
  const span = (width * 3 + 1) * height < SAMPLE_FROM ? width : Math.ceil(width / SAMPLE_EVERY);
  eachRgbRow(words, width, height, bottomUp, (px, i, d, y) => countRgb(px, i + Math.floor(((y * GOLDEN) % 1) * (width - span + 1)), span, d, t));
  return summed(t, 3);
}

function countRgb(px: Int32Array, from: number, span: number, d: number, t: Uint32Array) {
  for (let x = from, end = from + span; x < end; x++) {
    const u = px[x];
    const v = px[x + d];
    t[(u - v) & 255]++;
    t[256 + (((u >> 8) - (v >> 8)) & 255)]++;
    t[512 + (((u >> 16) - (v >> 16)) & 255)]++;
  }
}

/**
 * One opaque row as the RGB "up" differences of whole-pixel words (from `px[i]`, the row above
 * from `px[i + d]`) after its filter byte, coded onto `w`; returns the Adler-32 `adler` carried
 * over the row. Three bytes a pixel go into the sums at once: s gains 3a + 3r + 2g + b, then a
 * gains r + g + b. Two pixels are three pairs of bytes, each written out in full: a helper
 * would take the writer's state out of locals, and this loop is most of an export's encoding.
 */
function putRgbRow(px: Int32Array, i: number, d: number, width: number, filter: number, code: LiteralCode, w: BitWriter, adler: number): number {
  const { pairCodes, pairLengths } = code;
  const view = w.view;
  let o = w.o;
  let bits = w.bits;
  let n = w.n;
  let a = (adler & 0xffff) + filter;
  let s = (adler >>> 16) + a;
  bits |= code.codes[filter] << n;
  n += code.lengths[filter];
  view.setInt32(o, bits, true);
  o += n >>> 3;
  bits >>>= n & 24;
  n &= 7;
  const stop = i + (width & ~1);
  while (i < stop) {
    const end = Math.min(stop, i + PIXEL_RUN);
    for (; i < end; i += 2) {
      const u0 = px[i];
      const v0 = px[i + d];
      const u1 = px[i + 1];
      const v1 = px[i + 1 + d];
      const r0 = (u0 - v0) & 255;
      const g0 = ((u0 >> 8) - (v0 >> 8)) & 255;
      const b0 = ((u0 >> 16) - (v0 >> 16)) & 255;
      const r1 = (u1 - v1) & 255;
      const g1 = ((u1 >> 8) - (v1 >> 8)) & 255;
      const b1 = ((u1 >> 16) - (v1 >> 16)) & 255;
      s += 3 * (a + r0) + 2 * g0 + b0;
      a += r0 + g0 + b0;
      s += 3 * (a + r1) + 2 * g1 + b1;
      a += r1 + g1 + b1;
      let k = r0 | (g0 << 8);
      bits |= pairCodes[k] << n;
      n += pairLengths[k];
      view.setInt32(o, bits, true);
      o += n >>> 3;
      bits >>>= n & 24;
      n &= 7;
      k = b0 | (r1 << 8);
      bits |= pairCodes[k] << n;
      n += pairLengths[k];
      view.setInt32(o, bits, true);
      o += n >>> 3;
      bits >>>= n & 24;
      n &= 7;
      k = g1 | (b1 << 8);
      bits |= pairCodes[k] << n;
      n += pairLengths[k];
      view.setInt32(o, bits, true);
      o += n >>> 3;
      bits >>>= n & 24;
      n &= 7;
    }
    a %= ADLER_BASE;
    s %= ADLER_BASE;
  }
  w.o = o;
  w.bits = bits;
  w.n = n;
  if (width & 1) {
    // the last pixel of an odd row: a pair and one byte
    const u = px[i];
    const v = px[i + d];
    const r = (u - v) & 255;
    const g = ((u >> 8) - (v >> 8)) & 255;
    const b = ((u >> 16) - (v >> 16)) & 255;
    s += 3 * (a + r) + 2 * g + b;
    a += r + g + b;
    w.put(pairCodes[r | (g << 8)], pairLengths[r | (g << 8)]);
    w.put(code.codes[b], code.lengths[b]);
  }
  return ((s % ADLER_BASE) << 16) | (a % ADLER_BASE);
}

/** The zlib stream of an opaque frame's RGB scan lines, "up" filtered, made straight from its pixels. */
function deflateRgb(words: Int32Array, width: number, height: number, bottomUp: boolean, scratch?: Uint8Array): Uint8Array {
  const code = literalCode(rgbCounts(words, width, height, bottomUp));
  const size = deflateBound((width * 3 + 1) * height);
  const w = startBlock(scratch && scratch.length >= size ? scratch : new Uint8Array(size), code.lengths);
  let adler = 1;
  eachRgbRow(words, width, height, bottomUp, (px, i, d, y) => {
    adler = putRgbRow(px, i, d, width, y === 0 ? 0 : 2, code, w, adler);
  });
  return endBlock(w, code, adler);
}

// Eight tables: eight bytes a step (a frame's IDAT is megabytes).
const CRC_TABLES = (() => {
  const t = new Int32Array(8 * 256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  for (let n = 0; n < 256; n++) for (let k = 1; k < 8; k++) t[k * 256 + n] = t[(k - 1) * 256 + n] >>> 8 ^ t[t[(k - 1) * 256 + n] & 255];
  return t;
})();

function crc32(parts: Uint8Array[]): number {
  const t = CRC_TABLES;
  let c = -1;
  for (const p of parts) {
    let i = 0;
    const head = -p.byteOffset & 3;
    if (LITTLE_ENDIAN && p.length - head >= 8) {
      // bytes one by one up to a word boundary of the buffer, then two words a step
      for (; i < head; i++) c = t[(c ^ p[i]) & 255] ^ (c >>> 8);
      const words = new Int32Array(p.buffer, p.byteOffset + head, ((p.length - head) >> 3) << 1);
      for (let j = 0; j < words.length; j += 2) {
        c ^= words[j];
        const h = words[j + 1];
        c = t[1792 + (c & 255)] ^ t[1536 + ((c >>> 8) & 255)] ^ t[1280 + ((c >>> 16) & 255)] ^ t[1024 + (c >>> 24)] ^
          t[768 + (h & 255)] ^ t[512 + ((h >>> 8) & 255)] ^ t[256 + ((h >>> 16) & 255)] ^ t[h >>> 24];
      }
      i += words.length * 4;
    }
    for (; i < p.length; i++) c = t[(c ^ p[i]) & 255] ^ (c >>> 8);
  }
  return ~c >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array[] {
  const head = new Uint8Array(8);
  const v = new DataView(head.buffer);
  v.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) head[4 + i] = type.charCodeAt(i);
  const tail = new Uint8Array(4);
  new DataView(tail.buffer).setUint32(0, crc32([head.subarray(4), data]));
  return [head, data, tail];
}

const SIGNATURE = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);

/**
 * The filtered scan lines of RGBA `pixels`: each row starts with its filter byte and holds the
 * difference to the row above it ("up"; the first row is stored as it is). An opaque frame (every
 * alpha 255, as the export's renderer without alpha gives) is written as RGB: the same picture in
 * three quarters of the bytes. The lines' Adler-32 comes with them, summed while each row is in
 * the cache.
 */
export function scanLines(
  pixels: Uint8Array,
  width: number,
  height: number,
  bottomUp: boolean,
  scratch?: Uint8Array,
): { lines: Uint8Array; channels: 3 | 4; adler: number } {
  const words = pixelWords(pixels);
  return linesOf(pixels, words, isOpaque(pixels, words), width, height, bottomUp, scratch);
}

function linesOf(
  pixels: Uint8Array,
  words: Int32Array | null,
  opaque: boolean,
  width: number,
  height: number,
  bottomUp: boolean,
  scratch?: Uint8Array,
): { lines: Uint8Array; channels: 3 | 4; adler: number } {
  const channels = opaque ? 3 : 4;
  const src = width * 4;
  const row = width * channels;
  const size = (row + 1) * height;
  const lines = scratch && scratch.length >= size ? scratch.subarray(0, size) : new Uint8Array(size);
  let adler = 1;
  for (let y = 0; y < height; y++) {
    const from = (bottomUp ? height - 1 - y : y) * src;
    const above = y === 0 ? -1 : from + (bottomUp ? src : -src);
    const start = y * (row + 1);
    let o = start;
    lines[o++] = above < 0 ? 0 : 2;
    if (opaque && words) {
      const f = from >> 2;
      const a = above >> 2;
      for (let x = 0; x < width; x++) {
        const u = words[f + x];
        const v = above < 0 ? 0 : words[a + x];
        // a store into a byte array keeps the difference modulo 256
        lines[o++] = u - v;
        lines[o++] = (u >> 8) - (v >> 8);
        lines[o++] = (u >> 16) - (v >> 16);
      }
    } else if (opaque) {
      for (let x = 0; x < src; x += 4) {
        lines[o++] = pixels[from + x] - (above < 0 ? 0 : pixels[above + x]);
        lines[o++] = pixels[from + x + 1] - (above < 0 ? 0 : pixels[above + x + 1]);
        lines[o++] = pixels[from + x + 2] - (above < 0 ? 0 : pixels[above + x + 2]);
      }
    } else if (above < 0) {
      lines.set(pixels.subarray(from, from + src), o);
    } else {
      for (let x = 0; x < src; x++) lines[o + x] = pixels[from + x] - pixels[above + x];
    }
    adler = adler32(lines, start, start + row + 1, adler);
  }
  return { lines, channels, adler: adler >>> 0 };
}

/** A PNG of RGBA `pixels` (8 bits a channel), as parts to join. */
export async function encodePng(
  pixels: Uint8Array,
  width: number,
  height: number,
  { bottomUp = false, deflate = huffmanDeflate, scratch }: { bottomUp?: boolean; deflate?: Deflate; scratch?: PngScratch } = {},
): Promise<Uint8Array[]> {
  if (pixels.length !== width * height * 4) throw new Error(`expected ${width}x${height} RGBA pixels, got ${pixels.length} bytes`);
  const words = pixelWords(pixels);
  const opaque = isOpaque(pixels, words);
  const channels = opaque ? 3 : 4;
  const size = (width * channels + 1) * height;
  if (scratch) scratch.deflated = atLeast(scratch.deflated, deflateBound(size));
  let idat: Uint8Array;
  if (opaque && words && deflate === huffmanDeflate) {
    idat = deflateRgb(words, width, height, bottomUp, scratch?.deflated);
  } else {
    if (scratch) scratch.lines = atLeast(scratch.lines, size);
    const { lines, adler } = linesOf(pixels, words, opaque, width, height, bottomUp, scratch?.lines);
    idat = deflate === huffmanDeflate ? huffmanDeflate(lines, scratch?.deflated, adler) : await deflate(lines, scratch?.deflated);
  }
  const ihdr = new Uint8Array(13);
  const v = new DataView(ihdr.buffer);
  v.setUint32(0, width);
  v.setUint32(4, height);
  ihdr[8] = 8;
  ihdr[9] = channels === 3 ? 2 : 6;
  return [SIGNATURE, ...chunk('IHDR', ihdr), ...chunk('IDAT', idat), ...chunk('IEND', new Uint8Array(0))];
}

/** Standard Base64 with "=" fill, for where the platform has none. */
export function base64Of(parts: Uint8Array[]): string {
  const SLICE = 8192 * 3;
  let out = '';
  let carry = new Uint8Array(0);
  for (const p of parts) {
    let bytes = p;
    if (carry.length) {
      bytes = new Uint8Array(carry.length + p.length);
      bytes.set(carry);
      bytes.set(p, carry.length);
    }
    const whole = bytes.length - (bytes.length % 3);
    for (let i = 0; i < whole; i += SLICE) out += btoa(String.fromCharCode.apply(null, bytes.subarray(i, Math.min(whole, i + SLICE)) as unknown as number[]));
    carry = bytes.slice(whole);
  }
  if (carry.length) out += btoa(String.fromCharCode.apply(null, carry as unknown as number[]));
  return out;
}

/** The PNG as a data URL, with the platform's own Base64 where it has one. */
export function pngDataUrl(parts: Uint8Array[], scratch?: PngScratch): string {
  const size = parts.reduce((n, p) => n + p.length, 0);
  if (scratch) scratch.file = atLeast(scratch.file, size);
  const whole = (scratch ? scratch.file!.subarray(0, size) : new Uint8Array(size)) as Uint8Array & { toBase64?: () => string };
  if (typeof whole.toBase64 === 'function') {
    let o = 0;
    for (const p of parts) {
      whole.set(p, o);
      o += p.length;
    }
    return 'data:image/png;base64,' + whole.toBase64();
  }
  const Reader = (globalThis as { FileReaderSync?: new () => { readAsDataURL(b: Blob): string } }).FileReaderSync;
  if (Reader) return new Reader().readAsDataURL(new Blob(parts as BlobPart[], { type: 'image/png' }));
  return 'data:image/png;base64,' + base64Of(parts);
}
