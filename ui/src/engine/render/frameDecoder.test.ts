import { describe, expect, it, vi } from 'vitest';
import { DECODE_FAILED, withStoredChroma, workerFrameDecoder, type WorkerLike } from './frameDecoder';
import { CHROMA_PROBE_JPEG } from './jpegChroma';

/** A worker that keeps its jobs until the test answers them. */
function fakeWorker() {
  const jobs: { id: number; url: string }[] = [];
  const w: WorkerLike & { jobs: typeof jobs; answer(i: number, data: object): void; fail(): void } = {
    onmessage: null,
    onerror: null,
    jobs,
    postMessage: (msg) => void jobs.push(msg as { id: number; url: string }),
    terminate: vi.fn(),
    answer(i, data) {
      w.onmessage!({ data: { id: jobs[i].id, ...data } } as MessageEvent);
    },
    fail() {
      w.onerror!({ preventDefault() {} } as ErrorEvent);
    },
  };
  return w;
}

const bitmap = (name: string) => ({ width: 1920, height: 1080, name });

describe('workerFrameDecoder', () => {
  it('sends each picture to the worker with the fewest waiting and answers each with its own bitmap', async () => {
    const ws = [fakeWorker(), fakeWorker()];
    let k = 0;
    const decode = workerFrameDecoder(() => ws[k++], 2, vi.fn());
    const a = decode('data:a');
    const b = decode('data:b');
    ws[0].answer(0, { picture: bitmap('a') });
    await expect(a).resolves.toMatchObject({ name: 'a' });
    const c = decode('data:c'); // the first worker is free again
    expect(ws.map((w) => w.jobs.map((j) => j.url))).toEqual([['data:a', 'data:c'], ['data:b']]);
    ws[0].answer(1, { picture: bitmap('c') });
    ws[1].answer(0, { picture: bitmap('b') });
    await expect(b).resolves.toMatchObject({ name: 'b' });
    await expect(c).resolves.toMatchObject({ name: 'c' });
  });

  it('a picture the worker cannot decode fails with the decoding message', async () => {
    const w = fakeWorker();
    const decode = workerFrameDecoder(() => w, 1, vi.fn());
    const p = decode('data:bad');
    w.answer(0, { error: 'InvalidStateError' });
    await expect(p).rejects.toThrow(DECODE_FAILED);
  });

  it('a worker that fails hands its waiting pictures and all later ones to the page thread', async () => {
    const w = fakeWorker();
    const fallback = vi.fn(async (url: string) => bitmap('here:' + url));
    const decode = workerFrameDecoder(() => w, 1, fallback);
    const waiting = decode('data:a');
    w.fail();
    await expect(waiting).resolves.toMatchObject({ name: 'here:data:a' });
    await expect(decode('data:b')).resolves.toMatchObject({ name: 'here:data:b' });
    expect(w.terminate).toHaveBeenCalled();
    expect(w.jobs).toHaveLength(1);
  });

  it('a worker that cannot decode here hands that picture and all later ones to the page thread', async () => {
    const w = fakeWorker();
    const fallback = vi.fn(async (url: string) => bitmap('here:' + url));
    const decode = workerFrameDecoder(() => w, 1, fallback);
    const p = decode('data:a');
    w.answer(0, { unsupported: true });
    await expect(p).resolves.toMatchObject({ name: 'here:data:a' });
    await expect(decode('data:b')).resolves.toMatchObject({ name: 'here:data:b' });
    expect(w.jobs).toHaveLength(1);
  });

  it('without workers, pictures decode on the page thread', async () => {
    const fallback = vi.fn(async () => bitmap('here'));
    const decode = workerFrameDecoder(() => {
      throw new Error('no workers here');
    }, 3, fallback);
    await expect(decode('data:a')).resolves.toMatchObject({ name: 'here' });
  });
});

describe('withStoredChroma', () => {
  // A 4:2:0 frame's head (the probe picture is one), and pixels with a colour's edge inside a block row.
  const jpeg = () => new Blob([Uint8Array.from(atob(CHROMA_PROBE_JPEG), (c) => c.charCodeAt(0))], { type: 'image/jpeg' });
  const frame = () => {
    const data = new Uint8ClampedArray(8 * 2 * 4);
    for (let x = 0; x < 8; x++) for (let y = 0; y < 2; y++) data.set(x < 3 ? [200, 40, 40, 255] : [40, 40, 200, 255], (y * 8 + x) * 4);
    return { width: 8, height: 2, data } as unknown as ImageData;
  };
  const probePixels = (interpolated: boolean) => {
    const data = new Uint8ClampedArray(32 * 16 * 4);
    const mix = (x: number) => (x < 15 ? 0 : x > 16 ? 1 : interpolated ? (x === 15 ? 0.25 : 0.75) : x === 15 ? 0 : 1);
    for (let y = 0; y < 16; y++) for (let x = 0; x < 32; x++) data.set([32 + 160 * mix(x), 64 + 32 * mix(x), 192 - 160 * mix(x), 255], (y * 32 + x) * 4);
    return { width: 32, height: 16, data } as unknown as ImageData;
  };

  it.each([
    { name: 'puts the samples back for a decoder that interpolates them', probe: () => Promise.resolve(probePixels(true)), changed: true },
    { name: 'leaves the pixels of a decoder that repeats them', probe: () => Promise.resolve(probePixels(false)), changed: false },
    { name: 'leaves the pixels when the probe cannot be decoded', probe: () => Promise.reject(new Error('no')), changed: false },
  ])('$name, probing the decoder once', async ({ probe, changed }) => {
    const decode = vi.fn((b: Blob) => (b.size === jpeg().size ? probe() : Promise.resolve(frame())));
    const first = await withStoredChroma(new Blob([await jpeg().arrayBuffer(), new Uint8Array(1)]), decode);
    await withStoredChroma(new Blob([await jpeg().arrayBuffer(), new Uint8Array(1)]), decode);
    expect(decode).toHaveBeenCalledTimes(3);
    expect(Array.from(first!.data).join() !== Array.from(frame().data).join()).toBe(changed);
  });

  it('leaves a picture that is no subsampled JPEG', async () => {
    const decode = vi.fn((b: Blob) => (b.size === jpeg().size ? Promise.resolve(probePixels(true)) : Promise.resolve(frame())));
    const got = await withStoredChroma(new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47])]), decode);
    expect(Array.from(got!.data)).toEqual(Array.from(frame().data));
  });
});
