import { describe, expect, it } from 'vitest';
import { CHROMA_PROBE_JPEG, interpolatesChroma, jpegChromaSampling, restoreStoredChroma, type ChromaSampling } from './jpegChroma';

// JFIF's YCbCr, as libjpeg and ffmpeg's JPEG codecs take it.
const toRgb = (y: number, cb: number, cr: number) => [y + 1.402 * (cr - 128), y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128), y + 1.772 * (cb - 128)];
const chromaOf = (r: number, g: number, b: number) => [-0.168736 * r - 0.331264 * g + 0.5 * b + 128, 0.5 * r - 0.418688 * g - 0.081312 * b + 128];
const lumaOf = (r: number, g: number, b: number) => 0.299 * r + 0.587 * g + 0.114 * b;

/** libjpeg's fancy upsampling along one axis: pixel p takes ¾ of its sample and ¼ of the nearer neighbour. */
function fancy(samples: number[], pixels: number): number[] {
  return Array.from({ length: pixels }, (_, p) => {
    const i = p >> 1;
    const j = Math.min(samples.length - 1, Math.max(0, p % 2 ? i + 1 : i - 1));
    return 0.75 * samples[i] + 0.25 * samples[j];
  });
}

/** A picture whose stored chroma samples are `cb`, `cr` (rows of samples), decoded as the browsers decode it. */
function decodedAsBrowsers(w: number, h: number, s: ChromaSampling, luma: (x: number, y: number) => number, cb: number[][], cr: number[][], bottomUp: boolean) {
  const up = (plane: number[][]) => {
    const across = plane.map((row) => (s.x === 2 ? fancy(row, w) : row.slice(0, w)));
    const cols = Array.from({ length: w }, (_, x) => across.map((row) => row[x]));
    const down = cols.map((col) => (s.y === 2 ? fancy(col, h) : col.slice(0, h)));
    return (x: number, y: number) => down[x][y];
  };
  const b = up(cb);
  const r = up(cr);
  const px = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const at = ((bottomUp ? h - 1 - y : y) * w + x) * 4;
      px.set([...toRgb(luma(x, y), b(x, y), r(x, y)), 255], at);
    }
  return px;
}

describe('restoreStoredChroma', () => {
  // Sizes that end in half blocks, both samplings, rows either way up.
  it.each([
    { w: 16, h: 8, s: { x: 2, y: 2 } as ChromaSampling, bottomUp: true },
    { w: 15, h: 9, s: { x: 2, y: 2 } as ChromaSampling, bottomUp: true },
    { w: 13, h: 7, s: { x: 2, y: 2 } as ChromaSampling, bottomUp: false },
    { w: 11, h: 4, s: { x: 2, y: 1 } as ChromaSampling, bottomUp: true },
  ])('gives each block of a $w×$h picture its stored sample again and each pixel its luma ($s.x×$s.y, bottom up $bottomUp)', ({ w, h, s, bottomUp }) => {
    const cw = Math.ceil(w / s.x);
    const ch = Math.ceil(h / s.y);
    // Strong colour edges and a ramp, within what every luma below keeps in range.
    const cb = Array.from({ length: ch }, (_, j) => Array.from({ length: cw }, (_, i) => ((i + 2 * j) % 3 === 0 ? 100 : 150) + 3 * i));
    const cr = Array.from({ length: ch }, (_, j) => Array.from({ length: cw }, (_, i) => (i * 7 + j * 5) % 4 === 0 ? 160 : 110));
    const luma = (x: number, y: number) => 110 + ((x * 13 + y * 29) % 40);
    const px = decodedAsBrowsers(w, h, s, luma, cb, cr, bottomUp);
    restoreStoredChroma(px, w, h, s, bottomUp);
    let worst = 0;
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) {
        const at = ((bottomUp ? h - 1 - y : y) * w + x) * 4;
        const [r, g, b] = px.subarray(at, at + 3);
        const [pb, pr] = chromaOf(r, g, b);
        const i = Math.floor(x / s.x);
        const j = Math.floor(y / s.y);
        worst = Math.max(worst, Math.abs(pb - cb[j][i]), Math.abs(pr - cr[j][i]), Math.abs(lumaOf(r, g, b) - luma(x, y)));
        expect(px[at + 3]).toBe(255);
      }
    // The interpolation moved samples by up to a dozen levels; a level or two is the 8-bit rounding.
    expect(worst).toBeLessThan(2.5);
  });

  it('leaves a picture of flat colour as it was, and one without subsampled chroma untouched', () => {
    const flat = new Uint8ClampedArray(6 * 4 * 4).fill(0).map((_, i) => [200, 40, 90, 255][i % 4]);
    const copy = flat.slice();
    restoreStoredChroma(flat, 6, 4, { x: 2, y: 2 }, true);
    expect(flat).toEqual(copy);
    const any = copy.map((_, i) => (i * 37) & 255);
    const before = any.slice();
    restoreStoredChroma(any, 6, 4, { x: 1, y: 1 }, true);
    expect(any).toEqual(before);
  });
});

