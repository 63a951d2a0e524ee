import { describe, expect, it } from 'vitest';
import { GLIDE_MS, glideSteps } from './glide';

describe('glideSteps', () => {
  it.each([
    ['one percent of 320 px', 0, 3.2, 1, [1, 2, 3]],
    ['the same on a 2× screen, in half pixels', 0, 3.2, 2, [0.5, 1, 1.5, 2, 2.5, 3]],
    ['from a whole pixel already shown', 3, 6.4, 1, [4, 5, 6]],
    ['back to empty', 3, 0, 1, [2, 1, 0]],
    ['less than half a pixel', 3, 3.3, 1, []],
  ])('%s', (_name, from, to, ratio, widths) => {
    const steps = glideSteps(from, to, ratio);
    expect(steps.map((s) => s.width)).toEqual(widths);
    for (const s of steps) expect(s.at).toBeGreaterThanOrEqual(0);
    for (const s of steps) expect(s.at).toBeLessThanOrEqual(GLIDE_MS);
  });

  it('eases out: each pixel waits longer than the one before, and the glide ends within its length', () => {
    const steps = glideSteps(0, 32, 1);
    const gaps = steps.slice(1).map((s, i) => s.at - steps[i].at);
    for (let i = 1; i < gaps.length; i++) expect(gaps[i]).toBeGreaterThan(gaps[i - 1]);
    // the last pixel is reached half a pixel short of the end, just before the glide's length
    expect(steps.at(-1)!.at).toBeLessThan(GLIDE_MS);
    expect(steps.at(-1)!.at).toBeGreaterThan(GLIDE_MS * 0.7);
  });
});
