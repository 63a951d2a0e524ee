import { describe, expect, it, vi } from 'vitest';
import { PerspectiveCamera } from 'three';
import { clip } from '../test-support/clips';
import { frameContext, image } from '../test-support/render';
import { renderDeps } from '../test-support/renderDeps';
import { createDrawFrame } from './drawFrame';
import { clipPlaneOf } from './scene';

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** A renderer and a host whose calls the test reads. */
const spied = () => ({
  rendererRef: { current: { render: vi.fn() } },
  invoke: vi.fn(async () => 'data:image/jpeg;base64,') as never,
});

describe('drawFrame', () => {
  it('syncs the sound, fetches, composes and renders once per call', async () => {
    const sync = vi.fn();
    const draw = createDrawFrame({ ...renderDeps(), syncLiveAudio: sync });
    const a = clip({ id: 'a', name: 'a.mp4' });
    const ctx = frameContext(
      { time: 1, cameraRef: { current: new PerspectiveCamera() }, isPlaying: true, topAudios: [a], ...spied() },
      [a],
    );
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
    const base = frameContext({ cameraRef: { current: new PerspectiveCamera() }, ...spied() }, [a]);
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

  it('a slow host is asked for two pictures at a time and then for the newest time only; the sound follows every draw', async () => {
    const answers = new Map<number, ReturnType<typeof deferred<string>>>();
    const invoke = vi.fn((_cmd: string, args: { timeMs: number }) => {
      const d = deferred<string>();
      answers.set(args.timeMs / 1000, d);
      return d.promise;
    });
    const sync = vi.fn();
    const deps = renderDeps({ decodeImage: async (u: string) => image(1920, 1080, u) });
    const draw = createDrawFrame({ ...deps, syncLiveAudio: sync });
    const a = clip({ id: 'a', name: 'a.mp4', duration: 20 });
    const base = frameContext({ cameraRef: { current: new PerspectiveCamera() }, isPlaying: true, invoke: invoke as never }, [a]);
    // ten draws while playing, 100 ms apart, before any picture comes back
    const draws = [1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9].map((time) => draw({ ...base, time }));
    expect(sync.mock.calls.map((c) => c[1])).toEqual([1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9]);
    expect([...answers.keys()]).toEqual([1, 1.1]);
    answers.get(1)!.resolve('frame@1');
    await draws[0];
    await vi.waitFor(() => expect([...answers.keys()]).toEqual([1, 1.1, 1.9]));
    const shownTag = () => (clipPlaneOf(base.groups.get('a')!)!.material.map!.image as { tag: string }).tag;
    expect(shownTag()).toBe('frame@1');
    answers.get(1.9)!.resolve('frame@1.9');
    await draws[9];
    expect(shownTag()).toBe('frame@1.9');
    // the older 1.1 comes last and is not shown
    answers.get(1.1)!.resolve('frame@1.1');
    await Promise.all(draws);
    expect(shownTag()).toBe('frame@1.9');
    expect(invoke).toHaveBeenCalledTimes(3);
  });

  it('logs a failing draw as "Erro no drawFrame:" and keeps going', async () => {
    const deps = renderDeps();
    const draw = createDrawFrame({ ...deps, syncLiveAudio: () => { throw new Error('audio broke'); } });
    await draw(frameContext({ cameraRef: { current: new PerspectiveCamera() } }, [clip()]));
    expect(deps.log.error).toHaveBeenCalledWith('Erro no drawFrame:', expect.any(Error));
  });
});
