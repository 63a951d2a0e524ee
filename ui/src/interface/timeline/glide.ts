// A clip block glides to its new place when its clip moves, also to another track, and not when
// the zoom or the scroll changes. The layout library's shared layout did this by measuring every
// block at every change; here the distance is known from the move itself: along a lane it is the
// change of start at this zoom, and to another lane the distance between the two lanes, measured
// only then.
import { useLayoutEffect, useRef, type RefObject } from 'react';

export const GLIDE_MS = 180;

interface Left {
  start: number;
  track: number;
  lane: Element | null;
  at: number;
}

/** Blocks that were just taken off a lane, by clip id: a block made on another lane glides from there. */
const leaving = new Map<string, Left>();
/** A block made this long after one of the same clip went counts as the same block moved. */
const SAME_MOVE_MS = 250;

function glide(el: HTMLElement, dx: number, dy: number) {
  if ((dx === 0 && dy === 0) || typeof el.animate !== 'function') return;
  el.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: 'translate(0px, 0px)' }], { duration: GLIDE_MS, easing: 'ease-out' });
}

/**
 * A move changes the start alone; a trim of the left edge changes the length with it, and its
 * edge follows the pointer without a glide.
 */
export function useGlide(ref: RefObject<HTMLElement | null>, id: string, start: number, duration: number, trackId: number, ppsRef: RefObject<number>) {
  const seen = useRef<{ start: number; duration: number; track: number } | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    const was = seen.current;
    seen.current = { start, duration, track: trackId };
    if (!el) return;
    if (was) {
      if (was.start !== start && was.duration === duration) glide(el, (was.start - start) * (ppsRef.current ?? 0), 0);
      return;
    }
    const left = leaving.get(id);
    leaving.delete(id);
    if (!left || performance.now() - left.at > SAME_MOVE_MS || left.track === trackId || !left.lane?.isConnected) return;
    const lane = el.parentElement;
    if (!lane) return;
    const dy = left.lane.getBoundingClientRect().top - lane.getBoundingClientRect().top;
    glide(el, (left.start - start) * (ppsRef.current ?? 0), dy);
  }, [ref, id, start, duration, trackId, ppsRef]);
  useLayoutEffect(() => {
    const lane = ref.current?.parentElement ?? null;
    return () => {
      const s = seen.current;
      if (s) leaving.set(id, { start: s.start, track: s.track, lane, at: performance.now() });
    };
  }, [ref, id]);
}
