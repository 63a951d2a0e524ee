import { describe, expect, it } from 'vitest';
import { workerEncoder, type FrameEncoder } from './encoder';

// A worker stand-in that answers after a delay, or fails; it hands the pixels back as the real one does.
function fakeWorker(behaviour: 'ok' | 'error' | 'crash', delay = 0) {
  const w = {
    onmessage: null as ((e: MessageEvent) => void) | null,
    onerror: null as ((e: ErrorEvent) => void) | null,
    terminated: false,
    postMessage(msg: { id: number; pixels: ArrayBuffer }) {
      const first = new Uint8Array(msg.pixels)[0];
      setTimeout(() => {
        if (behaviour === 'crash') return w.onerror?.({ preventDefault() {} } as ErrorEvent);
        const data = behaviour === 'ok' ? { id: msg.id, url: 'worker:' + first, pixels: msg.pixels } : { id: msg.id, error: 'CompressionStream is not defined', pixels: msg.pixels };
        w.onmessage?.({ data } as MessageEvent);
      }, delay);
    },
    terminate() {
      w.terminated = true;
    },
  };
  return w as unknown as Worker & { terminated: boolean };
}

const local = (): FrameEncoder => ({ parallelism: 1, encode: async (p) => 'local:' + p[0], buffer: (n) => new Uint8Array(n), dispose() {} });
const frame = (i: number) => new Uint8Array([i, 0, 0, 0]);

describe('workerEncoder', () => {
  it('spreads frames over the workers, answers each with its own frame and reuses the buffers handed back', async () => {
    const workers: ReturnType<typeof fakeWorker>[] = [];
    let k = 0;
    const enc = workerEncoder(() => (workers.push(fakeWorker('ok', [5, 0, 2][k++ % 3])), workers.at(-1)!), 3, local);
    expect(enc.parallelism).toBe(3);
    const sent = [1, 2, 3, 4, 5].map(frame);
    const out = await Promise.all(sent.map((px) => enc.encode(px, 1, 1)));
    expect(out).toEqual(['worker:1', 'worker:2', 'worker:3', 'worker:4', 'worker:5']);
    const again = enc.buffer(4);
    expect(sent.some((px) => px.buffer === again.buffer)).toBe(true);
    expect(enc.buffer(8).byteLength).toBe(8); // another size is a new buffer
    enc.dispose();
    expect(workers.every((w) => w.terminated)).toBe(true);
  });

  it('a worker that cannot encode leaves its frame, and the later ones, to the page thread', async () => {
    const enc = workerEncoder(() => fakeWorker('error'), 2, local);
    expect(await enc.encode(frame(7), 1, 1)).toBe('local:7');
    expect(await enc.encode(frame(8), 1, 1)).toBe('local:8');
    expect(enc.parallelism).toBe(1);
  });

  it('a worker that dies fails the frames it held', async () => {
    const enc = workerEncoder(() => fakeWorker('crash'), 2, local);
    await expect(enc.encode(frame(7), 1, 1)).rejects.toThrow('PNG worker failed');
  });

  it('without workers encodes on the page thread', async () => {
    const enc = workerEncoder(() => { throw new Error('no Worker'); }, 2, local);
    expect(await enc.encode(frame(3), 1, 1)).toBe('local:3');
  });
});
