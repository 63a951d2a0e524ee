// Makes the small copy of a picture off the page's thread: the decode of a full-size frame is
// the long part, and the page would stall a scroll for it.
import { scaleDown } from './scaleDown';

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<{ id: number; blob: Blob; height: number }>) => void) | null;
  postMessage(msg: unknown): void;
};

scope.onmessage = async (e) => {
  const { id, blob, height } = e.data;
  if (typeof OffscreenCanvas === 'undefined' || typeof createImageBitmap !== 'function') {
    scope.postMessage({ id, unsupported: true });
    return;
  }
  try {
    const out = await scaleDown(blob, height, (w, h) => new OffscreenCanvas(w, h), (c) => (c as OffscreenCanvas).convertToBlob({ type: 'image/png' }));
    scope.postMessage({ id, blob: out });
  } catch (err) {
    scope.postMessage({ id, error: String(err) });
  }
};