/** A JPEG head: SOI, an APP marker, a quantization table, then a frame header with these components. */
function jpegHead(components: [number, number][], opts: { sof?: number; adobe?: number; precision?: number } = {}): Uint8Array {
  const seg = (marker: number, body: number[]) => [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 255, ...body];
  const adobe = opts.adobe === undefined ? [] : seg(0xee, [0x41, 0x64, 0x6f, 0x62, 0x65, 0, 100, 0, 0, 0, 0, opts.adobe]);
  const sof = seg(opts.sof ?? 0xc0, [opts.precision ?? 8, 0, 16, 0, 32, components.length, ...components.flatMap(([id, hv]) => [id, hv, 0])]);
  return new Uint8Array([0xff, 0xd8, ...seg(0xe0, [0x4a, 0x46, 0x49, 0x46, 0]), ...adobe, ...seg(0xdb, new Array(65).fill(1)), ...sof, 0xff, 0xda]);
}

describe('jpegChromaSampling', () => {
  it.each([
    { name: '4:2:0', head: jpegHead([[1, 0x22], [2, 0x11], [3, 0x11]]), want: { x: 2, y: 2 } },
    { name: '4:2:2', head: jpegHead([[1, 0x21], [2, 0x11], [3, 0x11]]), want: { x: 2, y: 1 } },
    { name: '4:4:4', head: jpegHead([[1, 0x11], [2, 0x11], [3, 0x11]]), want: { x: 1, y: 1 } },
    { name: 'progressive 4:2:0', head: jpegHead([[1, 0x22], [2, 0x11], [3, 0x11]], { sof: 0xc2 }), want: { x: 2, y: 2 } },
    { name: '4:1:1', head: jpegHead([[1, 0x41], [2, 0x11], [3, 0x11]]), want: null },
    { name: 'chroma planes sampled apart', head: jpegHead([[1, 0x22], [2, 0x21], [3, 0x11]]), want: null },
    { name: 'grey', head: jpegHead([[1, 0x11]]), want: null },
    { name: 'CMYK', head: jpegHead([[1, 0x22], [2, 0x11], [3, 0x11], [4, 0x22]]), want: null },
    { name: 'RGB by the Adobe marker', head: jpegHead([[1, 0x22], [2, 0x11], [3, 0x11]], { adobe: 0 }), want: null },
    { name: '12 bits', head: jpegHead([[1, 0x22], [2, 0x11], [3, 0x11]], { precision: 12 }), want: null },
    { name: 'no JPEG', head: new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0]), want: null },
    { name: 'cut short', head: jpegHead([[1, 0x22], [2, 0x11], [3, 0x11]]).subarray(0, 40), want: null },
  ])('$name', ({ head, want }) => {
    expect(jpegChromaSampling(head)).toEqual(want);
  });

  it('reads the probe picture as 4:2:0', () => {
    const bytes = Uint8Array.from(atob(CHROMA_PROBE_JPEG), (c) => c.charCodeAt(0));
    expect(jpegChromaSampling(bytes)).toEqual({ x: 2, y: 2 });
  });
});

describe('interpolatesChroma', () => {
  // The probe's two colours, decoded with their samples repeated or interpolated at the border.
  const probe = (mix: (x: number) => number) => {
    const left = [32, 64, 192];
    const right = [192, 96, 32];
    const px = new Uint8ClampedArray(32 * 16 * 4);
    for (let y = 0; y < 16; y++)
      for (let x = 0; x < 32; x++) {
        const t = mix(x);
        px.set([...left.map((v, c) => v + t * (right[c] - v)), 255], (y * 32 + x) * 4);
      }
    return px;
  };
  it.each([
    { name: 'interpolated', mix: (x: number) => (x < 15 ? 0 : x === 15 ? 0.25 : x === 16 ? 0.75 : 1), want: true },
    { name: 'repeated', mix: (x: number) => (x < 16 ? 0 : 1), want: false },
    { name: 'blurred otherwise', mix: (x: number) => Math.min(1, Math.max(0, (x - 12) / 8)), want: false },
    { name: 'one colour', mix: () => 0, want: false },
  ])('$name', ({ mix, want }) => {
    expect(interpolatesChroma(probe(mix), 32)).toBe(want);
  });
});
