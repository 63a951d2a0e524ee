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

/** Pictures fetched at once for one renderer; later draws wait, and only the newest waits. */
export const FETCHES_IN_FLIGHT = 2;

interface Lane {
  running: number;
  waiting: ((go: boolean) => void) | null;
}

/**
 * Builds drawFrame. Every draw keeps the live sound in step at once. Its pictures are fetched
 * with at most two draws fetching per renderer: a draw that comes while both are busy waits, and
 * a newer one takes its place, so a slow host is asked only for the latest time instead of a
 * growing queue of old ones. A draw that finishes after a newer draw on the same renderer has
 * already been shown is dropped, so an old, slow picture never replaces a newer one.
 */
export function createDrawFrame(deps: Omit<DrawFrameDeps, 'invoke'>): DrawFrame {
  const decode = new DecodeCache(deps.decodeImage);
  const decodeVideoFrame = deps.decodeVideoFrame ? new DecodeCache(deps.decodeVideoFrame) : null;
  const lanes = new WeakMap<object, Lane>();
  const issued = new WeakMap<object, number>();
  const shown = new WeakMap<object, number>();
  return async function drawFrame(ctx: FrameContext): Promise<void> {
    const renderer = ctx.rendererRef.current;
    const scene = ctx.sceneRef.current;
    const camera = ctx.cameraRef.current;
    if (!renderer || !scene || !camera) return;
    try {
      deps.syncLiveAudio(ctx.topAudios ?? [], ctx.time, ctx.isPlaying, ctx.currentProjectPath, ctx.getInterpolatedValueWithFades);
    } catch (err) {
      deps.log.error('Erro no drawFrame:', err);
      return;
    }
    let lane = lanes.get(renderer);
    if (!lane) lanes.set(renderer, (lane = { running: 0, waiting: null }));
    if (lane.running >= FETCHES_IN_FLIGHT) {
      lane.waiting?.(false);
      // A finishing draw hands its place over to the newest waiting one.
      const go = await new Promise<boolean>((resolve) => (lane!.waiting = resolve));
      if (!go) return;
    } else lane.running++;
    const seq = (issued.get(renderer) ?? 0) + 1;
    issued.set(renderer, seq);
    try {
      const frames = await fetchVisibleFrames(ctx.time, ctx, {
        decodeImage: (u) => decode.get(u),
        decodeVideoFrame: decodeVideoFrame ? (u) => decodeVideoFrame.get(u) : undefined,
      });
      if ((shown.get(renderer) ?? 0) > seq) return;
      shown.set(renderer, seq);
      composeFrame(frames, ctx, { ...deps, invoke: ctx.invoke });
      renderer.render(scene, camera);
    } catch (err) {
      deps.log.error('Erro no drawFrame:', err);
    } finally {
      const next = lane.waiting;
      lane.waiting = null;
      if (next) next(true);
      else lane.running--;
    }
  };
}
