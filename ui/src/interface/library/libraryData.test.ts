import { describe, expect, it } from 'vitest';
import type { Asset } from '../../engine/types';
import { cloudFontsShown, contentUrl, filterAssets, fontFamilyOfPath, plainFileName, readCatalogue, toggledSelection } from './libraryData';
import { acceptedFile, readWindowDrop } from '../dnd/fileDrop';
import { usableLength } from '../dnd/drops';
import { bandGeometry, extractedSoundPath, pickClip, programBox, scrubTime } from '../monitors/sourceMath';
import { parseNumber, pickerStart, resolveColor } from '../inspector/inspectorMath';

const asset = (name: string, type: Asset['type']): Asset => ({ name, type, path: '/p/videos/' + name, duration: 10, thumbnailUrl: '' });

describe('library rules', () => {
  const list = [asset('a.mp4', 'video'), asset('song.mp3', 'audio'), asset('my_AUDIO_note.png', 'image')];
  it('searches name or kind in lower case', () => {
    expect(filterAssets(list, 'AUDIO').map((a) => a.name)).toEqual(['song.mp3', 'my_AUDIO_note.png']);
    expect(filterAssets(list, '')).toEqual(list);
  });
  it('toggles the selection by record', () => {
    expect(toggledSelection([list[0]], list[1], false)).toEqual([list[1]]);
    expect(toggledSelection([list[0]], list[0], true)).toEqual([]);
    expect(toggledSelection([list[0]], { ...list[0] }, true)).toHaveLength(2); // a replaced record is not selected
  });
  it('names font families and refuses non-plain catalogue files', () => {
    expect(fontFamilyOfPath('/x/fonts/My.Font.Bold.ttf')).toBe('My');
    expect(['a.ttf', '../a.ttf', 'a/b.ttf', 'c:a.ttf', '.', '..'].map(plainFileName)).toEqual([true, false, false, false, false, false]);
    expect(cloudFontsShown([{ id: '1', file: 'Roboto.ttf' }, { id: '2', file: 'Lobster.ttf' }], ['/f/Roboto.ttf']).map((f) => f.id)).toEqual(['2']);
    expect(readCatalogue({ fonts: [{ id: 1, file: 'a.ttf' }, { id: 2 }] })).toEqual([{ id: '1', file: 'a.ttf' }]);
    expect(readCatalogue({})).toBeNull();
    expect(contentUrl('https://c.example/', 'assets/fonts/a.ttf')).toBe('https://c.example/assets/fonts/a.ttf');
  });
});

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

describe('monitors', () => {
  it('builds the extracted sound path and the scrub arithmetic', () => {
    expect(extractedSoundPath('/p', 'my.clip.mp4')).toBe('/p/extracted_audios/my.clip.mp3');
    expect(scrubTime(150, 100, 100, 4)).toBe(2);
    expect(scrubTime(500, 100, 100, 4)).toBe(4);
    expect(bandGeometry(1, 2, 4)).toEqual({ left: 25, width: 25 });
    expect(bandGeometry(2, 1, 0).width).toBeLessThan(0); // O before I: nothing drawn
  });
  it('fills the height for portrait projects and caps landscape at 896 px', () => {
    const p = programBox(1000, 500, 1080, 1920);
    expect(p.height).toBeCloseTo(500);
    expect(programBox(2000, 2000, 3840, 2160).width).toBe(896);
  });
  it('picks the clip whose drawn picture holds the point, top first', () => {
    const interp = (_t: number, c: { id: string }, lane: string) =>
      lane === 'position' ? (c.id === 'small' ? { x: 0, y: 0 } : { x: 0, y: 0 }) : lane === 'zoom' ? 1 : lane === 'opacity' ? 1 : { rot: 0, rot3d: 0 };
    const small = { id: 'small', name: 's.png', start: 0, duration: 1, originalduration: 1, color: '', trackId: 0, maxduration: 1, dimensions: { x: 200, y: 100 } };
    const full = { ...small, id: 'full', dimensions: { x: 1920, y: 1080 } };
    expect(pickClip([small, full], 960, 540, 0, 1920, 1080, interp as never)?.id).toBe('small');
    expect(pickClip([small, full], 10, 10, 0, 1920, 1080, interp as never)?.id).toBe('full');
    expect(pickClip([small], 10, 10, 0, 1920, 1080, interp as never)).toBeNull();
  });
});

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
