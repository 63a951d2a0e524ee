// The export's own WebGL renderer and render target, and the browser pieces of an export.
import { SRGBColorSpace, WebGLRenderer } from 'three';
import type { ExportDeps, ExportSurface } from './renderExport';
import { pageEncoder, workerEncoder, type FrameEncoder } from './encoder';
import { useFastSrgbOutput } from '../render/srgbOutput';
import { decodeDataUrl, decodeVideoFrameUrl, loadEngine, workerCount } from '../render/browser';

/**
 * The export draws into its own canvas's drawing buffer (kept between frames) and reads it back
 * from there. An sRGB render target would blend in linear light while the monitor's canvas blends
 * the encoded colours, so every faded or blended clip would export brighter than it previews.
 */
export function createExportSurface(width: number, height: number): ExportSurface {
  useFastSrgbOutput();
  const canvas = document.createElement('canvas');
  const renderer = new WebGLRenderer({
    canvas,
    antialias: false,
    alpha: false,
    powerPreference: 'high-performance',
    preserveDrawingBuffer: true,
  });
  renderer.setSize(width, height, false);
  renderer.outputColorSpace = SRGBColorSpace;
  const gl = renderer.getContext();
  return {
    renderer,
    bind: () => renderer.setRenderTarget(null),
    render(scene, camera) {
      renderer.setRenderTarget(null);
      renderer.render(scene, camera);
    },
    readPixels(into) {
      const pixels = into ?? new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      return pixels;
    },
    release() {
      renderer.setRenderTarget(null);
      renderer.dispose();
      renderer.forceContextLoss();
      canvas.width = 0;
      canvas.height = 0;
    },
  };
}

export function createFrameEncoder(): FrameEncoder {
  if (typeof Worker === 'undefined') return pageEncoder();
  return workerEncoder(() => new Worker(new URL('./pngWorker.ts', import.meta.url), { type: 'module' }), workerCount(), pageEncoder);
}

/** Everything an export needs from the browser, besides the host calls and the console. */
export function browserExportEngine(toUrl: (path: string) => string): Omit<ExportDeps, 'invoke' | 'log'> {
  return {
    loadEngine: (overrides) => loadEngine(overrides),
    decodeImage: decodeDataUrl,
    ...(typeof createImageBitmap === 'function' ? { decodeVideoFrame: decodeVideoFrameUrl } : {}),
    createSurface: createExportSurface,
    createEncoder: createFrameEncoder,
    mix: {
      createContext: (channels, length, rate) => new OfflineAudioContext(channels, length, rate),
      fetch: (url) => fetch(url),
      toUrl,
    },
  };
}
