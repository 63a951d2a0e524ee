import { describe, expect, it } from 'vitest';
import { parseNumber, pickerStart, resolveColor } from './inspectorMath';

describe('inspector rules', () => {
  it('resolves colours and the picker start', () => {
    expect(['', 'Transparent', 'RED', '#123456', 'chartreuse'].map(resolveColor)).toEqual(['transparent', 'transparent', '#ff0000', '#123456', '#ffffff']);
    expect(pickerStart('red')).toBe('#ff0000');
    expect(pickerStart('transparent', '#000000')).toBe('#000000');
  });
  it('reads numbers strictly', () => {
    expect(['12', '-3.5', '.5', '', '-', '12abc', '1e2'].map(parseNumber)).toEqual([12, -3.5, 0.5, null, null, null, 100]);
  });
});
