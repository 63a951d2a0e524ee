// The sRGB encoding of every drawn pixel, as three.js's shaders end with it. Its pow() is the
// dearest step of a picture's draw on a software rasterizer (a machine without a GPU): about a
// quarter of the time of four stacked 1080p pictures. Here the curve is a sum of square roots of
// the value, which such a rasterizer takes in one instruction each, within 0.001 of an 8-bit step
// of the exact curve over [0, 1]: an 8-bit colour decoded from its texture comes back as itself.
// Values outside [0, 1] are clamped first, as the 8-bit drawing buffers clamp what is written.
import { ShaderChunk } from 'three';

/** 1.055 v^(1/2.4) − 0.055 ≈ c0 + c1 v^(1/2) + c2 v^(1/4) + c3 v^(1/8) + c4 v + c5 v^(3/4), above 0.0031308. */
export const SRGB_CURVE = [-0.03261375857, 0.8776233298, 0.4550707926, -0.1678682655, 0.02876192285, -0.1609715423] as const;

/** Linear breakpoint of the sRGB curve: below it the encoding is v × 12.92. */
export const SRGB_LINEAR_BELOW = 0.0031308;

/** The encoding the shader computes, for one value. */
export function encodeSrgb(value: number): number {
  const v = Math.min(1, Math.max(0, value));
  if (v <= SRGB_LINEAR_BELOW) return v * 12.92;
  const a = Math.sqrt(v);
  const b = Math.sqrt(a);
  const c = Math.sqrt(b);
  const [c0, c1, c2, c3, c4, c5] = SRGB_CURVE;
  return c0 + c1 * a + c2 * b + c3 * c + c4 * v + c5 * a * b;
}

const f = (x: number) => x.toPrecision(10);
const [c0, c1, c2, c3, c4, c5] = SRGB_CURVE;
const OETF = `vec4 sRGBTransferOETF( in vec4 value ) {
	vec3 v = clamp( value.rgb, 0.0, 1.0 );
	vec3 a = sqrt( v );
	vec3 b = sqrt( a );
	vec3 c = sqrt( b );
	vec3 e = ${f(c0)} + ${f(c1)} * a + ${f(c2)} * b + ${f(c3)} * c + ${f(c4)} * v + ${f(c5)} * a * b;
	return vec4( mix( e, v * 12.92, vec3( lessThanEqual( v, vec3( ${SRGB_LINEAR_BELOW} ) ) ) ), value.a );
}`;

const PATTERN = /vec4 sRGBTransferOETF\( in vec4 value \) \{[^}]*\}/;

/** Puts the encoding into three.js's shader chunk, once; false when the chunk has no such function. */
export function useFastSrgbOutput(): boolean {
  const chunk = ShaderChunk.colorspace_pars_fragment;
  if (chunk.includes(OETF)) return true;
  if (!PATTERN.test(chunk)) return false;
  ShaderChunk.colorspace_pars_fragment = chunk.replace(PATTERN, OETF);
  return true;
}
