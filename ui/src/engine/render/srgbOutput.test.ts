import { describe, expect, it } from 'vitest';
import { ShaderChunk } from 'three';
import { encodeSrgb, useFastSrgbOutput } from './srgbOutput';

const exact = (v: number) => (v <= 0.0031308 ? v * 12.92 : 1.055 * Math.pow(v, 1 / 2.4) - 0.055);
const decode = (k: number) => {
  const c = k / 255;
  return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
};

describe('the sRGB output encoding', () => {
  it('stays within a thousandth of an 8-bit step of the exact curve, and clamps outside [0, 1]', () => {
    let worst = 0;
    for (let i = 0; i <= 100000; i++) {
      const v = i / 100000;
      worst = Math.max(worst, Math.abs(encodeSrgb(v) - exact(v)) * 255);
    }
    // dense near the dark end, where the curve is steepest
    for (let i = 0; i <= 10000; i++) {
      const v = 0.0031308 * Math.pow(1 / 0.0031308, i / 10000);
      worst = Math.max(worst, Math.abs(encodeSrgb(v) - exact(v)) * 255);
    }
    expect(worst).toBeLessThan(0.001);
    expect(encodeSrgb(-0.5)).toBe(0);
    expect(encodeSrgb(3)).toBeCloseTo(1, 5);
  });

  it('gives every 8-bit colour decoded from an sRGB texture back as itself', () => {
    const off = Array.from({ length: 256 }, (_, k) => k).filter((k) => Math.round(encodeSrgb(decode(k)) * 255) !== k);
    expect(off).toEqual([]);
  });

  it("replaces three.js's pow() encoding in its shader chunk, once", () => {
    expect(useFastSrgbOutput()).toBe(true);
    const chunk = ShaderChunk.colorspace_pars_fragment;
    const oetf = chunk.slice(chunk.indexOf('vec4 sRGBTransferOETF'));
    expect(oetf.slice(0, oetf.indexOf('}'))).not.toContain('pow(');
    expect(useFastSrgbOutput()).toBe(true);
    expect(ShaderChunk.colorspace_pars_fragment).toBe(chunk);
    // the decoding stays as it was
    expect(chunk).toContain('vec4 sRGBTransferEOTF');
  });
});
