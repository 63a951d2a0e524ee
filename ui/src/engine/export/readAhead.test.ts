import { describe, expect, it } from 'vitest';
import { clip } from '../test-support/clips';
import type { Invoke } from '../render/context';
import { createReadAhead, pictureRequests } from './readAhead';

describe('pictureRequests', () => {
  it('asks for each visible video and picture clip at its source time, and for the effect video of a dusty clip', () => {
    const clips = [
      clip({ name: 'a.mp4', start: 0, duration: 2, beginmoment: 1, effects: [{ id: 'd', name: 'film_grain_dust', category: 'video', instanceId: 'd', intensity: 40 }] }),
      clip({ name: 'p.PNG', start: 0, duration: 2 }),
      clip({ name: 'Title', type: 'text', start: 0, duration: 2 }),
      clip({ name: 's.mp3', start: 0, duration: 2 }),
      clip({ name: 'later.mp4', start: 1.5, duration: 1 }),
    ];
    expect(pictureRequests(clips, 0.5, '/p', '/s')).toEqual([
      { cmd: 'get_image_data', path: '/p/videos/p.PNG' },
      { cmd: 'get_video_frame', path: '/p/videos/a.mp4', timeMs: 1500 },
      { cmd: 'get_video_frame', path: '/s/effects/grain_and_dust.mp4', timeMs: 500 },
    ]);
    // no settings folder: no effect video
    expect(pictureRequests(clips.slice(0, 1), 0.5, '/p', null)).toEqual([{ cmd: 'get_video_frame', path: '/p/videos/a.mp4', timeMs: 1500 }]);
  });
});

function host() {
  const asked: string[] = [];
  const open = new Map<string, () => void>();
  let waiting = 0;
  let most = 0;
  const invoke = ((cmd: string, args: { path: string; timeMs?: number }) => {
    const key = `${cmd} ${args.path} ${args.timeMs ?? ''}`.trim();
    asked.push(key);
    waiting++;
    most = Math.max(most, waiting);
    return new Promise<string>((resolve, reject) => {
      open.set(key, () => {
        waiting--;
        if (args.path.includes('bad')) reject('Unable to read the video frame');
        else resolve('url:' + key);
      });
    });
  }) as unknown as Invoke;
  return {
    invoke,
    asked,
    most: () => most,
    answerAll: async () => {
      for (const [k, f] of [...open]) {
        open.delete(k);
        f();
      }
      await new Promise((r) => setTimeout(r, 0));
    },
  };
}

const video = (i: number) => [{ cmd: 'get_video_frame' as const, path: '/v.mp4', timeMs: i * 100 }];

describe('createReadAhead', () => {
  it('asks for the next frames while one is drawn, within its bounds, and answers the draw from them', async () => {
    const h = host();
    const decoded: string[] = [];
    const ra = createReadAhead({
      frames: 20,
      plan: video,
      invoke: h.invoke,
      decodeImage: async (u) => (decoded.push(u), { width: 1, height: 1 }),
      ahead: 5,
      inFlight: 3,
      decodeAhead: 1,
    });
    ra.advance(0);
    expect(h.asked).toEqual(['get_video_frame /v.mp4 0', 'get_video_frame /v.mp4 100', 'get_video_frame /v.mp4 200']);
    await h.answerAll();
    expect(h.asked.length).toBe(6); // frames 0 to 5: never more than 5 ahead
    expect(h.most()).toBe(3);
    expect(decoded).toEqual(['url:get_video_frame /v.mp4 0', 'url:get_video_frame /v.mp4 100']);
    // the draw's own call is the one asked ahead, and so is its decoding
    const url = await ra.invoke('get_video_frame', { path: '/v.mp4', timeMs: 0 });
    expect(url).toBe('url:get_video_frame /v.mp4 0');
    expect(h.asked.length).toBe(6);
    await ra.decodeImage(url);
    expect(decoded.length).toBe(2);
    // any other call reaches the host as it is
    const other = ra.invoke('get_video_frame', { path: '/v.mp4', timeMs: 1 });
    expect(h.asked.at(-1)).toBe('get_video_frame /v.mp4 1');
    await h.answerAll();
    await other;
    await h.answerAll();
    const before = h.asked.length;
    ra.advance(10); // a jump: nothing is asked for the frames passed over
    expect(h.asked.slice(before).slice(-3)).toEqual(['get_video_frame /v.mp4 1000', 'get_video_frame /v.mp4 1100', 'get_video_frame /v.mp4 1200']);
    ra.dispose();
  });

  it('a picture every frame shows is asked once; a failed call fails only the draw that wanted it', async () => {
    const h = host();
    const ra = createReadAhead({
      frames: 4,
      plan: (i) => [{ cmd: 'get_image_data', path: '/still.png' }, { cmd: 'get_video_frame', path: '/bad.mp4', timeMs: i }],
      invoke: h.invoke,
      decodeImage: async () => ({ width: 1, height: 1 }),
      ahead: 8,
      inFlight: 8,
      decodeAhead: 0,
    });
    for (let i = 0; i < 4; i++) {
      ra.advance(i);
      await h.answerAll();
      expect(await ra.invoke('get_image_data', { path: '/still.png' })).toBe('url:get_image_data /still.png');
      await expect(ra.invoke('get_video_frame', { path: '/bad.mp4', timeMs: i })).rejects.toBe('Unable to read the video frame');
    }
    expect(h.asked.filter((k) => k.includes('still')).length).toBe(1);
    expect(h.asked.filter((k) => k.includes('bad')).length).toBe(4);
  });

  it('video frames decode as bitmaps, closed once no later frame wants them; pictures decode as images', async () => {
    const h = host();
    const closed: string[] = [];
    const bitmap = (url: string) => ({ width: 1920, height: 1080, url, close: () => void closed.push(url) });
    // frames 0 and 1 show the same picture of the video (its answer is the same text)
    const at = (i: number) => (i === 1 ? 1 : i * 100);
    const ra = createReadAhead({
      frames: 4,
      plan: (i) => [{ cmd: 'get_image_data', path: '/still.png' }, { cmd: 'get_video_frame', path: '/v.mp4', timeMs: at(i) }],
      invoke: ((cmd: string, args: { path: string; timeMs?: number }) =>
        h.invoke(cmd as never, args as never).then((u) => (args.timeMs === 1 ? 'url:get_video_frame /v.mp4 0' : u))) as unknown as Invoke,
      decodeImage: async (url) => ({ width: 1, height: 1, url }),
      decodeVideoFrame: async (url) => bitmap(url),
      ahead: 8,
      inFlight: 8,
      decodeAhead: 8,
    });
    const drawn: unknown[] = [];
    for (let i = 0; i < 4; i++) {
      ra.advance(i);
      await h.answerAll();
      const url = (await ra.invoke('get_video_frame', { path: '/v.mp4', timeMs: at(i) })) as string;
      drawn.push(await ra.decodeVideoFrame(url));
      const still = await ra.decodeImage((await ra.invoke('get_image_data', { path: '/still.png' })) as string);
      expect(still).not.toHaveProperty('close');
    }
    // frame 1 drew frame 0's bitmap, decoded once; each bitmap was closed after its last frame
    expect(drawn[1]).toBe(drawn[0]);
    expect(closed).toEqual(['url:get_video_frame /v.mp4 0', 'url:get_video_frame /v.mp4 200']);
    ra.dispose();
  });
});
