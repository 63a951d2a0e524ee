import { afterEach, describe, expect, it, vi } from 'vitest';
import { dataUrlBlob } from './dataUrl';

const bytesOf = async (b: Blob) => [...new Uint8Array(await b.arrayBuffer())];

describe('dataUrlBlob', () => {
  // The platform's decoder where the engine has one (WebKit does; Node 20 does not).
  const withFromBase64 = () =>
    Object.defineProperty(Uint8Array, 'fromBase64', {
      configurable: true,
      value: vi.fn((text: string) => {
        if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text) || text.length % 4) throw new SyntaxError('not Base64');
        return new Uint8Array(Buffer.from(text, 'base64'));
      }),
    });
  afterEach(() => {
    delete (Uint8Array as { fromBase64?: unknown }).fromBase64;
  });

  it.each([
    ['a JPEG data URL', 'data:image/jpeg;base64,/9j/4A==', 'image/jpeg', [255, 216, 255, 224]],
    ['no bytes', 'data:image/png;base64,', 'image/png', []],
  ])('%s: the same bytes and type with the platform decoder as through fetch', async (_name, url, type, bytes) => {
    const fetched = await dataUrlBlob(url);
    expect([fetched.type, await bytesOf(fetched)]).toEqual([type, bytes]);
    withFromBase64();
    const decoded = await dataUrlBlob(url);
    expect((Uint8Array as unknown as { fromBase64: ReturnType<typeof vi.fn> }).fromBase64).toHaveBeenCalled();
    expect([decoded.type, await bytesOf(decoded)]).toEqual([type, bytes]);
  });

  it.each([
    ['text that is not Base64', 'data:image/jpeg;base64,@@@@'],
    ['a URL whose text is not Base64-marked', 'data:text/plain,hi%20there'],
  ])('%s is left to fetch', async (_name, url) => {
    withFromBase64();
    const viaFetch = vi.spyOn(globalThis, 'fetch');
    await dataUrlBlob(url).catch(() => null);
    expect(viaFetch).toHaveBeenCalledWith(url);
    viaFetch.mockRestore();
  });
});
