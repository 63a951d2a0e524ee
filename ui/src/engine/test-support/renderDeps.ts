// Render dependencies for the engine's tests, their log and host calls recorded by the runner.
import { vi } from 'vitest';
import type { Invoke, RenderDeps } from '../render/context';
import { image, stubCanvas } from './render';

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
