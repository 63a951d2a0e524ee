// A small PNG writer for exported frames. The canvas's own encoder spends most of a 1080p frame's
// budget searching for the smallest file; here each row gets the "up" filter (smooth pictures
// then deflate well) and the platform's zlib at its default level does the rest. Rows come as the
// GPU reads them back, bottom row first, and are turned top first in the same pass.

/** zlib-wrapped deflate of `data` (CompressionStream's "deflate" is exactly that). */
export type Deflate = (data: Uint8Array) => Promise<Uint8Array>;

export async function streamDeflate(data: Uint8Array): Promise<Uint8Array> {
  const stream = new Blob([data as BlobPart]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

/** Stored (uncompressed) zlib blocks, where no CompressionStream exists. */
export async function storedDeflate(data: Uint8Array): Promise<Uint8Array> {
  const BLOCK = 65535;
  const blocks = Math.max(1, Math.ceil(data.length / BLOCK));
  const out = new Uint8Array(2 + blocks * 5 + data.length + 4);
  out[0] = 0x78;
  out[1] = 0x01;
  let o = 2;
  for (let b = 0; b < blocks; b++) {
    const start = b * BLOCK;
    const len = Math.min(BLOCK, data.length - start);
    out[o++] = b === blocks - 1 ? 1 : 0;
    out[o++] = len & 255;
    out[o++] = len >>> 8;
    out[o++] = ~len & 255;
    out[o++] = (~len >>> 8) & 255;
    out.set(data.subarray(start, start + len), o);
    o += len;
  }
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
  new DataView(out.buffer).setUint32(o, ((s << 16) | a) >>> 0);
  return out;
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

/**
 * The filtered scan lines of RGBA `pixels`: each row starts with its filter byte and holds the
 * difference to the row above it ("up"; the first row is stored as it is). An opaque frame (every
 * alpha 255, as the export's renderer without alpha gives) is written as RGB: the same picture in
 * three quarters of the bytes.
 */
export function scanLines(pixels: Uint8Array, width: number, height: number, bottomUp: boolean): { lines: Uint8Array; channels: 3 | 4 } {
  let opaque = true;
  for (let i = 3; i < pixels.length; i += 4) {
    if (pixels[i] !== 255) {
      opaque = false;
      break;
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
    if (opaque) {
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
  { bottomUp = false, deflate = streamDeflate }: { bottomUp?: boolean; deflate?: Deflate } = {},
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

/** Standard Base64 with "=" fill, for where no FileReaderSync exists (the page's thread). */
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

/** The PNG as a data URL: the platform's reader encodes Base64 natively where there is one. */
export function pngDataUrl(parts: Uint8Array[]): string {
  const Reader = (globalThis as { FileReaderSync?: new () => { readAsDataURL(b: Blob): string } }).FileReaderSync;
  if (Reader) return new Reader().readAsDataURL(new Blob(parts as BlobPart[], { type: 'image/png' }));
  return 'data:image/png;base64,' + base64Of(parts);
}
