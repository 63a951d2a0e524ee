import { useEffect, useState } from 'react';
import { useEditorStoreApi } from '../../engine/useEditorStore';
import type { EditorStore } from '../../engine/store';
import { waveformBars } from './timeAxis';

const SAMPLES = 200;
/** The picture a file's bars are drawn into once, then stretched over each block. */
export const WAVEFORM_WIDTH = 300;
export const WAVEFORM_HEIGHT = 150;

interface Waveform {
  peaks: number;
  /** the bars' picture, or '' where no picture can be made */
  url: string;
}

/**
 * Pictures by sound file and colour, for the life of the page: blocks are made again as they
 * scroll into view, and many clips share a file. A block of its own canvas cost a bitmap and a
 * paint per block and per zoom; one picture per file is decoded once and scaled as it is drawn.
 * A failed request is not kept, so a later block asks again.
 */
const waveforms = new Map<string, Promise<Waveform | null>>();
/** The ones made, so a block built again shows its picture from its first paint. */
const made = new Map<string, Waveform>();

function drawBars(peaks: number[], color: string): Promise<string> {
  if (typeof document === 'undefined') return Promise.resolve('');
  const canvas = Object.assign(document.createElement('canvas'), { width: WAVEFORM_WIDTH, height: WAVEFORM_HEIGHT });
  const ctx = canvas.getContext('2d');
  if (!ctx) return Promise.resolve('');
  ctx.fillStyle = color;
  for (const b of waveformBars(peaks, WAVEFORM_WIDTH, WAVEFORM_HEIGHT)) ctx.fillRect(b.x, b.y, b.w, b.h);
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => resolve(blob ? URL.createObjectURL(blob) : ''), 'image/png');
    } catch {
      resolve('');
    }
  });
}

function waveformOf(invoke: EditorStore['deps']['invoke'], path: string, color: string): Promise<Waveform | null> {
  const key = color + '\n' + path;
  let p = waveforms.get(key);
  if (!p) {
    p = invoke('get_waveform_data', { path, samples: SAMPLES }).then(async (v) => {
      if (!Array.isArray(v)) return null;
      const peaks = v.map(Number);
      const wave = { peaks: peaks.length, url: await drawBars(peaks, color) };
      made.set(key, wave);
      return wave;
    });
    p.catch(() => waveforms.delete(key));
    waveforms.set(key, p);
  }
  return p;
}

/** Peaks of a sound file drawn as centred bars, stretched over the clip block. */
export function WaveformCanvas({ path, color }: { path: string; color: string }) {
  const store = useEditorStoreApi();
  const key = color + '\n' + path;
  const [shown, setShown] = useState<{ key: string; wave: Waveform } | null>(() => {
    const wave = made.get(key);
    return wave ? { key, wave } : null;
  });

  useEffect(() => {
    if (made.has(color + '\n' + path)) return;
    let alive = true;
    waveformOf(store.deps.invoke, path, color)
      .then((wave) => {
        if (alive && wave) setShown({ key: color + '\n' + path, wave });
      })
      .catch((err) => console.error('Waveform failed:', err));
    return () => {
      alive = false;
    };
  }, [path, color, store]);

  const wave = shown?.key === key ? shown.wave : made.get(key) ?? null;
  return (
    <div
      data-testid="waveform"
      data-peaks={wave?.peaks ?? 0}
      className="pointer-events-none absolute inset-0 h-full w-full"
      style={wave?.url ? { backgroundImage: `url("${wave.url}")`, backgroundSize: '100% 100%', backgroundRepeat: 'no-repeat' } : undefined}
    />
  );
}
