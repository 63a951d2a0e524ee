import { describe, expect, it, vi } from 'vitest';
import { PerspectiveCamera } from 'three';
import { clip } from '../test-support/clips';
import { frameContext, image, renderDeps } from '../test-support/render';
import { createDrawFrame } from './drawFrame';
import { clipPlaneOf } from './scene';

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('drawFrame', () => {
  it('syncs the sound, fetches, composes and renders once per call', async () => {
    const sync = vi.fn();
    const draw = createDrawFrame({ ...renderDeps(), syncLiveAudio: sync });
    const a = clip({ id: 'a', name: 'a.mp4' });
    const ctx = frameContext({ time: 1, cameraRef: { current: new PerspectiveCamera() }, isPlaying: true, topAudios: [a] }, [a]);
    await draw(ctx);
    expect(sync).toHaveBeenCalledWith([a], 1, true, '/p', ctx.getInterpolatedValueWithFades);
    expect(ctx.invoke).toHaveBeenCalledWith('get_video_frame', { path: '/p/videos/a.mp4', timeMs: 1000 });
    expect(ctx.rendererRef.current!.render).toHaveBeenCalledTimes(1);
    expect(ctx.groups.has('a')).toBe(true);
  });

  it('does nothing without renderer, scene or camera', async () => {
    const sync = vi.fn();
    const draw = createDrawFrame({ ...renderDeps(), syncLiveAudio: sync });
    await draw(frameContext({}, [clip()]));
    expect(sync).not.toHaveBeenCalled();
  });

  it('an older draw whose picture arrives after a newer one was shown is dropped', async () => {
    const slow = deferred<string>();
    const fast = deferred<string>();
    const answers = [slow.promise, fast.promise];
    const deps = renderDeps({ decodeImage: async (u: string) => image(1920, 1080, u) });
    const draw = createDrawFrame({ ...deps, syncLiveAudio: () => {} });
    const a = clip({ id: 'a', name: 'a.mp4', duration: 20 });
    const base = frameContext({ cameraRef: { current: new PerspectiveCamera() } }, [a]);
    const invoke = vi.fn(() => answers.shift()!);
    const first = draw({ ...base, time: 5, invoke: invoke as never });
    const second = draw({ ...base, time: 10, invoke: invoke as never });
    fast.resolve('frame@10');
    await second;
    slow.resolve('frame@5');
    await first;
    const tex = clipPlaneOf(base.groups.get('a')!)!.material.map!;
    expect((tex.image as { tag: string }).tag).toBe('frame@10');
    expect(base.rendererRef.current!.render).toHaveBeenCalledTimes(1);
  });

  it('logs a failing draw as "Erro no drawFrame:" and keeps going', async () => {
    const deps = renderDeps();
    const draw = createDrawFrame({ ...deps, syncLiveAudio: () => { throw new Error('audio broke'); } });
    await draw(frameContext({ cameraRef: { current: new PerspectiveCamera() } }, [clip()]));
    expect(deps.log.error).toHaveBeenCalledWith('Erro no drawFrame:', expect.any(Error));
  });
});
