import { describe, expect, it } from 'vitest';
import { fontFamilyOf } from './fonts';

describe('fontFamilyOf', () => {
  it.each([
    ['/s/fonts/My.Font.Bold.ttf', 'My'],
    ['C:\\s\\fonts\\Roboto-Regular.ttf', 'Roboto-Regular'],
    ['/s/fonts/.ttf', 'Unknown'],
    ['/s/fonts/NoExt', 'NoExt'],
  ])('%s -> %s', (p, f) => expect(fontFamilyOf(p)).toBe(f));
});
