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

/**
 * Builds drawFrame. Draws may overlap while they wait for the host; a draw that finishes after a
 * newer draw on the same renderer has already been shown is dropped, so an old, slow picture
 * never replaces a newer one.
 */
export function createDrawFrame(deps: Omit<DrawFrameDeps, 'invoke'>): DrawFrame {
  const decode = new DecodeCache(deps.decodeImage);
  const issued = new WeakMap<object, number>();
  const shown = new WeakMap<object, number>();
  return async function drawFrame(ctx: FrameContext): Promise<void> {
    const renderer = ctx.rendererRef.current;
    const scene = ctx.sceneRef.current;
    const camera = ctx.cameraRef.current;
    if (!renderer || !scene || !camera) return;
    const seq = (issued.get(renderer) ?? 0) + 1;
    issued.set(renderer, seq);
    try {
      deps.syncLiveAudio(ctx.topAudios ?? [], ctx.time, ctx.isPlaying, ctx.currentProjectPath, ctx.getInterpolatedValueWithFades);
      const frames = await fetchVisibleFrames(ctx.time, ctx, { decodeImage: (u) => decode.get(u) });
      if ((shown.get(renderer) ?? 0) > seq) return;
      shown.set(renderer, seq);
      composeFrame(frames, ctx, { ...deps, invoke: ctx.invoke });
      renderer.render(scene, camera);
    } catch (err) {
      deps.log.error('Erro no drawFrame:', err);
    }
  };
}
