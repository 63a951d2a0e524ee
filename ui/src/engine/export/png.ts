// A small PNG writer for exported frames. The canvas's own encoder spends most of a 1080p frame's
// budget searching for the smallest file, and so does zlib at its default level (CompressionStream
// has no other). Here each row gets the "up" filter, which leaves a moving picture mostly small
// differences, and those are Huffman-coded with no string matching: about a third of zlib's
// default time per frame for a file about half again as large. Rows come as the GPU reads them
// back, bottom row first, and are turned top first in the same pass.

/** zlib-wrapped deflate of `data`. */
export type Deflate = (data: Uint8Array) => Uint8Array | Promise<Uint8Array>;

function adler32(data: Uint8Array): number {
  let a = 1;
  let s = 0;
  for (let i = 0; i < data.length; ) {
    const end = Math.min(data.length, i + 5552);
    for (; i < end; i++) {
      a += data[i];
      s += a;
    }
    a %= 65521;
    s %= 65521;
  }
  return ((s << 16) | a) >>> 0;
}

const MAX_BITS = 15;

/**
 * Code lengths of a Huffman code for `freq`, none longer than MAX_BITS; unused symbols get 0.
 * Lengths over the limit are folded back by moving leaves up the tree (as miniz does), then handed
 * out again, shortest to the most frequent.
 */
export function huffmanLengths(freq: ArrayLike<number>): Uint8Array {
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
  for (let i = MAX_BITS + 1; i < 64; i++) {
    count[MAX_BITS] += count[i];
    count[i] = 0;
  }
  let total = 0;
  for (let i = MAX_BITS; i > 0; i--) total += count[i] * 2 ** (MAX_BITS - i);
  while (total !== 2 ** MAX_BITS) {
    count[MAX_BITS]--;
    for (let i = MAX_BITS - 1; i > 0; i--) {
      if (count[i]) {
        count[i]--;
        count[i + 1] += 2;
        break;
      }
    }
    total--;
  }
  let j = m;
  for (let len = 1; len <= MAX_BITS; len++) for (let k = count[len]; k > 0; k--) lengths[used[--j]] = len;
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

/**
 * zlib-wrapped deflate of `data` as one block of literals under its own Huffman code (zlib's
 * Z_HUFFMAN_ONLY): no string matching, so the time is two passes over the bytes.
 */
export function huffmanDeflate(data: Uint8Array): Uint8Array {
  const freq = new Uint32Array(257);
  for (let i = 0; i < data.length; i++) freq[data[i]]++;
  freq[EOB] = 1;
  const lengths = huffmanLengths(freq);
  const codes = canonicalCodes(lengths);
  let bodyBits = 0;
  for (let s = 0; s < 257; s++) bodyBits += freq[s] * lengths[s];
  // header bits: 3 + 5 + 5 + 4, 19 × 3, then 257 + 2 lengths of 4 bits each
  const headerBits = 17 + 19 * 3 + 259 * 4;
  const out = new Uint8Array(2 + Math.ceil((headerBits + bodyBits) / 8) + 2 + 4);
  out[0] = 0x78;
  out[1] = 0x01;
  let o = 2;
  let bits = 0;
  let n = 0;
  const put = (value: number, len: number) => {
    bits |= value << n;
    n += len;
    while (n >= 8) {
      out[o++] = bits & 255;
      bits >>>= 8;
      n -= 8;
    }
  };
  const rev4 = (v: number) => ((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3);
  put(1, 1); // last block
  put(2, 2); // dynamic Huffman codes
  put(257 - 257, 5); // literal/length codes: the 256 bytes and the end of block
  put(2 - 1, 5); // two distance codes of one bit (never used; some decoders want a code there)
  put(19 - 4, 4);
  for (const sym of CODE_LENGTH_ORDER) put(sym <= 15 ? 4 : 0, 3);
  for (let s = 0; s < 257; s++) put(rev4(lengths[s]), 4);
  put(rev4(1), 4);
  put(rev4(1), 4);
  // Each symbol's code and length in one entry; at most 15 bits go in while fewer than 16 wait.
  const table = new Int32Array(257);
  for (let s = 0; s < 257; s++) table[s] = (lengths[s] << 16) | codes[s];
  for (let i = 0; i < data.length; i++) {
    const e = table[data[i]];
    bits |= (e & 0xffff) << n;
    n += e >>> 16;
    if (n >= 16) {
      out[o++] = bits & 255;
      out[o++] = (bits >>> 8) & 255;
      bits >>>= 16;
      n -= 16;
    }
  }
  put(codes[EOB], lengths[EOB]);
  if (n > 0) put(0, 8 - n);
  new DataView(out.buffer).setUint32(o, adler32(data));
  return out.subarray(0, o + 4);
}

const CRC_TABLE = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return t;
})();

