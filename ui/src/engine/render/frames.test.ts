import { describe, expect, it, vi } from 'vitest';
import { getInterpolatedValueWithFades } from '../keyframes';
import { clip, speedKeyframes } from '../test-support/clips';
import type { FrameContext } from './context';
import { DecodeCache, clipsAt, fetchVisibleFrames, framePlan } from './frames';

function ctx(topClips: ReturnType<typeof clip>[], invoke: FrameContext['invoke']): FrameContext {
  return {
    time: 0,
    projectConfig: { width: 1920, height: 1080 },
    currentProjectPath: '/p',
    sceneRef: { current: null },
    rendererRef: { current: null },
    cameraRef: { current: null },
    topClips: { current: topClips },
    groupsRef: { current: new Map() },
    getInterpolatedValueWithFades,
    invoke,
    settingsFolder: null,
    topAudios: null,
    isPlaying: false,
  };
}

describe('framePlan', () => {
  it.each([
    ['song.MP3', 'none'],
    ['x.flac', 'none'],
    ['x.m4a', 'none'],
    ['photo.PNG', 'image'],
    ['photo.webp', 'image'],
    ['v.mov', 'video'],
  ])('%s asks for %s', (name, kind) => {
    expect(framePlan(clip({ name }), 1, '/p').kind).toBe(kind);
  });

  it('a text clip asks the host for nothing, but a text ending in ".png" is fetched as a picture', () => {
    expect(framePlan(clip({ name: 'Hello', type: 'text' }), 1, '/p')).toEqual({ kind: 'text' });
    expect(framePlan(clip({ name: 'see.png', type: 'text' }), 1, '/p').kind).toBe('image');
  });

  it('asks for the source frame: in-point plus the speed integral, in unrounded milliseconds', () => {
    expect(framePlan(clip({ name: 'v.mp4', start: 2, beginmoment: 1.5 }), 2.3337, '/p')).toEqual({
      kind: 'video',
      path: '/p/videos/v.mp4',
      timeMs: (0.3337 + 1.5) * 1000,
    });
    const fast = clip({ start: 0, beginmoment: 0, keyframes: speedKeyframes([0, 2]) });
    expect(framePlan(fast, 3, '/p')).toMatchObject({ timeMs: 6000 });
    const noIn = clip({ start: 0 });
    delete noIn.beginmoment;
    expect(framePlan(noIn, 1, '/p')).toMatchObject({ timeMs: 1000 });
  });
});

describe('fetchVisibleFrames', () => {
  it('leaves out clips ending at t, sound, failures and undecodable pictures; answers bottom first', async () => {
    const top = clip({ id: 'top', name: 'a.mp4' });
    const pic = clip({ id: 'pic', name: 'p.jpg' });
    const ended = clip({ id: 'ended', start: 0, duration: 1 });
    const sound = clip({ id: 'sound', name: 's.wav' });
    const broken = clip({ id: 'broken', name: 'broken.mp4' });
    const bad = clip({ id: 'bad', name: 'bad.png' });
    const text = clip({ id: 'text', name: 'Hi', type: 'text' });
    const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
      const path = String(args?.path);
      if (path.endsWith('broken.mp4')) throw 'Unable to read the video frame';
      return `${cmd}:${path}`;
    });
    const decodeImage = vi.fn(async (url: string) => {
      if (url.includes('bad.png')) throw new Error('undecodable');
      return { width: 10, height: 10, url };
    });
    const frames = await fetchVisibleFrames(1, ctx([top, pic, ended, sound, broken, bad, text], invoke as FrameContext['invoke']), { decodeImage });
    expect(frames.map((f) => f.id)).toEqual(['text', 'pic', 'top']);
    expect(invoke.mock.calls.map((c) => c[0]).sort()).toEqual(['get_image_data', 'get_image_data', 'get_video_frame', 'get_video_frame']);
    expect(frames[0].img).toBeNull();
  });

  it('decodes video frames with decodeVideoFrame when there is one, pictures always with decodeImage', async () => {
    const invoke = vi.fn(async (cmd: string) => cmd);
    const decodeImage = vi.fn(async (url: string) => ({ width: 1, height: 1, url }));
    const decodeVideoFrame = vi.fn(async (url: string) => ({ width: 2, height: 2, url }));
    const clips = [clip({ id: 'v', name: 'v.mp4' }), clip({ id: 'p', name: 'p.jpg' })];
    const frames = await fetchVisibleFrames(1, ctx(clips, invoke as FrameContext['invoke']), { decodeImage, decodeVideoFrame });
    expect(frames.map((f) => [f.id, f.img?.width])).toEqual([['p', 1], ['v', 2]]);
    expect(decodeImage.mock.calls).toEqual([['get_image_data']]);
    expect(decodeVideoFrame.mock.calls).toEqual([['get_video_frame']]);
  });

  it('clipsAt keeps start ≤ t < end, reversing the stack', () => {
    const a = clip({ id: 'a', start: 0, duration: 2 });
    const b = clip({ id: 'b', start: 2, duration: 2 });
    expect(clipsAt(2, [a, b]).map((c) => c.id)).toEqual(['b']);
    expect(clipsAt(1, [a, clip({ id: 'c', start: 1 })]).map((c) => c.id)).toEqual(['c', 'a']);
  });
});

describe('DecodeCache', () => {
  it('decodes a repeated picture once and forgets failures', async () => {
    let n = 0;
    const cache = new DecodeCache(async (u) => {
      n++;
      if (u === 'bad') throw new Error('x');
      return { width: 1, height: 1 };
    }, 2);
    const a = await cache.get('a');
    expect(await cache.get('a')).toBe(a);
    await expect(cache.get('bad')).rejects.toThrow();
    await expect(cache.get('bad')).rejects.toThrow();
    expect(n).toBe(3);
    await cache.get('b');
    await cache.get('c');
    await cache.get('a');
    expect(n).toBe(6);
  });

  it('a bitmap closed since it was decoded is decoded again', async () => {
    const made: { width: number; height: number }[] = [];
    const cache = new DecodeCache(async () => {
      const b = { width: 1920, height: 1080 };
      made.push(b);
      return b;
    });
    const first = await cache.get('a');
    first.width = first.height = 0; // what close() leaves
    const again = await cache.get('a');
    expect(again).not.toBe(first);
    expect(again.width).toBe(1920);
    expect(await cache.get('a')).toBe(again);
    expect(made).toHaveLength(2);
  });
});
