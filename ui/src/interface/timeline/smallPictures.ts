// Small copies of the pictures the clip blocks show. A thumbnail file keeps the video's own size
// (8 MB of pixels at 1080p once decoded) and a block shows it 64 px wide: the page keeps a copy
// at the size it is shown instead, made once per file and size and shared by every block that
// shows that file. The copies are made off the page's thread where the browser can, two at a
// time, and the oldest are let go beyond a bound.
import { useEffect, useState } from 'react';
import { scaleDown } from './scaleDown';

/** Copies kept; a dropped one is made again when a block shows it again. */
const KEPT = 1500;
const AT_ONCE = 2;

const made = new Map<string, string>();
const making = new Map<string, Promise<string>>();
const queue: (() => void)[] = [];
let running = 0;

type Scaler = (blob: Blob, height: number) => Promise<Blob>;
let scaler: Scaler | null = null;

function pageScaler(): Scaler {
  return (blob, height) =>
    scaleDown(
      blob,
      height,
      (w, h) => Object.assign(document.createElement('canvas'), { width: w, height: h }),
      (c) => new Promise<Blob>((res, rej) => (c as HTMLCanvasElement).toBlob((b) => (b ? res(b) : rej(new Error('no PNG'))), 'image/png')),
    );
}

function workerScaler(): Scaler {
  const here = pageScaler();
  let worker: Worker | null = null;
  try {
    worker = new Worker(new URL('./smallPictureWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return here;
  }
  const waiting = new Map<number, { blob: Blob; height: number; resolve(b: Blob): void; reject(e: Error): void }>();
  let next = 0;
  let broken = false;
  const giveUp = () => {
    broken = true;
    worker?.terminate();
    worker = null;
    for (const w of waiting.values()) here(w.blob, w.height).then(w.resolve, w.reject);
    waiting.clear();
  };
  worker.onmessage = (e: MessageEvent<{ id: number; blob?: Blob; error?: string; unsupported?: boolean }>) => {
    const w = waiting.get(e.data.id);
    if (!w) return;
    waiting.delete(e.data.id);
    if (e.data.blob) w.resolve(e.data.blob);
    else if (e.data.unsupported) {
      here(w.blob, w.height).then(w.resolve, w.reject);
      giveUp();
    } else w.reject(new Error(e.data.error ?? 'picture could not be scaled'));
  };
  worker.onerror = (e) => {
    e.preventDefault();
    giveUp();
  };
  return (blob, height) => {
    if (broken || !worker) return here(blob, height);
    const id = next++;
    return new Promise<Blob>((resolve, reject) => {
      waiting.set(id, { blob, height, resolve, reject });
      worker!.postMessage({ id, blob, height });
    });
  };
}

function keyOf(url: string, height: number) {
  return height + ' ' + url;
}

function keep(key: string, value: string) {
  made.set(key, value);
  while (made.size > KEPT) {
    const [oldest, v] = made.entries().next().value as [string, string];
    made.delete(oldest);
    if (v.startsWith('blob:')) URL.revokeObjectURL(v);
  }
}

function runQueued() {
  while (running < AT_ONCE && queue.length) {
    running++;
    queue.shift()!();
  }
}

/** The small copy's URL; the file's own URL when no copy can be made. */
export function smallPicture(url: string, height: number): Promise<string> {
  const key = keyOf(url, height);
  const have = made.get(key);
  if (have) return Promise.resolve(have);
  const pending = making.get(key);
  if (pending) return pending;
  const p = new Promise<string>((resolve) => {
    queue.push(async () => {
      let out = url;
      try {
        const res = await fetch(url);
        if (!res.ok) throw new Error(`${res.status} ${res.statusText}`);
        scaler ??= typeof Worker === 'function' ? workerScaler() : pageScaler();
        const small = await scaler(await res.blob(), height);
        out = URL.createObjectURL(small);
      } catch (err) {
        console.warn('Small picture not made, the file is shown instead:', url, err);
      } finally {
        running--;
        making.delete(key);
        keep(key, out);
        resolve(out);
        runQueued();
      }
    });
    runQueued();
  });
  making.set(key, p);
  return p;
}

/** The small copy (device pixels) of `url` to show at `cssHeight`, or '' until it is made. */
export function useSmallPicture(url: string | undefined | null, cssHeight: number): string {
  const height = Math.round(cssHeight * (typeof window !== 'undefined' ? window.devicePixelRatio || 1 : 1));
  const key = url ? keyOf(url, height) : '';
  const [shown, setShown] = useState(() => ({ key, value: (url && made.get(key)) || '' }));
  useEffect(() => {
    if (!url) return;
    const have = made.get(key);
    if (have) {
      setShown((s) => (s.key === key && s.value === have ? s : { key, value: have }));
      return;
    }
    let alive = true;
    void smallPicture(url, height).then((v) => {
      if (alive) setShown({ key, value: v });
    });
    return () => {
      alive = false;
    };
  }, [url, key, height]);
  return shown.key === key ? shown.value : '';
}
