// Stand-ins for the browser pieces of the compositor: pictures, 2-D canvases, a renderer.
import { Scene, type Group } from 'three';
import { getInterpolatedValueWithFades } from '../keyframes';
import type { Canvas2DLike, FrameContext, Invoke, RenderDeps } from '../render/context';
import type { Clip } from '../types';
import { vi } from 'vitest';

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

type Mocked = { log: { log: ReturnType<typeof vi.fn>; warn: ReturnType<typeof vi.fn>; error: ReturnType<typeof vi.fn> } };

export function renderDeps(over: Partial<RenderDeps> = {}): RenderDeps & { invoke: Invoke } & Mocked {
  return {
    decodeImage: async (url: string) => image(1920, 1080, url),
    makeCanvas: (w: number, h: number) => stubCanvas(w, h),
    random: () => 0.5,
    log: { log: vi.fn(), warn: vi.fn(), error: vi.fn() },
    fontGeneration: () => 0,
    invoke: vi.fn(async () => 'data:image/jpeg;base64,') as unknown as Invoke,
    ...over,
  } as RenderDeps & { invoke: Invoke } & Mocked;
}

export function frameContext(over: Partial<FrameContext> = {}, topClips: Clip[] = []): FrameContext & { groups: Map<string, Group>; scene: Scene } {
  const scene = new Scene();
  const groups = new Map<string, Group>();
  const ctx: FrameContext = {
    time: 0,
    projectConfig: { width: 1920, height: 1080 },
    currentProjectPath: '/p',
    sceneRef: { current: scene },
    rendererRef: { current: { render: vi.fn() } },
    cameraRef: { current: null },
    topClips: { current: topClips },
    groupsRef: { current: groups },
    getInterpolatedValueWithFades,
    invoke: vi.fn(async () => 'data:image/jpeg;base64,') as FrameContext['invoke'],
    settingsFolder: null,
    topAudios: null,
    isPlaying: false,
    ...over,
  };
  return Object.assign(ctx, { groups: ctx.groupsRef.current, scene: ctx.sceneRef.current! });
}
