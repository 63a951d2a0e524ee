// PNG encoding of export frames. Encoding a 1080p PNG takes longer than drawing the frame, so
// frames go to a pool of workers while the next ones are drawn; saves stay in frame order.

export interface FrameEncoder {
  /** how many frames may be encoding at once */
  readonly parallelism: number;
  /** `pixels` (RGBA, top row first) may be taken over by the encoder */
  encode(pixels: Uint8Array, width: number, height: number): Promise<string>;
  dispose(): void;
}

/** Encodes on the page's thread with a 2-D canvas. */
export function canvasEncoder(makeCanvas: (w: number, h: number) => HTMLCanvasElement): FrameEncoder {
  let canvas: HTMLCanvasElement | null = null;
  return {
    parallelism: 1,
    async encode(pixels, width, height) {
      if (!canvas || canvas.width !== width || canvas.height !== height) canvas = makeCanvas(width, height);
      canvas.width = width;
      canvas.height = height;
      const g = canvas.getContext('2d');
      if (!g) throw new Error('2-D canvas unavailable');
      g.putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer as ArrayBuffer, pixels.byteOffset, pixels.byteLength), width, height), 0, 0);
      return canvas.toDataURL('image/png');
    },
    dispose() {
      if (canvas) {
        canvas.width = 0;
        canvas.height = 0;
      }
      canvas = null;
    },
  };
}

interface Pending {
  resolve(url: string): void;
  reject(err: Error): void;
}

/**
 * A pool of PNG workers; when workers or OffscreenCanvas are missing, frames fall back to the
 * page's thread (the first failure switches over for the rest of the export).
 */
export function workerEncoder(
  makeWorker: () => Worker,
  size: number,
  fallback: () => FrameEncoder,
): FrameEncoder {
  const workers: Worker[] = [];
  const pending = new Map<number, Pending>();
  let nextId = 0;
  let turn = 0;
  let local: FrameEncoder | null = null;
  try {
    for (let i = 0; i < size; i++) {
      const w = makeWorker();
      w.onmessage = (e: MessageEvent<{ id: number; url?: string; error?: string }>) => {
        const p = pending.get(e.data.id);
        if (!p) return;
        pending.delete(e.data.id);
        if (e.data.url !== undefined) p.resolve(e.data.url);
        else p.reject(new Error(e.data.error ?? 'PNG encoding failed'));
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
  const useLocal = () => (local ??= fallback());

  return {
    get parallelism() {
      return local || workers.length === 0 ? 1 : workers.length;
    },
    async encode(pixels, width, height) {
      if (local || workers.length === 0) return useLocal().encode(pixels, width, height);
      // Keep a copy until the worker answers: its buffer is handed over, and a failed worker
      // must still leave the frame to encode here.
      const keep = pixels.slice();
      const id = nextId++;
      const w = workers[turn++ % workers.length];
      try {
        return await new Promise<string>((resolve, reject) => {
          pending.set(id, { resolve, reject });
          const buf = pixels.buffer.byteLength === pixels.byteLength ? pixels.buffer : pixels.slice().buffer;
          w.postMessage({ id, pixels: buf, width, height }, [buf as ArrayBuffer]);
        });
      } catch {
        return useLocal().encode(keep, width, height);
      }
    },
    dispose() {
      workers.forEach((w) => w.terminate());
      workers.length = 0;
      for (const p of pending.values()) p.reject(new Error('encoder closed'));
      pending.clear();
      local?.dispose();
    },
  };
}
