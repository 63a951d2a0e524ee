import { describe, expect, it, vi } from 'vitest';
import { DECODE_FAILED, workerFrameDecoder, type WorkerLike } from './frameDecoder';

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
