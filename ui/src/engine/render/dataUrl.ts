// The bytes of a Base64 data URL as a Blob. Decoding the text directly costs a fraction of a
// fetch of the URL, which runs it through the network stack.

type FromBase64 = (text: string) => Uint8Array;

export function dataUrlBlob(url: string): Promise<Blob> {
  const fromBase64 = (Uint8Array as unknown as { fromBase64?: FromBase64 }).fromBase64;
  const comma = url.indexOf(',');
  const head = comma > 5 ? url.slice(5, comma) : '';
  if (fromBase64 && url.startsWith('data:') && head.endsWith(';base64')) {
    try {
      const bytes = fromBase64(url.slice(comma + 1));
      return Promise.resolve(new Blob([bytes as BlobPart], { type: head.slice(0, -';base64'.length) }));
    } catch {
      // not Base64 after all: let fetch judge it
    }
  }
  return fetch(url).then((r) => r.blob());
}
