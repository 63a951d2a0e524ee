// A picture scaled down to a height, its shape kept, as a PNG; a picture no taller is kept as it is.

type AnyCanvas = HTMLCanvasElement | OffscreenCanvas;

/** No wider than this many heights: a panorama stays a strip, not a huge bitmap. */
const MAX_ASPECT = 8;

export async function scaleDown(
  blob: Blob,
  height: number,
  makeCanvas: (w: number, h: number) => AnyCanvas,
  encode: (c: AnyCanvas) => Promise<Blob>,
): Promise<Blob> {
  const bitmap = await createImageBitmap(blob);
  try {
    if (bitmap.height <= height) return blob;
    const h = Math.max(1, Math.round(height));
    const w = Math.max(1, Math.min(MAX_ASPECT * h, Math.round((bitmap.width * h) / bitmap.height)));
    const canvas = makeCanvas(w, h);
    const ctx = canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
    if (!ctx) throw new Error('no 2d context');
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(bitmap, 0, 0, w, h);
    return await encode(canvas);
  } finally {
    bitmap.close();
  }
}
