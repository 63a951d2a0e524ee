import { describe, expect, it } from 'vitest';
import type { Asset } from '../../engine/types';
import { cloudFontsShown, contentUrl, filterAssets, fontFamilyOfPath, plainFileName, readCatalogue, toggledSelection } from './libraryData';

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
