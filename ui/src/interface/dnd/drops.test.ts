import { describe, expect, it } from 'vitest';
import { acceptedFile, readWindowDrop } from './fileDrop';
import { usableLength } from './drops';

describe('drops', () => {
  it('accepts media extensions only, ignoring case', () => {
    expect(['/a/x.MP4', '/a/y.txt', '/a/z.webp', '/a/noext'].map(acceptedFile)).toEqual([true, false, true, false]);
  });
  it('reads the shell drop in CSS pixels and ignores other phases', () => {
    expect(readWindowDrop({ type: 'drop', paths: ['/a.mp4'], position: { x: 200, y: 100 } }, 2)).toEqual({ paths: ['/a.mp4'], x: 100, y: 50 });
    expect(readWindowDrop({ type: 'over', paths: [], position: { x: 1, y: 1 } })).toBeNull();
    expect(readWindowDrop(null)).toBeNull();
  });
  it('treats a source range of 0 or less as no length', () => {
    expect([2, 0, -1, '3', undefined].map(usableLength)).toEqual([2, undefined, undefined, 3, undefined]);
  });
});
