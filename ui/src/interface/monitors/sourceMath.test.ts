import { describe, expect, it } from 'vitest';
import { bandGeometry, extractedSoundPath, pickClip, programBox, scrubTime } from './sourceMath';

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
