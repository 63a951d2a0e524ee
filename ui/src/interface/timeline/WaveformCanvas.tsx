import { useEffect, useRef, useState } from 'react';
import { useEditorStoreApi } from '../../engine/useEditorStore';
import { waveformBars } from './timeAxis';

/** Peaks of a sound file drawn as centred bars, stretched over the clip block. */
export function WaveformCanvas({ path, color }: { path: string; color: string }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [peaks, setPeaks] = useState<number[] | null>(null);
  const store = useEditorStoreApi();

  useEffect(() => {
    let alive = true;
    setPeaks(null);
    store.deps.invoke('get_waveform_data', { path, samples: 200 })
      .then((p) => {
        if (alive && Array.isArray(p)) setPeaks(p.map(Number));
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
