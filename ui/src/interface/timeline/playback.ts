// The playback clock as the panels use it: seek, play/pause and jumps to clip edges go to the
// preview driver when it is attached to the store; without one the clock is set directly.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import type { EditorStore } from '../../engine/store';
import { TIME_ORIGIN } from './timeAxis';

/** The playhead line's offset in the area's content: its 2 px centre stands at the time. */
export function playheadX(t: number, pps: number): number {
  return TIME_ORIGIN + t * pps - 1;
}

const movers = new WeakMap<object, (t: number) => void>();

/**
 * Moves the shown timeline's playhead line to t between renders (the preview driver calls this on
 * every animation frame while playing).
 */
export function movePlayhead(store: object, t: number): void {
  movers.get(store)?.(t);
}

/** Length of the playhead's glide to a new place. */
export const PLAYHEAD_GLIDE_MS = 75;

/**
 * Keeps the playhead line at `targetX`, gliding there in 75 ms (ease-out); the glide is driven
 * by animation frames so the line's box is exact as soon as it ends.
 */
export function usePlayheadMover(store: object, el: RefObject<HTMLElement | null>, pps: RefObject<number>, targetX: number) {
  const raf = useRef<number | null>(null);
  useEffect(() => {
    const move = (t: number) => {
      if (raf.current !== null) cancelAnimationFrame(raf.current);
      raf.current = null;
      if (el.current) el.current.style.left = playheadX(t, pps.current ?? 10) + 'px';
    };
    movers.set(store, move);
    return () => {
      if (movers.get(store) === move) movers.delete(store);
    };
  }, [store, el, pps]);
  useLayoutEffect(() => {
    const node = el.current;
    if (!node) return;
    if (!node.style.left) node.style.left = targetX + 'px';
    const from = parseFloat(node.style.left);
    if (raf.current !== null) cancelAnimationFrame(raf.current);
    if (from === targetX) return;
    const t0 = performance.now();
    const step = (now: number) => {
      const k = Math.min(1, Math.max(0, (now - t0) / PLAYHEAD_GLIDE_MS));
      const eased = 1 - (1 - k) * (1 - k);
      node.style.left = from + (targetX - from) * eased + 'px';
      raf.current = k < 1 ? requestAnimationFrame(step) : null;
    };
    raf.current = requestAnimationFrame(step);
    // Frames can stall (a busy compositor); the glide still ends on time, exactly at the target.
    const end = setTimeout(() => {
      if (raf.current !== null) cancelAnimationFrame(raf.current);
      raf.current = null;
      node.style.left = targetX + 'px';
    }, PLAYHEAD_GLIDE_MS + 15);
    return () => {
      clearTimeout(end);
      if (raf.current !== null) cancelAnimationFrame(raf.current);
      raf.current = null;
      node.style.left = targetX + 'px';
    };
  }, [el, targetX]);
}

interface PlaybackApi {
  seek?(t: number): void;
  togglePlay?(): void;
  jumpToEdge?(direction: 1 | -1): void;
}

function api(store: EditorStore): PlaybackApi {
  return store as unknown as PlaybackApi;
}

export function seek(store: EditorStore, t: number): void {
  const a = api(store);
  const time = Math.max(0, t);
  if (typeof a.seek === 'function') a.seek(time);
  else store.update({ currentTime: time, playbackClock: time });
}

export function togglePlay(store: EditorStore): void {
  const a = api(store);
  if (typeof a.togglePlay === 'function') a.togglePlay();
  else store.update((s) => ({ isPlaying: !s.isPlaying }));
}

/** Moves the playhead to the nearest clip edge after (1) or before (-1) it. */
export function jumpToEdge(store: EditorStore, direction: 1 | -1): void {
  const a = api(store);
  if (typeof a.jumpToEdge === 'function') {
    a.jumpToEdge(direction);
    return;
  }
  const s = store.getState();
  const now = s.playbackClock;
  const edges = [0, ...s.clips.flatMap((c) => [c.start, c.start + c.duration])];
  const pick = direction > 0 ? edges.filter((e) => e > now + 1e-6).sort((x, y) => x - y)[0] : edges.filter((e) => e < now - 1e-6).sort((x, y) => y - x)[0];
  if (pick !== undefined) seek(store, pick);
}
