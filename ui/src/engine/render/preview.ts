// The program monitor's driver: which clips are seen and heard at the playhead, when to draw,
// the playback clock, seeking and jumping between clip edges.
import { displayTrackOrder, mediaKindOf } from '../model';
import type { Clip, EditorState, Track } from '../types';
import type { FrameContext, Interpolate, Invoke } from './context';
import type { DrawFrame } from './drawFrame';
import type { PreviewView } from './scene';

export const DRAW_THROTTLE_MS = 100;
export const TIME_UPDATE_MS = 100;

/** Visual clips at t, top of the stack first (tracks not displayed count as −1 and come first). */
export function visualSet(clips: readonly Clip[], tracks: readonly Track[], t: number): Clip[] {
  const order = displayTrackOrder(tracks, clips);
  const pos = new Map<number, number>();
  order.forEach((tr, i) => pos.set(tr.id, i));
  return clips
    .map((c, i) => ({ c, i }))
    .filter(({ c }) => c.start <= t && t <= c.start + c.duration && mediaKindOf(c.name, true, clips) !== 'audio')
    .sort((a, b) => (pos.get(a.c.trackId) ?? -1) - (pos.get(b.c.trackId) ?? -1) || a.i - b.i)
    .map(({ c }) => c);
}

/** Audible clips at t: not pictures or text, neither the clip nor its track muted; null for none. */
export function audibleSet(clips: readonly Clip[], tracks: readonly Track[], t: number): Clip[] | null {
  const muted = new Set(tracks.filter((tr) => tr.mute).map((tr) => tr.id));
  const out = clips.filter((c) => {
    if (!(c.start <= t && t <= c.start + c.duration)) return false;
    const kind = mediaKindOf(c.name, false, clips);
    return kind !== 'image' && kind !== 'text' && !muted.has(c.trackId) && !c.mute;
  });
  return out.length ? out : null;
}

/** The clip edge to jump to from `clock`, or null when there is none forward. */
export function edgeTarget(clips: readonly Clip[], clock: number, direction: -1 | 1): number | null {
  const edges = new Set<number>();
  for (const c of clips) {
    edges.add(c.start);
    edges.add(c.start + c.duration);
  }
  edges.delete(clock);
  let best: number | null = null;
  for (const e of edges) {
    if (direction < 0 ? e < clock && (best === null || e > best) : e > clock && (best === null || e < best)) best = e;
  }
  if (direction < 0) return best ?? 0;
  return best;
}

export interface PreviewStore {
  getState(): EditorState;
  subscribe(listener: () => void): () => void;
  update(change: Partial<EditorState> | ((s: EditorState) => Partial<EditorState> | null)): void;
}

export interface PreviewDeps {
  store: PreviewStore;
  drawFrame: DrawFrame;
  invoke: Invoke;
  interp: Interpolate;
  settingsFolder(): string | null;
  /** milliseconds, monotonic */
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  requestAnimationFrame(cb: (ts: number) => void): unknown;
  cancelAnimationFrame(handle: unknown): void;
  /** moves the timeline's playhead line to t (at t × pixels per second) */
  movePlayhead?(t: number): void;
  /** while it reports busy, draws wait and run once it is free */
  gate?: { readonly busy: boolean; subscribe(cb: (busy: boolean) => void): () => void };
}

export interface PreviewDriver {
  requestDraw(time?: number, audios?: readonly Clip[] | null): void;
  seek(t: number): void;
  togglePlay(): void;
  jumpToEdge(direction: -1 | 1): void;
  /** the live playhead time (the store's copy is written every 100 ms and on pause) */
  playbackClock(): number;
  /** the renderer, scene and camera the monitor shows, or null */
  setView(view: PreviewView | null): void;
  view(): PreviewView | null;
  dispose(): void;
}

