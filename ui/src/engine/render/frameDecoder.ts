// Video frames decoded by a few workers, each picture by the one with the fewest waiting.
import type { ImageLike } from './context';
import { dataUrlBlob } from './dataUrl';
import { CHROMA_PROBE_JPEG, interpolatesChroma, jpegChromaSampling, restoreStoredChroma } from './jpegChroma';

/** Rows flipped as the textures take them, and the pixels as they are: the upload copies them. */
export const FRAME_BITMAP_OPTIONS: ImageBitmapOptions = { imageOrientation: 'flipY', premultiplyAlpha: 'none', colorSpaceConversion: 'none' };

/** A JPEG's pixels as RGBA, rows bottom first; null when they cannot be had here. */
export type JpegPixels = (jpeg: Blob) => Promise<ImageData | null>;

// Whether each decode interpolates chroma, found once from the probe picture.
const interpolating = new WeakMap<JpegPixels, Promise<boolean>>();

function interpolates(decode: JpegPixels): Promise<boolean> {
  let known = interpolating.get(decode);
  if (!known) {
    known = dataUrlBlob(`data:image/jpeg;base64,${CHROMA_PROBE_JPEG}`)
      .then(decode)
      .then(
        (p) => !!p && interpolatesChroma(p.data, p.width),
        () => false,
      );
    interpolating.set(decode, known);
  }
  return known;
}

// A JPEG's frame header comes before its image data, a few hundred bytes in.
const HEAD_BYTES = 1 << 16;

/**
 * A video frame's JPEG as `decode` gives its pixels, with the chroma samples the JPEG stored put
 * back where the decoder interpolated them: the same colours as ffmpeg's decoding, which the
 * export's encoder and the untouched frames take.
 */
export async function withStoredChroma(jpeg: Blob, decode: JpegPixels): Promise<ImageData | null> {
  const [picture, head, smooth] = await Promise.all([decode(jpeg), jpeg.slice(0, HEAD_BYTES).arrayBuffer(), interpolates(decode)]);
  const sampling = smooth && picture ? jpegChromaSampling(new Uint8Array(head)) : null;
  if (picture && sampling) restoreStoredChroma(picture.data, picture.width, picture.height, sampling, true);
  return picture;
}

export const DECODE_FAILED = 'picture could not be decoded';

export interface WorkerLike {
  onmessage: ((e: MessageEvent) => void) | null;
  onerror: ((e: ErrorEvent) => void) | null;
  postMessage(msg: unknown): void;
  terminate(): void;
}

interface Answer {
  id: number;
  picture?: ImageLike;
  error?: string;
  /** the worker has no way to decode: the page's thread does from now on */
  unsupported?: boolean;
}

/**
 * decode(url) on `size` workers. When no worker can be made, or one fails or cannot decode,
 * pictures go to `fallback` on the page's thread from then on, the ones the workers held too.
 */
export function workerFrameDecoder(
  makeWorker: () => WorkerLike,
  size: number,
  fallback: (url: string) => Promise<ImageLike>,
): (url: string) => Promise<ImageLike> {
  type Pending = { url: string; resolve(img: ImageLike): void; reject(err: Error): void };
  const workers: { w: WorkerLike; pending: Map<number, Pending> }[] = [];
  let broken = false;
  let nextId = 0;

  const giveUp = () => {
    broken = true;
    for (const { w, pending } of workers.splice(0)) {
      w.terminate();
      for (const p of pending.values()) fallback(p.url).then(p.resolve, p.reject);
    }
  };

  try {
    for (let i = 0; i < size; i++) {
      const w = makeWorker();
      const slot = { w, pending: new Map<number, Pending>() };
      w.onmessage = (e: MessageEvent<Answer>) => {
        const p = slot.pending.get(e.data.id);
        if (!p) return;
        slot.pending.delete(e.data.id);
        if (e.data.picture) p.resolve(e.data.picture);
        else if (e.data.unsupported) {
          fallback(p.url).then(p.resolve, p.reject);
          giveUp();
        } else p.reject(new Error(DECODE_FAILED));
      };
      w.onerror = (e) => {
        e.preventDefault?.();
        giveUp();
      };
      workers.push(slot);
    }
  } catch {
    giveUp();
  }

  return (url) => {
    if (broken || workers.length === 0) return fallback(url);
    let slot = workers[0];
    for (const s of workers) if (s.pending.size < slot.pending.size) slot = s;
    const id = nextId++;
    return new Promise<ImageLike>((resolve, reject) => {
      slot.pending.set(id, { url, resolve, reject });
      slot.w.postMessage({ id, url });
    });
  };
}
