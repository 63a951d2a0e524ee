import { describe, expect, it } from 'vitest';
import {
  CustomBlending,
  DstColorFactor,
  MeshBasicMaterial,
  OneFactor,
  OneMinusSrcAlphaFactor,
  OneMinusSrcColorFactor,
  SrcAlphaFactor,
  ZeroFactor,
} from 'three';
import { applyBlend, blendNameOf, blendPixel, BLEND_FACTORS, type BlendName } from './blend';

type V4 = [number, number, number, number];

// What the GPU does with the factors: out = src × Fs + dst × Fd, per colour and alpha.
function gpuBlend(name: BlendName, texel: V4, opacity: number, dst: V4): V4 {
  const f = BLEND_FACTORS[name];
  const a = texel[3] * opacity;
  const src: V4 = f.premultiplied ? [texel[0] * a, texel[1] * a, texel[2] * a, a] : [texel[0], texel[1], texel[2], a];
  const factor = (k: number, ch: number, s: V4, d: V4): number => {
    switch (k) {
      case ZeroFactor: return 0;
      case OneFactor: return 1;
      case SrcAlphaFactor: return s[3];
      case OneMinusSrcAlphaFactor: return 1 - s[3];
      case OneMinusSrcColorFactor: return 1 - s[ch];
      case DstColorFactor: return d[ch];
      default: throw new Error('factor ' + k);
    }
  };
  const out: V4 = [0, 0, 0, 0];
  for (let ch = 0; ch < 3; ch++) out[ch] = Math.min(1, src[ch] * factor(f.src, ch, src, dst) + dst[ch] * factor(f.dst, ch, src, dst));
  out[3] = Math.min(1, src[3] * factor(f.srcAlpha, 3, src, dst) + dst[3] * factor(f.dstAlpha, 3, src, dst));
  return out;
}

describe('blend modes', () => {
  const cases: [V4, number, V4][] = [
    [[1, 0.5, 0.25, 1], 1, [0.2, 0.4, 0.6, 1]],
    [[1, 0.5, 0.25, 1], 0.5, [0.2, 0.4, 0.6, 1]],
    [[0.3, 0.9, 0, 0.5], 0.8, [0.5, 0.5, 0.5, 0.5]],
    [[1, 1, 1, 1], 0, [0.1, 0.2, 0.3, 1]],
  ];
  for (const name of ['normal', 'add', 'multiply', 'screen'] as const) {
    it.each(cases)(`${name}: the GPU factors give the intended colour and alpha (%j, opacity %f)`, (texel, opacity, dst) => {
      const got = gpuBlend(name, texel, opacity, dst);
      const want = blendPixel(name, texel, opacity, dst);
      got.forEach((v, i) => expect(v).toBeCloseTo(want[i], 6));
    });
  }

  it('a screen-blended clip at opacity 0 still brightens what lies below', () => {
    const out = gpuBlend('screen', [0.5, 0.5, 0.5, 1], 0, [0.2, 0.2, 0.2, 1]);
    expect(out[0]).toBeCloseTo(0.6);
  });

  it('multiply keeps the destination alpha and, at opacity 0, the destination colour', () => {
    const out = gpuBlend('multiply', [0, 0, 0, 1], 0, [0.7, 0.7, 0.7, 0.4]);
    expect(out).toEqual([0.7, 0.7, 0.7, 0.4]);
  });

  it.each([
    [undefined, 'normal'],
    ['SCREEN', 'screen'],
    ['Add', 'add'],
    ['multiply', 'multiply'],
    ['overlay', 'normal'],
    ['weird', 'normal'],
  ])('mode %s draws as %s', (mode, name) => {
    expect(blendNameOf(mode)).toBe(name);
    const m = new MeshBasicMaterial();
    applyBlend(m, mode);
    expect(m.blending).toBe(CustomBlending);
    expect(m.blendSrc).toBe(BLEND_FACTORS[name as BlendName].src);
    expect(m.premultipliedAlpha).toBe(name === 'multiply');
  });
});
