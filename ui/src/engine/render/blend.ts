// Blend modes of clips and effect planes, as fixed-function blending on unlit materials.
// With α = opacity × texel alpha:
//   normal/overlay: c = s·α + d·(1−α)        a = α + dα·(1−α)
//   add:            c = s·α + d              a = α + dα
//   multiply:       c = d·(1 − α + α·s)      a = dα
//   screen:         c = s + d·(1 − s)        a = sα + dα·(1 − sα)   (opacity does not weight s)
import {
  AddEquation,
  CustomBlending,
  DstColorFactor,
  OneFactor,
  OneMinusSrcAlphaFactor,
  OneMinusSrcColorFactor,
  SrcAlphaFactor,
  ZeroFactor,
  type BlendingDstFactor,
  type BlendingSrcFactor,
  type Material,
} from 'three';

export type BlendName = 'normal' | 'add' | 'multiply' | 'screen';

export function blendNameOf(mode: unknown): BlendName {
  const m = typeof mode === 'string' ? mode.toLowerCase() : 'normal';
  return m === 'screen' || m === 'add' || m === 'multiply' ? m : 'normal';
}

interface Factors {
  src: BlendingSrcFactor;
  dst: BlendingDstFactor;
  srcAlpha: BlendingSrcFactor;
  dstAlpha: BlendingDstFactor;
  /** the shader hands out s·α instead of s */
  premultiplied: boolean;
}

export const BLEND_FACTORS: Readonly<Record<BlendName, Factors>> = {
  normal: { src: SrcAlphaFactor, dst: OneMinusSrcAlphaFactor, srcAlpha: OneFactor, dstAlpha: OneMinusSrcAlphaFactor, premultiplied: false },
  add: { src: SrcAlphaFactor, dst: OneFactor, srcAlpha: OneFactor, dstAlpha: OneFactor, premultiplied: false },
  // The premultiplied source (s·α) times the destination, plus d·(1−α): d·(1 − α + α·s).
  multiply: { src: DstColorFactor, dst: OneMinusSrcAlphaFactor, srcAlpha: ZeroFactor, dstAlpha: OneFactor, premultiplied: true },
  screen: { src: OneFactor, dst: OneMinusSrcColorFactor, srcAlpha: OneFactor, dstAlpha: OneMinusSrcAlphaFactor, premultiplied: false },
};

/** Sets the material's blending to a mode; a material already in that mode is left untouched. */
export function applyBlend(material: Material, mode: unknown): BlendName {
  const name = blendNameOf(mode);
  if (material.userData.blendName === name) return name;
  const f = BLEND_FACTORS[name];
  material.blending = CustomBlending;
  material.blendEquation = AddEquation;
  material.blendEquationAlpha = AddEquation;
  material.blendSrc = f.src;
  material.blendDst = f.dst;
  material.blendSrcAlpha = f.srcAlpha;
  material.blendDstAlpha = f.dstAlpha;
  if (material.premultipliedAlpha !== f.premultiplied) {
    material.premultipliedAlpha = f.premultiplied;
    material.needsUpdate = true;
  }
  material.userData.blendName = name;
  return name;
}

type RGBA = [number, number, number, number];

/**
 * What the blending does to one pixel (colours 0..1): the reference the browser pixel tests and
 * the unit tests hold the factor table to.
 */
export function blendPixel(name: BlendName, src: RGBA, opacity: number, dst: RGBA): RGBA {
  const a = src[3] * opacity;
  const [sr, sg, sb] = src;
  const [dr, dg, db, da] = dst;
  switch (name) {
    case 'screen':
      return [sr + dr * (1 - sr), sg + dg * (1 - sg), sb + db * (1 - sb), a + da * (1 - a)];
    case 'add':
      return [Math.min(1, sr * a + dr), Math.min(1, sg * a + dg), Math.min(1, sb * a + db), Math.min(1, a + da)];
    case 'multiply':
      return [dr * (1 - a + a * sr), dg * (1 - a + a * sg), db * (1 - a + a * sb), da];
    default:
      return [sr * a + dr * (1 - a), sg * a + dg * (1 - a), sb * a + db * (1 - a), a + da * (1 - a)];
  }
}
