import { useEffect, useRef, useState } from 'react';
import { useEditorStoreApi } from '../../engine/useEditorStore';
import type { EditorStore } from '../../engine/store';
import { waveformBars } from './timeAxis';

const SAMPLES = 200;

/**
 * Peaks by sound file, for the life of the page: blocks are made again as they scroll into
 * view, and many clips share a file. A failed request is not kept, so a later block asks again.
 */
const peaksByPath = new Map<string, Promise<number[] | null>>();

function peaksOf(invoke: EditorStore['deps']['invoke'], path: string): Promise<number[] | null> {
  let p = peaksByPath.get(path);
  if (!p) {
    p = invoke('get_waveform_data', { path, samples: SAMPLES }).then((v) => (Array.isArray(v) ? v.map(Number) : null));
    p.catch(() => peaksByPath.delete(path));
    peaksByPath.set(path, p);
  }
  return p;
}

/** Peaks of a sound file drawn as centred bars, stretched over the clip block. */
export function WaveformCanvas({ path, color }: { path: string; color: string }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [peaks, setPeaks] = useState<number[] | null>(null);
  const store = useEditorStoreApi();

  useEffect(() => {
    let alive = true;
    setPeaks(null);
    peaksOf(store.deps.invoke, path)
      .then((p) => {
        if (alive && p) setPeaks(p);
      })
      .catch((err) => console.error('Waveform failed:', err));
    return () => {
      alive = false;
    };
  }, [path, store]);

  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    if (!peaks) return;
    ctx.fillStyle = color;
    for (const b of waveformBars(peaks, canvas.width, canvas.height)) ctx.fillRect(b.x, b.y, b.w, b.h);
  }, [peaks, color]);

  return (
    <canvas
      ref={canvasRef}
      data-testid="waveform"
      data-peaks={peaks?.length ?? 0}
      className="pointer-events-none absolute inset-0 h-full w-full"
    />
  );
}