function crc32(parts: Uint8Array[]): number {
  let c = -1;
  for (const p of parts) for (let i = 0; i < p.length; i++) c = CRC_TABLE[(c ^ p[i]) & 255] ^ (c >>> 8);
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
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/**
 * The filtered scan lines of RGBA `pixels`: each row starts with its filter byte and holds the
 * difference to the row above it ("up"; the first row is stored as it is). An opaque frame (every
 * alpha 255, as the export's renderer without alpha gives) is written as RGB: the same picture in
 * three quarters of the bytes.
 */
export function scanLines(pixels: Uint8Array, width: number, height: number, bottomUp: boolean): { lines: Uint8Array; channels: 3 | 4 } {
  // Whole pixels are read as one number each where the platform's byte order allows it.
  const words = LITTLE_ENDIAN && pixels.byteOffset % 4 === 0 ? new Uint32Array(pixels.buffer, pixels.byteOffset, pixels.length >> 2) : null;
  let opaque = true;
  if (words) {
    for (let i = 0; i < words.length; i++) {
      if (words[i] >>> 24 !== 255) {
        opaque = false;
        break;
      }
    }
  } else {
    for (let i = 3; i < pixels.length; i += 4) {
      if (pixels[i] !== 255) {
        opaque = false;
        break;
      }
    }
  }
  const channels = opaque ? 3 : 4;
  const src = width * 4;
  const row = width * channels;
  const lines = new Uint8Array((row + 1) * height);
  for (let y = 0; y < height; y++) {
    const from = (bottomUp ? height - 1 - y : y) * src;
    const above = y === 0 ? -1 : (bottomUp ? height - y : y - 1) * src;
    let o = y * (row + 1);
    lines[o++] = above < 0 ? 0 : 2;
    if (opaque && words) {
      const f = from >> 2;
      const a = above >> 2;
      if (above < 0) {
        for (let x = 0; x < width; x++) {
          const p = words[f + x];
          lines[o++] = p;
          lines[o++] = p >>> 8;
          lines[o++] = p >>> 16;
        }
      } else {
        // a store into a byte array keeps the difference modulo 256
        for (let x = 0; x < width; x++) {
          const p = words[f + x];
          const q = words[a + x];
          lines[o++] = p - q;
          lines[o++] = (p >>> 8) - (q >>> 8);
          lines[o++] = (p >>> 16) - (q >>> 16);
        }
      }
    } else if (opaque) {
      if (above < 0) {
        for (let x = 0; x < src; x += 4) {
          lines[o++] = pixels[from + x];
          lines[o++] = pixels[from + x + 1];
          lines[o++] = pixels[from + x + 2];
        }
      } else {
        for (let x = 0; x < src; x += 4) {
          lines[o++] = pixels[from + x] - pixels[above + x];
          lines[o++] = pixels[from + x + 1] - pixels[above + x + 1];
          lines[o++] = pixels[from + x + 2] - pixels[above + x + 2];
        }
      }
    } else if (above < 0) {
      lines.set(pixels.subarray(from, from + src), o);
    } else {
      for (let x = 0; x < src; x++) lines[o + x] = pixels[from + x] - pixels[above + x];
    }
  }
  return { lines, channels };
}

/** A PNG of RGBA `pixels` (8 bits a channel), as parts to join. */
export async function encodePng(
  pixels: Uint8Array,
  width: number,
  height: number,
  { bottomUp = false, deflate = huffmanDeflate }: { bottomUp?: boolean; deflate?: Deflate } = {},
): Promise<Uint8Array[]> {
  if (pixels.length !== width * height * 4) throw new Error(`expected ${width}x${height} RGBA pixels, got ${pixels.length} bytes`);
  const { lines, channels } = scanLines(pixels, width, height, bottomUp);
  const ihdr = new Uint8Array(13);
  const v = new DataView(ihdr.buffer);
  v.setUint32(0, width);
  v.setUint32(4, height);
  ihdr[8] = 8;
  ihdr[9] = channels === 3 ? 2 : 6;
  const idat = await deflate(lines);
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
export function pngDataUrl(parts: Uint8Array[]): string {
  const whole = new Uint8Array(parts.reduce((n, p) => n + p.length, 0)) as Uint8Array & { toBase64?: () => string };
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
