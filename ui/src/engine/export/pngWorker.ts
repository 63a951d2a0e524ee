// Encodes one frame's RGBA pixels (as read back, bottom row first) as a PNG data URL, off the
// page's thread, and hands the pixel buffer back for the next frame's read-back.
import { encodePng, pngDataUrl, type PngScratch } from './png';

interface Job {
  id: number;
  pixels: ArrayBuffer;
  width: number;
  height: number;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Job>) => void) | null;
  postMessage(msg: unknown, transfer?: Transferable[]): void;
};

const scratch: PngScratch = {};

scope.onmessage = async (e) => {
  const { id, pixels, width, height } = e.data;
  try {
    const parts = await encodePng(new Uint8Array(pixels), width, height, { bottomUp: true, scratch });
    scope.postMessage({ id, url: pngDataUrl(parts, scratch), pixels }, [pixels]);
  } catch (err) {
    scope.postMessage({ id, error: String(err), pixels }, [pixels]);
  }
};
