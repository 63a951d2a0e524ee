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

  it('a slow host never has more than two draws of frames at once; the newest waiting draw is the one drawn', async () => {
    const pending: { time: number; answer: (u: string) => void }[] = [];
    const invoke = vi.fn((_cmd: string, args: { timeMs: number }) => new Promise<string>((answer) => pending.push({ time: args.timeMs / 1000, answer })));
    const draw = createDrawFrame({ ...renderDeps({ decodeImage: async (u: string) => image(1920, 1080, u) }), syncLiveAudio: () => {} });
    const a = clip({ id: 'a', name: 'a.mp4', duration: 60 });
    const base = frameContext({ cameraRef: { current: new PerspectiveCamera() } }, [a]);
    // Ten draws a second for three seconds, against a host that has not answered yet.
    const draws = Array.from({ length: 30 }, (_, i) => draw({ ...base, time: i / 10, invoke: invoke as never }));
    expect(pending.map((p) => p.time)).toEqual([0, 0.1]);
    // Superseded draws end without asking the host.
    await Promise.all(draws.slice(2, 29));
    expect(invoke).toHaveBeenCalledTimes(2);
    pending[0].answer('frame@0');
    await draws[0];
    await vi.waitFor(() => expect(pending.map((p) => p.time)).toEqual([0, 0.1, 2.9]));
    pending[1].answer('frame@0.1');
    pending[2].answer('frame@2.9');
    await Promise.all([draws[1], draws[29]]);
    const tex = clipPlaneOf(base.groups.get('a')!)!.material.map!;
    expect((tex.image as { tag: string }).tag).toBe('frame@2.9');
    expect(invoke).toHaveBeenCalledTimes(3);
  });

  it('a draw whose view went away while it waited draws nothing', async () => {
    const later = deferred<string>();
    const draw = createDrawFrame({ ...renderDeps(), syncLiveAudio: () => {} });
    const a = clip({ id: 'a', name: 'a.mp4' });
    const ctx = frameContext({ cameraRef: { current: new PerspectiveCamera() }, invoke: (() => later.promise) as never }, [a]);
    const renderer = ctx.rendererRef.current!;
    const pending = draw(ctx);
    ctx.rendererRef.current = null;
    later.resolve('frame');
    await pending;
    expect(renderer.render).not.toHaveBeenCalled();
    expect(ctx.groups.size).toBe(0);
  });

  it('logs a failing draw as "Erro no drawFrame:" and keeps going', async () => {
    const deps = renderDeps();
    const draw = createDrawFrame({ ...deps, syncLiveAudio: () => { throw new Error('audio broke'); } });
    await draw(frameContext({ cameraRef: { current: new PerspectiveCamera() } }, [clip()]));
    expect(deps.log.error).toHaveBeenCalledWith('Erro no drawFrame:', expect.any(Error));
  });
});
