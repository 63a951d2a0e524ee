// A video frame's JPEG keeps its colour at half the resolution (4:2:0, or 4:2:2). The browsers'
// decoders (libjpeg's "fancy" upsampling) interpolate it between the stored samples, where ffmpeg
// repeats each sample over its block; the export's encoder then averages every block's colour
// again, so an interpolated frame's colour is smoothed twice and a composed export came out about
// a decibel worse than the same JPEG through ffmpeg. Here the stored samples are solved for from
// the decoded pixels and repeated over their blocks; the brightness stays as decoded.

/** Luma samples per chroma sample, across and down. */
export interface ChromaSampling {
  x: 1 | 2;
  y: 1 | 2;
}

/** A 32×16 4:2:0 JPEG: its left 16 columns one flat colour, the right 16 another. */
export const CHROMA_PROBE_JPEG =
  '/9j/4AAQSkZJRgABAgAAAQABAAD//gAQTGF2YzU5LjM3LjEwMAD/2wBDAAgEBAQEBAUFBQUFBQYGBgYGBgYGBgYGBgYHBwcICAgHBwcGBgcHCAgICAkJCQgICAgJCQoKCgwMCwsODg4RERT/xABMAAEBAAAAAAAAAAAAAAAAAAAABgEBAQAAAAAAAAAAAAAAAAAABwUQAQAAAAAAAAAAAAAAAAAAAAARAQAAAAAAAAAAAAAAAAAAAAD/wAARCAAQACADASIAAhEAAxEA/9oADAMBAAIRAxEAPwCEAIqKsQAUUH//2Q==';

const isSof = (m: number) => m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc;

/**
 * The chroma subsampling of a YCbCr JPEG whose two chroma components share one sampling and
 * the luma has 1 or 2 samples for each of theirs each way; null for any other JPEG (grey, RGB or
 * CMYK, other samplings) or bytes that are no JPEG's head.
 */
export function jpegChromaSampling(bytes: Uint8Array): ChromaSampling | null {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let i = 2;
  for (;;) {
    while (i < bytes.length && bytes[i] === 0xff) i++;
    if (i + 2 >= bytes.length) return null;
    const marker = bytes[i++];
    if (marker === 0xd9 || marker === 0xda) return null;
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
    const length = (bytes[i] << 8) | bytes[i + 1];
    if (length < 2 || i + length > bytes.length) return null;
    const at = i + 2;
    // Adobe's marker says whether three components are YCbCr (1) or RGB (0).
    if (marker === 0xee && length >= 14 && String.fromCharCode(...bytes.subarray(at, at + 5)) === 'Adobe' && bytes[at + 11] === 0) return null;
    if (isSof(marker)) {
      if (length < 17 || bytes[at] !== 8 || bytes[at + 5] !== 3) return null;
      const factors = [0, 1, 2].map((c) => bytes[at + 7 + 3 * c]);
      if (factors[1] !== 0x11 || factors[2] !== 0x11) return null;
      const x = factors[0] >> 4;
      const y = factors[0] & 15;
      return (x === 1 || x === 2) && (y === 1 || y === 2) ? { x, y } : null;
    }
    i += length;
  }
}

const CB = [-0.168735892, -0.331264108, 0.5] as const;
const CR = [0.5, -0.418687589, -0.081312411] as const;

/**
 * Whether a decoder interpolates chroma, from its RGBA pixels of CHROMA_PROBE_JPEG (rows either
 * way up): at the colours' border the column on each side then takes a quarter of the other
 * colour (libjpeg's fancy upsampling); a decoder that repeats the samples keeps both flat.
 */
export function interpolatesChroma(pixels: ArrayLike<number>, width: number): boolean {
  const cb = (x: number) => {
    const i = (4 * width + x) * 4;
    return CB[0] * pixels[i] + CB[1] * pixels[i + 1] + CB[2] * pixels[i + 2];
  };
  const left = cb(13);
  const right = cb(18);
  if (Math.abs(right - left) < 32) return false;
  const near = (v: number, want: number) => Math.abs((v - left) / (right - left) - want) < 0.1;
  return near(cb(15), 0.25) && near(cb(16), 0.75);
}

// Interpolated, then averaged over its block again, a row of samples c becomes, per block: a
// whole block ¾ of its own sample and ⅛ of each neighbour's (the edge sample standing in past
// the edge); a last block of one pixel ¾ of its own and ¼ of the one before. That is a
// tridiagonal system along each subsampled axis, solved here exactly (Thomas's algorithm).

/** The forward sweep's factors for `samples` samples over `pixels` pixels: [below, 1 / pivot, above'] per sample. */
function sweep(samples: number, pixels: number): { below: Float32Array; scale: Float32Array; above: Float32Array } {
  const below = new Float32Array(samples);
  const scale = new Float32Array(samples);
  const above = new Float32Array(samples);
  let prev = 0;
  for (let i = 0; i < samples; i++) {
    const half = i === samples - 1 && pixels % 2 === 1;
    const sub = i === 0 ? 0 : half ? 0.25 : 0.125;
    const sup = i === samples - 1 ? 0 : 0.125;
    const diag = half ? 0.75 : 0.75 + (i === 0 ? 0.125 : 0) + (i === samples - 1 ? 0.125 : 0);
    const pivot = diag - sub * prev;
    below[i] = sub;
    scale[i] = 1 / pivot;
    above[i] = sup / pivot;
    prev = above[i];
  }
  return { below, scale, above };
}

