// The export bar's glide to a new width, as the moments it passes each whole pixel.
export const GLIDE_MS = 400;

/**
 * The steps of the bar's glide from `from` to `to` px: each whole device pixel it passes, and
 * when (ms from the start) an ease-out over GLIDE_MS reaches it.
 */
export function glideSteps(from: number, to: number, pixelRatio: number): { at: number; width: number }[] {
  const a = Math.round(from * pixelRatio);
  const b = Math.round(to * pixelRatio);
  const steps: { at: number; width: number }[] = [];
  if (a === b) return [];
  const dir = b > a ? 1 : -1;
  for (let p = a + dir; dir > 0 ? p <= b : p >= b; p += dir) {
    // where the rounding turns to p: half a pixel short of it, reached at 1 - sqrt(1 - share)
    const share = Math.min(1, Math.max(0, ((p - dir / 2) / pixelRatio - from) / (to - from)));
    steps.push({ at: GLIDE_MS * (1 - Math.sqrt(1 - share)), width: p / pixelRatio });
  }
  return steps;
}