export function createPreviewDriver(deps: PreviewDeps): PreviewDriver {
  const { store } = deps;
  let view: PreviewView | null = null;
  const sceneRef = { current: null as PreviewView['scene'] | null };
  const rendererRef = { current: null as PreviewView['draw'] | null };
  const cameraRef = { current: null as PreviewView['camera'] | null };
  const groupsRef = { current: new Map() as PreviewView['groups'] };

  let clock = store.getState().playbackClock;
  let lastDrawAt = -Infinity;
  let trailing: unknown = null;
  let heldDraw = false;
  let seen: { currentTime: number; clips: readonly Clip[]; tracks: readonly Track[]; isPlaying: boolean; handle: unknown } | null = null;
  let raf: unknown = null;
  let ticker: unknown = null;
  let running = false;
  // While playing the clock is the time played since `playedFrom`, read off the monotonic clock:
  // animation frames come as the page manages to paint them (a few a second on a busy machine),
  // so they only move the playhead between the 100 ms ticks.
  let playedFrom = { at: 0, clock: 0 };
  let lastTimeSetAt = 0;
  let seeking = false;

  function context(time: number, audios: readonly Clip[] | null): FrameContext {
    const s = store.getState();
    return {
      time,
      projectConfig: s.projectConfig,
      currentProjectPath: s.currentProjectPath,
      sceneRef,
      rendererRef,
      cameraRef,
      topClips: { current: s.topClips },
      groupsRef,
      getInterpolatedValueWithFades: deps.interp,
      invoke: deps.invoke,
      settingsFolder: deps.settingsFolder(),
      topAudios: audios,
      isPlaying: s.isPlaying,
    };
  }

  function requestDraw(time?: number, audios?: readonly Clip[] | null) {
    if (!view) return;
    if (deps.gate?.busy) {
      heldDraw = true;
      return;
    }
    const s = store.getState();
    void deps.drawFrame(context(time ?? s.currentTime, audios === undefined ? s.topAudios : audios));
  }

  function throttledDraw() {
    const now = deps.now();
    if (now - lastDrawAt >= DRAW_THROTTLE_MS) {
      if (trailing !== null) {
        deps.clearTimeout(trailing);
        trailing = null;
      }
      lastDrawAt = now;
      requestDraw();
      return;
    }
    // The last change inside the window is drawn when the window ends.
    if (trailing === null) {
      trailing = deps.setTimeout(() => {
        trailing = null;
        lastDrawAt = deps.now();
        requestDraw();
      }, DRAW_THROTTLE_MS - (now - lastDrawAt));
    }
  }

  function liveClock(): number {
    return running ? playedFrom.clock + Math.max(0, deps.now() - playedFrom.at) / 1000 : clock;
  }

  /** Moves the clock to the time played; the store's copy follows at most every 100 ms. */
  function advance() {
    clock = liveClock();
    deps.movePlayhead?.(clock);
    const now = deps.now();
    if (now - lastTimeSetAt >= TIME_UPDATE_MS) {
      lastTimeSetAt = now;
      store.update({ currentTime: clock, playbackClock: clock });
    }
    // The next update is due 100 ms after this one, whichever of the frames and the timer comes
    // first: a timer 100 ms after the previous timer would come up to 100 ms late after an
    // update made by a frame.
    if (ticker !== null) deps.clearTimeout(ticker);
    ticker = store.getState().isPlaying ? deps.setTimeout(tick, Math.max(0, lastTimeSetAt + TIME_UPDATE_MS - now)) : null;
  }

  function frame() {
    raf = null;
    if (!store.getState().isPlaying) return;
    raf = deps.requestAnimationFrame(frame);
    advance();
  }

  function tick() {
    ticker = null;
    if (!store.getState().isPlaying) return;
    advance();
  }

  function startClock() {
    running = true;
    playedFrom = { at: deps.now(), clock };
    lastTimeSetAt = playedFrom.at;
    if (raf === null) raf = deps.requestAnimationFrame(frame);
    if (ticker === null) ticker = deps.setTimeout(tick, TIME_UPDATE_MS);
  }

  function stopClock() {
    clock = liveClock();
    running = false;
    if (raf !== null) deps.cancelAnimationFrame(raf);
    if (ticker !== null) deps.clearTimeout(ticker);
    raf = null;
    ticker = null;
  }

  function react() {
    const s = store.getState();
    const prev = seen;
    seen = { currentTime: s.currentTime, clips: s.clips, tracks: s.tracks, isPlaying: s.isPlaying, handle: s.drawFrameHandle };
    // A clock set from outside while paused is taken over; the pause itself stores the driver's
    // clock below, so the store's older copy must not win.
    const pausing = !!prev && prev.isPlaying && !s.isPlaying;
    if (!s.isPlaying && !pausing && s.playbackClock !== clock) clock = s.playbackClock;
    const setsChanged =
      !prev || prev.currentTime !== s.currentTime || prev.clips !== s.clips || prev.tracks !== s.tracks || prev.handle !== s.drawFrameHandle;
    if (setsChanged) {
      const topClips = visualSet(s.clips, s.tracks, s.currentTime);
      const topAudios = audibleSet(s.clips, s.tracks, s.currentTime);
      store.update({ topClips, topAudios });
      if (!seeking) throttledDraw();
    }
    if (prev && prev.isPlaying !== s.isPlaying) {
      if (s.isPlaying) startClock();
      else {
        stopClock();
        store.update({ playbackClock: clock });
      }
      requestDraw();
    }
  }

  const unsubscribe = store.subscribe(react);
  const ungate = deps.gate?.subscribe((busy) => {
    if (!busy && heldDraw) {
      heldDraw = false;
      requestDraw();
    }
  });
  react();

  return {
    requestDraw,
    seek(t) {
      clock = t;
      if (running) playedFrom = { at: deps.now(), clock: t };
      // A paused seek draws t itself; the sets it changes need no second, throttled draw.
      seeking = !store.getState().isPlaying;
      try {
        store.update({ playbackClock: t, currentTime: t });
      } finally {
        seeking = false;
      }
      deps.movePlayhead?.(t);
      if (!store.getState().isPlaying) {
        lastDrawAt = deps.now();
        requestDraw(t);
      }
    },
    togglePlay() {
      store.update((s) => ({ isPlaying: !s.isPlaying }));
    },
    jumpToEdge(direction) {
      const target = edgeTarget(store.getState().clips, liveClock(), direction);
      if (target !== null) this.seek(target);
    },
    playbackClock: liveClock,
    setView(v) {
      view = v;
      sceneRef.current = v?.scene ?? null;
      rendererRef.current = v?.draw ?? null;
      cameraRef.current = v?.camera ?? null;
      groupsRef.current = v?.groups ?? new Map();
      if (v) requestDraw();
    },
    view: () => view,
    dispose() {
      unsubscribe();
      ungate?.();
      stopClock();
      if (trailing !== null) deps.clearTimeout(trailing);
    },
  };
}
