// The per-frame engine call: keep the live sound in step, fetch the pictures, place them, render.
import type { Clip } from '../types';
import { composeFrame, type ComposeDeps } from './compose';
import type { FrameContext, Interpolate, RenderDeps } from './context';
import { DecodeCache, fetchVisibleFrames } from './frames';

export type SyncLiveAudio = (
  clips: readonly Clip[],
  time: number,
  playing: boolean,
  projectPath: string | null,
  interp: Interpolate,
) => void;

export type DrawFrame = (ctx: FrameContext) => Promise<void>;

export interface DrawFrameDeps extends RenderDeps, Omit<ComposeDeps, keyof RenderDeps> {
  syncLiveAudio: SyncLiveAudio;
}

/** Draws of one renderer waiting for their pictures at once; further ones wait (see below). */
export const DRAWS_IN_FLIGHT = 2;

/**
 * Builds drawFrame. Draws may overlap while they wait for the host; a draw that finishes after a
 * newer draw on the same renderer has already been shown is dropped, so an old, slow picture
 * never replaces a newer one. At most DRAWS_IN_FLIGHT draws of a renderer wait for the host at
 * once: each asks for a frame per visible clip (an ffmpeg run each), and a busy machine answering
 * slower than the preview asks would otherwise pile up runs without end. A draw asked for
 * meanwhile waits; a newer one replaces it, and the replaced one ends without drawing.
 */
export function createDrawFrame(deps: Omit<DrawFrameDeps, 'invoke'>): DrawFrame {
  const decode = new DecodeCache(deps.decodeImage);
  const issued = new WeakMap<object, number>();
  const shown = new WeakMap<object, number>();
  const running = new WeakMap<object, number>();
  const waiting = new WeakMap<object, { ctx: FrameContext; done: () => void }>();

  async function draw(ctx: FrameContext, renderer: NonNullable<FrameContext['rendererRef']['current']>): Promise<void> {
    const seq = (issued.get(renderer) ?? 0) + 1;
    issued.set(renderer, seq);
    running.set(renderer, (running.get(renderer) ?? 0) + 1);
    try {
      deps.syncLiveAudio(ctx.topAudios ?? [], ctx.time, ctx.isPlaying, ctx.currentProjectPath, ctx.getInterpolatedValueWithFades);
      const frames = await fetchVisibleFrames(ctx.time, ctx, { decodeImage: (u) => decode.get(u) });
      if ((shown.get(renderer) ?? 0) > seq) return;
      shown.set(renderer, seq);
      const scene = ctx.sceneRef.current;
      const camera = ctx.cameraRef.current;
      if (!scene || !camera || ctx.rendererRef.current !== renderer) return;
      composeFrame(frames, ctx, { ...deps, invoke: ctx.invoke });
      renderer.render(scene, camera);
    } catch (err) {
      deps.log.error('Erro no drawFrame:', err);
    } finally {
      running.set(renderer, (running.get(renderer) ?? 1) - 1);
      const next = waiting.get(renderer);
      if (next) {
        waiting.delete(renderer);
        void draw(next.ctx, renderer).then(next.done);
      }
    }
  }

  return function drawFrame(ctx: FrameContext): Promise<void> {
    const renderer = ctx.rendererRef.current;
    if (!renderer || !ctx.sceneRef.current || !ctx.cameraRef.current) return Promise.resolve();
    if ((running.get(renderer) ?? 0) < DRAWS_IN_FLIGHT) return draw(ctx, renderer);
    waiting.get(renderer)?.done();
    return new Promise<void>((done) => waiting.set(renderer, { ctx, done }));
  };
}
