// The compositor's browser services: picture decoding, 2-D canvases, fonts, the live sound.
import { DECODE_FAILED, FRAME_BITMAP_OPTIONS, withStoredChroma, workerFrameDecoder } from './frameDecoder';
import { dataUrlBlob } from './dataUrl';
import type { Canvas2DLike, ImageLike, RenderDeps } from './context';
import { createDrawFrame, type DrawFrame, type SyncLiveAudio } from './drawFrame';

/** A decoded picture: decode() decodes it off the page's thread, before the draw needs it. */
export function decodeDataUrl(url: string): Promise<ImageLike> {
  const img = new Image();
  img.src = url;
  return img.decode().then(
    () => img,
    () => {
      throw new Error('picture could not be decoded');
    },
  );
}

let hereCanvas: HTMLCanvasElement | null = null;

/** A JPEG's pixels, bottom row first, through a canvas of the page's. */
async function pixelsHere(jpeg: Blob): Promise<ImageData | null> {
  const bitmap = await createImageBitmap(jpeg, FRAME_BITMAP_OPTIONS);
  hereCanvas ??= document.createElement('canvas');
  hereCanvas.width = bitmap.width;
  hereCanvas.height = bitmap.height;
  const ctx = hereCanvas.getContext('2d', { willReadFrequently: true });
  ctx?.drawImage(bitmap, 0, 0);
  bitmap.close();
  return ctx ? ctx.getImageData(0, 0, hereCanvas.width, hereCanvas.height) : null;
}

/** A video frame's JPEG data URL decoded into its pixels on the page's thread, as the workers decode it. */
function decodeFrameHere(url: string): Promise<ImageLike> {
  return dataUrlBlob(url)
    .then(async (b) => (await withStoredChroma(b, pixelsHere)) ?? createImageBitmap(b, FRAME_BITMAP_OPTIONS))
    .catch(() => {
      throw new Error(DECODE_FAILED);
    });
}

/** Workers for a pool that works beside the page's thread: one core is left to it, four at most. */
export function workerCount(): number {
  const cores = (typeof navigator !== 'undefined' && navigator.hardwareConcurrency) || 2;
  return Math.max(1, Math.min(4, cores - 1));
}

let frameDecoder: ((url: string) => Promise<ImageLike>) | null = null;

/**
 * A video frame's JPEG data URL decoded into pixels that the texture upload copies: by workers,
 * else on the page's thread. An image element would be decoded again by every upload, since the
 * textures ask for no colour conversion.
 */
export function decodeVideoFrameUrl(url: string): Promise<ImageLike> {
  frameDecoder ??=
    typeof Worker === 'undefined'
      ? decodeFrameHere
      : workerFrameDecoder(() => new Worker(new URL('./frameDecodeWorker.ts', import.meta.url), { type: 'module' }), workerCount(), decodeFrameHere);
  return frameDecoder(url);
}

export function makeCanvas(width: number, height: number): Canvas2DLike {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

let fontGen = 0;
let fontsWatched = false;
/** Counts finished font loads, so text drawn with a fallback face is drawn again. */
export function fontGeneration(): number {
  if (!fontsWatched && typeof document !== 'undefined' && document.fonts) {
    fontsWatched = true;
    document.fonts.addEventListener('loadingdone', () => fontGen++);
  }
  return fontGen;
}

export function browserRenderDeps(): RenderDeps {
  return { decodeImage: decodeDataUrl, makeCanvas, random: Math.random, log: console, fontGeneration };
}

let liveAudio: SyncLiveAudio = () => {};
/** Sets the live sound that every drawFrame keeps in step (the page installs Tone.js's). */
export function setLiveAudio(sync: SyncLiveAudio): void {
  liveAudio = sync;
}

/** The engine's per-frame operation, with the browser's services. */
export function loadEngine(overrides: Partial<RenderDeps> = {}): DrawFrame {
  // A caller that decodes the pictures itself (the export) decodes the video frames as well.
  const frames = overrides.decodeImage || typeof createImageBitmap !== 'function' ? {} : { decodeVideoFrame: decodeVideoFrameUrl };
  const deps = { ...browserRenderDeps(), ...frames, ...overrides };
  return createDrawFrame({ ...deps, syncLiveAudio: (...a) => liveAudio(...a) });
}