/** Solves in place along rows (`cols` samples each, over `pixels` pixels), both planes side by side. */
function solveAcross(u: Float32Array, v: Float32Array, cols: number, rows: number, pixels: number): void {
  const { below, scale, above } = sweep(cols, pixels);
  for (let r = 0; r < rows; r++) {
    const at = r * cols;
    let pu = (u[at] *= scale[0]);
    let pv = (v[at] *= scale[0]);
    for (let i = 1; i < cols; i++) {
      const b = below[i];
      const s = scale[i];
      pu = u[at + i] = (u[at + i] - b * pu) * s;
      pv = v[at + i] = (v[at + i] - b * pv) * s;
    }
    for (let i = cols - 2; i >= 0; i--) {
      const a = above[i];
      pu = u[at + i] -= a * pu;
      pv = v[at + i] -= a * pv;
    }
  }
}

/** Solves in place down the columns (`rows` samples each, over `pixels` pixels), a row at a time. */
function solveDown(u: Float32Array, v: Float32Array, cols: number, rows: number, pixels: number): void {
  const { below, scale, above } = sweep(rows, pixels);
  for (let x = 0; x < cols; x++) {
    u[x] *= scale[0];
    v[x] *= scale[0];
  }
  for (let r = 1; r < rows; r++) {
    const at = r * cols;
    const b = below[r];
    const s = scale[r];
    for (let x = at; x < at + cols; x++) {
      u[x] = (u[x] - b * u[x - cols]) * s;
      v[x] = (v[x] - b * v[x - cols]) * s;
    }
  }
  for (let r = rows - 2; r >= 0; r--) {
    const at = r * cols;
    const a = above[r];
    for (let x = at; x < at + cols; x++) {
      u[x] -= a * u[x + cols];
      v[x] -= a * v[x + cols];
    }
  }
}

// A worker decodes frame after frame of one size: fresh megabytes for each would cost more than
// the arithmetic where every first touch of a memory page is a fault.
let scratch: ReturnType<typeof makeScratch> | null = null;

function makeScratch(n: number) {
  const f = () => new Float32Array(n);
  const i = () => new Int32Array(n);
  return { n, sumR: i(), sumG: i(), sumB: i(), avgB: f(), avgR: f(), addR: f(), addG: f(), addB: f() };
}

function scratchFor(n: number) {
  if (scratch?.n === n) {
    scratch.sumR.fill(0);
    scratch.sumG.fill(0);
    scratch.sumB.fill(0);
  } else {
    scratch = makeScratch(n);
  }
  return scratch;
}

/**
 * Puts the chroma samples a JPEG stored back into its decoded RGBA `pixels` (`width` × `height`,
 * rows bottom first when `bottomUp`), in place: the decoder interpolated them, and each block of
 * pixels that shared a sample gets that sample again, as ffmpeg decodes it. Each pixel keeps its
 * luma; alpha is left alone.
 */
export function restoreStoredChroma(pixels: Uint8ClampedArray, width: number, height: number, sampling: ChromaSampling, bottomUp: boolean): void {
  const sx = sampling.x;
  const sy = sampling.y;
  if ((sx === 1 && sy === 1) || width === 0 || height === 0) return;
  const cw = Math.ceil(width / sx);
  const ch = Math.ceil(height / sy);
  const n = cw * ch;
  const shiftX = sx - 1;
  const shiftY = sy - 1;
  const { sumR, sumG, sumB, avgB, avgR, addR, addG, addB } = scratchFor(n);
  // Each block's sums of red, green and blue: its average colour is linear in them.
  for (let y = 0; y < height; y++) {
    const row = ((bottomUp ? height - 1 - y : y) >> shiftY) * cw;
    for (let x = 0, p = y * width * 4; x < width; x++, p += 4) {
      const k = row + (x >> shiftX);
      sumR[k] += pixels[p];
      sumG[k] += pixels[p + 1];
      sumB[k] += pixels[p + 2];
    }
  }
  for (let by = 0; by < ch; by++) {
    const rows = by * sy + sy <= height ? sy : 1;
    for (let bx = 0; bx < cw; bx++) {
      const k = by * cw + bx;
      const inv = 1 / (rows * (bx * sx + sx <= width ? sx : 1));
      avgB[k] = (CB[0] * sumR[k] + CB[1] * sumG[k] + CB[2] * sumB[k]) * inv;
      avgR[k] = (CR[0] * sumR[k] + CR[1] * sumG[k] + CR[2] * sumB[k]) * inv;
    }
  }
  // The samples whose interpolation, averaged over their blocks, gives those averages.
  if (sx === 2) solveAcross(avgB, avgR, cw, ch, width);
  if (sy === 2) solveDown(avgB, avgR, cw, ch, height);
  const cb = avgB;
  const cr = avgR;
  // Each pixel is its own luma plus its block's chroma.
  for (let k = 0; k < n; k++) {
    addR[k] = 1.402 * cr[k];
    addG[k] = -0.344136286 * cb[k] - 0.714136286 * cr[k];
    addB[k] = 1.772 * cb[k];
  }
  for (let y = 0; y < height; y++) {
    const row = ((bottomUp ? height - 1 - y : y) >> shiftY) * cw;
    for (let x = 0, p = y * width * 4; x < width; x++, p += 4) {
      const k = row + (x >> shiftX);
      const luma = 0.299 * pixels[p] + 0.587 * pixels[p + 1] + 0.114 * pixels[p + 2];
      pixels[p] = luma + addR[k];
      pixels[p + 1] = luma + addG[k];
      pixels[p + 2] = luma + addB[k];
    }
  }
}
