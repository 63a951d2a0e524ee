// PNG encoding of export frames. Encoding a 1080p frame takes longer than drawing it, so frames
// go to a pool of workers while the next ones are drawn; saves stay in frame order. The pixel
// buffers travel to the workers and back, so a long export reads back into the same few buffers.
import { encodePng, pngDataUrl } from './png';

export interface FrameEncoder {
  /** how many frames may be encoding at once */
  readonly parallelism: number;
  /** RGBA pixels as read back, bottom row first; the encoder takes the buffer over */
  encode(pixels: Uint8Array, width: number, height: number): Promise<string>;
  /** a buffer of `size` bytes for the next read-back: one the encoder is done with, or a new one */
  buffer(size: number): Uint8Array;
  dispose(): void;
}

/** Buffers given back by the encoder, reused for later read-backs. */
class BufferPool {
  private free: ArrayBuffer[] = [];
  constructor(private keep: number) {}
  take(size: number): Uint8Array {
    const i = this.free.findIndex((b) => b.byteLength === size);
    if (i >= 0) return new Uint8Array(this.free.splice(i, 1)[0]);
    return new Uint8Array(size);
  }
  give(buf: ArrayBuffer | undefined) {
    if (buf && buf.byteLength > 0 && this.free.length < this.keep) this.free.push(buf);
  }
  clear() {
    this.free.length = 0;
  }
}

/** The PNG writer on the page's thread (no workers here). */
export function pageEncoder(): FrameEncoder {
  const pool = new BufferPool(2);
  return {
    parallelism: 1,
    async encode(pixels, width, height) {
      const parts = await encodePng(pixels, width, height, { bottomUp: true });
      pool.give(pixels.buffer as ArrayBuffer);
      return pngDataUrl(parts);
    },
    buffer: (size) => pool.take(size),
    dispose: () => pool.clear(),
  };
}

interface Pending {
  resolve(url: string): void;
  reject(err: Error): void;
  width: number;
  height: number;
}

interface Answer {
  id: number;
  url?: string;
  error?: string;
  pixels?: ArrayBuffer;
}

/**
 * A pool of PNG workers. When workers cannot be made, or a worker answers that it cannot encode,
 * frames go to `fallback` on the page's thread for the rest of the export; a worker that dies
 * takes its frames with it, and those fail.
 */
export function workerEncoder(makeWorker: () => Worker, size: number, fallback: () => FrameEncoder): FrameEncoder {
  const workers: Worker[] = [];
  const pending = new Map<number, Pending>();
  // as many as the export keeps in flight: a fresh 8 MB buffer costs more than its copy
  const pool = new BufferPool(2 * size + 2);
  let nextId = 0;
  let turn = 0;
  let local: FrameEncoder | null = null;
  const useLocal = () => (local ??= fallback());
  try {
    for (let i = 0; i < size; i++) {
      const w = makeWorker();
      w.onmessage = (e: MessageEvent<Answer>) => {
        const p = pending.get(e.data.id);
        if (!p) return;
        pending.delete(e.data.id);
        if (e.data.url !== undefined) {
          pool.give(e.data.pixels);
          p.resolve(e.data.url);
          return;
        }
        // This platform's workers cannot encode: the page's thread takes over, with the pixels
        // the worker handed back.
        const pixels = e.data.pixels ? new Uint8Array(e.data.pixels) : null;
        if (!pixels) return p.reject(new Error(e.data.error ?? 'PNG encoding failed'));
        useLocal().encode(pixels, p.width, p.height).then(p.resolve, p.reject);
      };
      w.onerror = (e) => {
        e.preventDefault?.();
        for (const [id, p] of pending) {
          pending.delete(id);
          p.reject(new Error('PNG worker failed'));
        }
      };
      workers.push(w);
    }
  } catch {
    workers.forEach((w) => w.terminate());
    workers.length = 0;
  }

  return {
    get parallelism() {
      return local || workers.length === 0 ? 1 : workers.length;
    },
    encode(pixels, width, height) {
      if (local || workers.length === 0) return useLocal().encode(pixels, width, height);
      const id = nextId++;
      const w = workers[turn++ % workers.length];
      return new Promise<string>((resolve, reject) => {
        pending.set(id, { resolve, reject, width, height });
        const whole = pixels.byteOffset === 0 && pixels.byteLength === pixels.buffer.byteLength;
        const buf = (whole ? pixels.buffer : pixels.slice().buffer) as ArrayBuffer;
        w.postMessage({ id, pixels: buf, width, height }, [buf]);
      });
    },
    buffer: (size) => (local ? local.buffer(size) : pool.take(size)),
    dispose() {
      workers.forEach((w) => w.terminate());
      workers.length = 0;
      for (const p of pending.values()) p.reject(new Error('encoder closed'));
      pending.clear();
      pool.clear();
      local?.dispose();
    },
  };
}
