import { describe, expect, it } from 'vitest';
import { clip } from '../test-support/clips';
import type { Track } from '../types';
import { audibleExportClips, defaultExportName, exportClipList, exportFps, frameCount, frameProgress, timelineEnd } from './clipList';
import { flipRows } from './pixels';

describe('exportClipList', () => {
  const tracks: Track[] = [{ id: 0, type: 'audio' }, { id: 1, type: 'video' }, { id: 2, type: 'video' }];
  it('sets path, kind and mute, keeps the times as the preview has them, counts a missing in-point as 0, and stacks by display order', () => {
    const noIn = clip({ id: 'noIn', trackId: 2, name: 'b.mp4', start: 1.234, duration: 2.345 });
    delete noIn.beginmoment;
    const list = exportClipList(
      [
        clip({ id: 'song', trackId: 0, name: 's.mp3' }),
        clip({ id: 'pic', trackId: 1, name: 'p.PNG', beginmoment: 0.005 }),
        noIn,
        clip({ id: 'lost', trackId: 8, name: 'l.mov', mute: true }),
        clip({ id: 'pic2', trackId: 1, name: 'q.jpg' }),
      ],
      tracks,
      '/p',
    );
    expect(list.map((c) => c.id)).toEqual(['lost', 'pic', 'pic2', 'noIn', 'song']);
    const byId = Object.fromEntries(list.map((c) => [c.id, c]));
    expect(byId.pic).toMatchObject({ path: '/p/videos/p.PNG', type: 'image', mute: false, beginmoment: 0.005 });
    expect(byId.noIn).toMatchObject({ start: 1.234, duration: 2.345, beginmoment: 0, type: 'video' });
    expect(byId.lost.mute).toBe(true);
    expect(byId.song.type).toBe('audio');
    expect(exportClipList([], tracks, '/p')).toEqual([]);
  });
});

describe('frame plan', () => {
  it.each([
    [2.5, 30, 75],
    [1, 23.976, 24],
    [10, 24, 240],
    [0.01, 60, 1],
  ])('%f s at %f fps is %i frames', (M, fps, N) => {
    expect(frameCount(M, fps)).toBe(N);
  });

  it('the progress after the last of 75 frames is 69', () => {
    expect(frameProgress(74, 75)).toBe(69);
    expect(frameProgress(0, 75)).toBe(0);
  });

  it.each([
    [0, 30],
    [undefined, 30],
    [NaN, 30],
    [-5, 30],
    [24, 24],
    [23.976, 23.976],
  ])('fps %s exports at %f', (fps, out) => {
    expect(exportFps(fps)).toBe(out);
  });

  it('the timeline ends at the latest clip end', () => {
    expect(timelineEnd([])).toBe(0);
    expect(timelineEnd([clip({ start: 1, duration: 2 }), clip({ start: 0, duration: 2.5 })])).toBe(3);
  });

  it('proposes the project path as a file name', () => {
    expect(defaultExportName('D:/work/My Film')).toBe('d__work_my_film.mp4');
  });

  it('hears video and sound names whose own mute is off, whatever the track says', () => {
    const clips = [
      clip({ id: 'a', name: 'A.MP4' }),
      clip({ id: 'b', name: 'b.wav', mute: true }),
      clip({ id: 'c', name: 'c.png' }),
      clip({ id: 'd', name: 'Hello', type: 'text' }),
      clip({ id: 'e', name: 'e.ogg', trackId: 5 }),
      clip({ id: 'f', name: 'f.flac' }),
    ];
    expect(audibleExportClips(clips).map((c) => c.id)).toEqual(['a', 'e']);
  });
});

it('flipRows reverses the rows', () => {
  const px = new Uint8Array([1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6]);
  expect([...flipRows(px, 2, 3)]).toEqual([5, 5, 5, 5, 6, 6, 6, 6, 3, 3, 3, 3, 4, 4, 4, 4, 1, 1, 1, 1, 2, 2, 2, 2]);
  const out = new Uint8Array(24);
  expect(flipRows(px, 2, 3, out)).toBe(out);
});
