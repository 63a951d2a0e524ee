// Stand-ins for the browser pieces of the compositor: pictures, 2-D canvases, a renderer, and
// the frame context a draw is given. No test runner here: the browser pages use it too.
import { Scene, type Group } from 'three';
import { getInterpolatedValueWithFades } from '../keyframes';
import type { Canvas2DLike, FrameContext } from '../render/context';
import type { Clip } from '../types';

export function image(width: number, height: number, tag = '') {
  return { width, height, tag };
}

export function stubCanvas(width: number, height: number): Canvas2DLike & { ops: unknown[][] } {
  const ops: unknown[][] = [];
  const g = new Proxy(
    {},
    {
      get(_, prop) {
        return (...args: unknown[]) => ops.push([prop, ...args]);
      },
      set(_, prop, value) {
        ops.push(['set', prop, value]);
        return true;
      },
    },
  );
  return { width, height, ops, getContext: () => g as unknown as CanvasRenderingContext2D };
}

export function sequenceRandom(values: number[], fallback = 0.5) {
  let i = 0;
  return () => (i < values.length ? values[i++] : fallback);
}

/** The refs of a drawing view (a preview view or an export surface's scene and camera). */
export function viewRefs(v: { scene: Scene; renderer?: FrameContext['rendererRef']['current']; camera?: FrameContext['cameraRef']['current']; groups?: Map<string, Group> }) {
  return {
    sceneRef: { current: v.scene },
    rendererRef: { current: v.renderer ?? null },
    cameraRef: { current: v.camera ?? null },
    groupsRef: { current: v.groups ?? new Map<string, Group>() },
  } satisfies Partial<FrameContext>;
}

/** A frame context at time 0 of a 1920 x 1080 project at /p, drawing `topClips`; `over` replaces any member. */
export function frameContext(over: Partial<FrameContext> = {}, topClips: Clip[] = []): FrameContext & { groups: Map<string, Group>; scene: Scene } {
  // Made only when not given: the benchmarks build a context per frame.
  const ctx: FrameContext = {
    time: 0,
    projectConfig: { width: 1920, height: 1080 },
    currentProjectPath: '/p',
    sceneRef: over.sceneRef ?? { current: new Scene() },
    rendererRef: { current: { render() {} } },
    cameraRef: { current: null },
    topClips: { current: topClips },
    groupsRef: over.groupsRef ?? { current: new Map<string, Group>() },
    getInterpolatedValueWithFades,
    invoke: (async () => 'data:image/jpeg;base64,') as FrameContext['invoke'],
    settingsFolder: null,
    topAudios: null,
    isPlaying: false,
    ...over,
  };
  return Object.assign(ctx, { groups: ctx.groupsRef.current, scene: ctx.sceneRef.current! });
}
