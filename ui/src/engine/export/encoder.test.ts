import { describe, expect, it } from 'vitest';
import { workerEncoder, type FrameEncoder } from './encoder';

// A worker stand-in that answers after a delay, or fails.
function fakeWorker(behaviour: 'ok' | 'error' | 'crash', delay = 0) {
  const w = {
    onmessage: null as ((e: MessageEvent) => void) | null,
    onerror: null as ((e: ErrorEvent) => void) | null,
    terminated: false,
    postMessage(msg: { id: number; pixels: ArrayBuffer }) {
      const first = new Uint8Array(msg.pixels)[0];
      setTimeout(() => {
        if (behaviour === 'crash') return w.onerror?.({ preventDefault() {} } as ErrorEvent);
        const data = behaviour === 'ok' ? { id: msg.id, url: 'worker:' + first } : { id: msg.id, error: 'OffscreenCanvas is not defined' };
        w.onmessage?.({ data } as MessageEvent);
      }, delay);
    },
    terminate() {
      w.terminated = true;
    },
  };
  return w as unknown as Worker & { terminated: boolean };
}

const local = (): FrameEncoder => ({ parallelism: 1, encode: async (p) => 'local:' + p[0], dispose() {} });

describe('workerEncoder', () => {
  it('spreads frames over the workers and answers each with its own frame', async () => {
    const workers: ReturnType<typeof fakeWorker>[] = [];
    let k = 0;
    const enc = workerEncoder(() => (workers.push(fakeWorker('ok', [5, 0, 2][k++ % 3])), workers.at(-1)!), 3, local);
    expect(enc.parallelism).toBe(3);
    const out = await Promise.all([1, 2, 3, 4, 5].map((i) => enc.encode(new Uint8Array([i, 0, 0, 0]), 1, 1)));
    expect(out).toEqual(['worker:1', 'worker:2', 'worker:3', 'worker:4', 'worker:5']);
    enc.dispose();
    expect(workers.every((w) => w.terminated)).toBe(true);
  });

  it.each(['error', 'crash'] as const)('a worker that cannot encode (%s) leaves the frame to the page thread', async (b) => {
    const enc = workerEncoder(() => fakeWorker(b), 2, local);
    expect(await enc.encode(new Uint8Array([7, 0, 0, 0]), 1, 1)).toBe('local:7');
    expect(await enc.encode(new Uint8Array([8, 0, 0, 0]), 1, 1)).toBe('local:8');
    expect(enc.parallelism).toBe(1);
  });

  it('without workers encodes on the page thread', async () => {
    const enc = workerEncoder(() => { throw new Error('no Worker'); }, 2, local);
    expect(await enc.encode(new Uint8Array([3, 0, 0, 0]), 1, 1)).toBe('local:3');
  });
});
