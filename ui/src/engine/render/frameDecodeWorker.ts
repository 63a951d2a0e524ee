// Decodes a video frame's JPEG data URL into a bitmap off the page's thread: there the same
// decode takes several times as long, and the pictures of stacked clips decode one by one.
import { FRAME_BITMAP_OPTIONS } from './frameDecoder';

interface Job {
  id: number;
  url: string;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Job>) => void) | null;
  postMessage(msg: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = async (e) => {
  const { id, url } = e.data;
  try {
    const blob = await (await fetch(url)).blob();
    const bitmap = await createImageBitmap(blob, FRAME_BITMAP_OPTIONS);
    scope.postMessage({ id, bitmap }, [bitmap]);
  } catch (err) {
    scope.postMessage({ id, error: String(err) });
  }
};
