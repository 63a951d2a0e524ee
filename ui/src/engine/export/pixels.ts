// Read-back pixels come bottom row first; PNG rows go top first.

/** The rows in reverse order, into `out` when given (same size), else a new array. */
export function flipRows(pixels: Uint8Array, width: number, height: number, out?: Uint8Array): Uint8Array {
  const row = width * 4;
  const dst = out ?? new Uint8Array(pixels.length);
  for (let y = 0; y < height; y++) {
    const from = (height - 1 - y) * row;
    dst.set(pixels.subarray(from, from + row), y * row);
  }
  return dst;
}
