// Encodes one frame's RGBA pixels (top row first) as a PNG data URL, off the page's thread.
interface Job {
  id: number;
  pixels: ArrayBuffer;
  width: number;
  height: number;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Job>) => void) | null;
  postMessage(msg: unknown): void;
};

function toBase64(bytes: Uint8Array): string {
  const SLICE = 8192 * 3;
  let out = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    out += btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[]));
  }
  return out;
}

scope.onmessage = async (e) => {
  const { id, pixels, width, height } = e.data;
  try {
    const canvas = new OffscreenCanvas(width, height);
    const g = canvas.getContext('2d');
    if (!g) throw new Error('no 2-D context');
    g.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    const url = 'data:image/png;base64,' + toBase64(new Uint8Array(await blob.arrayBuffer()));
    scope.postMessage({ id, url });
  } catch (err) {
    scope.postMessage({ id, error: String(err) });
  }
};
