// The playback clock as the panels use it: seek, play/pause and jumps to clip edges go to the
// preview driver when it is attached to the store; without one the clock is set directly.
import type { EditorStore } from '../../engine/store';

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
