// Decodes a video frame's JPEG data URL into its pixels, bottom row first as the textures take
// them, off the page's thread: there the decode takes several times as long, and stacked clips'
// pictures decode one after another. The pixels come back as ImageData: WebGL here refuses a
// bitmap made in a worker, and uploads plain pixels in a fraction of a bitmap's time.
import { dataUrlBlob } from './dataUrl';
import { FRAME_BITMAP_OPTIONS, withStoredChroma } from './frameDecoder';

interface Job {
  id: number;
  url: string;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Job>) => void) | null;
  postMessage(msg: unknown, transfer?: Transferable[]): void;
};

let canvas: OffscreenCanvas | null = null;
let ctx: OffscreenCanvasRenderingContext2D | null = null;

/** The JPEG's pixels, bottom row first; null when this worker has no 2-D canvas. */
async function pixelsOf(jpeg: Blob): Promise<ImageData | null> {
  // Decoded turned: drawing it turned instead takes the canvas's general transformed path,
  // slower than the decode and the plain copy together.
  const bitmap = await createImageBitmap(jpeg, FRAME_BITMAP_OPTIONS);
  const { width, height } = bitmap;
  if (!canvas || !ctx || canvas.width !== width || canvas.height !== height) {
    canvas = new OffscreenCanvas(width, height);
    ctx = canvas.getContext('2d', { willReadFrequently: true });
  }
  if (!ctx) {
    bitmap.close();
    return null;
  }
  ctx.drawImage(bitmap, 0, 0);
  bitmap.close();
  return ctx.getImageData(0, 0, width, height);
}

scope.onmessage = async (e) => {
  const { id, url } = e.data;
  if (typeof OffscreenCanvas === 'undefined' || typeof createImageBitmap !== 'function') {
    scope.postMessage({ id, unsupported: true });
    return;
  }
  try {
    const picture = await withStoredChroma(await dataUrlBlob(url), pixelsOf);
    if (!picture) {
      scope.postMessage({ id, unsupported: true });
      return;
    }
    scope.postMessage({ id, picture }, [picture.data.buffer]);
  } catch (err) {
    scope.postMessage({ id, error: String(err) });
  }
};
