import { describe, expect, it, vi } from 'vitest';
import { clip } from '../test-support/clips';
import { initialEditorState, type EditorState, type Track } from '../types';
import { audibleSet, createPreviewDriver, edgeTarget, visualSet, type PreviewStore } from './preview';
import type { PreviewView } from './scene';
import type { FrameContext } from './context';
import { getInterpolatedValueWithFades } from '../keyframes';

const tracks: Track[] = [
  { id: 0, type: 'video' },
  { id: 1, type: 'video' },
  { id: 2, type: 'audio', mute: true },
  { id: 3, type: 'audio' },
];

describe('visible and audible sets', () => {
  it('orders the visual set by displayed track, inclusive of the end, without sound', () => {
    const onTop = clip({ id: 'top', trackId: 0, start: 0, duration: 2 });
    const below = clip({ id: 'below', trackId: 1, name: 'p.png' });
    const lost = clip({ id: 'lost', trackId: 9 });
    const song = clip({ id: 'song', trackId: 3, name: 's.mp3' });
    expect(visualSet([below, onTop, song, lost], tracks, 2).map((c) => c.id)).toEqual(['lost', 'top', 'below']);
  });

  it('hears neither pictures nor text nor muted clips or tracks; none at all is null', () => {
    const v = clip({ id: 'v', trackId: 0 });
    const pic = clip({ id: 'pic', trackId: 1, name: 'p.jpg' });
    const text = clip({ id: 'text', trackId: 1, name: 'Hello', type: 'text' });
    const onMuted = clip({ id: 'mutedTrack', trackId: 2, name: 'a.mp3' });
    const self = clip({ id: 'self', trackId: 3, name: 'b.mp3', mute: true });
    const noTrack = clip({ id: 'noTrack', trackId: 7, name: 'c.wav' });
    expect(audibleSet([v, pic, text, onMuted, self, noTrack], tracks, 1)!.map((c) => c.id)).toEqual(['v', 'noTrack']);
    expect(audibleSet([pic], tracks, 1)).toBeNull();
  });

  it.each<[number, -1 | 1, number | null]>([
    [0.5, -1, 0],
    [3, -1, 2],
    [2, -1, 0],
    [2, 1, 5],
    [9, 1, null],
    [9, -1, 7],
  ])('from %f, jumping %i lands on %s', (clock, dir, target) => {
    const clips = [clip({ start: 0, duration: 2 }), clip({ start: 5, duration: 2 }), clip({ start: 2, duration: 3 })];
    expect(edgeTarget(clips, clock, dir)).toBe(target);
  });
});

function harness(initial: Partial<EditorState> = {}) {
  let state: EditorState = { ...initialEditorState(), ...initial };
  const listeners = new Set<() => void>();
  const store: PreviewStore = {
    getState: () => state,
    subscribe: (l) => (listeners.add(l), () => listeners.delete(l)),
    update: (change) => {
      const patch = typeof change === 'function' ? change(state) : change;
      if (!patch) return;
      state = { ...state, ...patch };
      for (const l of [...listeners]) l();
    },
  };
  let now = 1000;
  const timers: { at: number; fn: () => void; id: number }[] = [];
  let rafs: ((ts: number) => void)[] = [];
  const drawFrame = vi.fn(async (_ctx: FrameContext) => {});
  const gate = { busy: false, subs: new Set<(b: boolean) => void>(), subscribe(cb: (b: boolean) => void) { this.subs.add(cb); return () => this.subs.delete(cb); } };
  const moved: number[] = [];
  const driver = createPreviewDriver({
    store,
    drawFrame,
    invoke: vi.fn() as never,
    interp: getInterpolatedValueWithFades,
    settingsFolder: () => '/s',
    now: () => now,
    setTimeout: (fn, ms) => {
      const t = { at: now + ms, fn, id: timers.length + 1 };
      timers.push(t);
      return t.id;
    },
    clearTimeout: (id) => {
      const i = timers.findIndex((t) => t.id === id);
      if (i >= 0) timers.splice(i, 1);
    },
    requestAnimationFrame: (cb) => (rafs.push(cb), rafs.length),
    cancelAnimationFrame: () => (rafs = []),
    movePlayhead: (t) => moved.push(t),
    gate,
  });
  driver.setView({} as PreviewView);
  drawFrame.mockClear();
  const advance = (ms: number) => {
    now += ms;
    for (const t of [...timers].sort((a, b) => a.at - b.at)) {
      if (t.at <= now) {
        timers.splice(timers.indexOf(t), 1);
        t.fn();
      }
    }
  };
  const animate = (ts: number) => {
    const cbs = rafs;
    rafs = [];
    cbs.forEach((cb) => cb(ts));
  };
  // time passing while the page's thread is busy: timers come late
  const busy = (ms: number) => {
    now += ms;
  };
  return { store, driver, drawFrame, advance, busy, animate, gate, moved, state: () => state };
}

describe('preview driver', () => {
  it('draws at most every 100 ms, and draws the last change of a window when it ends', () => {
    const h = harness({ clips: [clip({ id: 'a' })], tracks: [{ id: 0, type: 'video' }] });
    h.advance(200);
    h.store.update({ currentTime: 1 });
    expect(h.drawFrame).toHaveBeenCalledTimes(1);
    h.advance(30);
    h.store.update({ currentTime: 1.1 });
    h.advance(20);
    h.store.update({ currentTime: 1.2 });
    expect(h.drawFrame).toHaveBeenCalledTimes(1);
    h.advance(50);
    expect(h.drawFrame).toHaveBeenCalledTimes(2);
    expect(h.drawFrame.mock.lastCall![0]).toMatchObject({ time: 1.2 });
    expect(h.state().topClips.map((c) => c.id)).toEqual(['a']);
  });

  it('seek while paused draws the frame at t and moves the playhead', () => {
    const h = harness();
    h.advance(500);
    h.driver.seek(0);
    expect(h.state().currentTime).toBe(0);
    expect(h.moved).toEqual([0]);
    expect(h.drawFrame.mock.lastCall![0]).toMatchObject({ time: 0, isPlaying: false });
  });

  it('plays in step with the monotonic clock from the press; currentTime follows every 100 ms, frames or not', () => {
    const h = harness();
    h.driver.togglePlay();
    expect(h.drawFrame.mock.lastCall![0]).toMatchObject({ isPlaying: true });
    h.advance(16);
    h.animate(16);
    expect(h.driver.playbackClock()).toBeCloseTo(0.016);
    expect(h.moved.at(-1)).toBeCloseTo(0.016);
    expect(h.state().currentTime).toBe(0);
    // No animation frame for a second (a busy page): the stored time still moves evenly.
    const seen: number[] = [];
    for (let i = 0; i < 10; i++) {
      h.advance(100);
      seen.push(h.state().currentTime);
    }
    seen.forEach((t, i) => expect(t).toBeCloseTo(0.016 + (i + 1) * 0.1, 3));
    expect(h.state().currentTime).toBeCloseTo(1, 1);
    // A late frame carries no extra time.
    h.animate(5000);
    expect(h.driver.playbackClock()).toBeCloseTo(1.016, 3);
    h.driver.togglePlay();
    h.advance(500);
    h.animate(6000);
    expect(h.driver.playbackClock()).toBeCloseTo(1.016, 3);
    expect(h.state().playbackClock).toBeCloseTo(1.016, 3);
  });

  it('after an update made by a frame, the next one comes 100 ms later, not at the timer it overtook', () => {
    const h = harness();
    h.driver.togglePlay();
    h.advance(100);
    expect(h.state().currentTime).toBeCloseTo(0.1, 3);
    // the timer due at 0.2 s is held up; a frame at 0.21 s makes the update
    h.busy(110);
    h.animate(210);
    expect(h.state().currentTime).toBeCloseTo(0.21, 3);
    h.advance(30);
    expect(h.state().currentTime).toBeCloseTo(0.21, 3);
    h.advance(70);
    expect(h.state().currentTime).toBeCloseTo(0.31, 3);
  });

  it('a seek while playing goes on from the new time', () => {
    const h = harness();
    h.driver.togglePlay();
    h.advance(300);
    h.driver.seek(10);
    h.advance(250);
    expect(h.driver.playbackClock()).toBeCloseTo(10.25, 3);
  });

  it('pausing keeps the clock where playing got to, also between two stored updates', () => {
    const h = harness();
    h.driver.togglePlay();
    for (const [wait, ts] of [[0, 0], [16, 16], [134, 150], [50, 200]]) {
      h.advance(wait);
      h.animate(ts);
    }
    h.driver.togglePlay();
    expect(h.driver.playbackClock()).toBeCloseTo(0.2);
    expect(h.state().playbackClock).toBeCloseTo(0.2);
    // the next play goes on from there
    h.driver.togglePlay();
    h.advance(100);
    h.animate(300);
    h.advance(100);
    h.animate(400);
    expect(h.driver.playbackClock()).toBeGreaterThan(0.2);
  });

  it('holds draws while an export runs and draws once when it ends', () => {
    const h = harness();
    h.gate.busy = true;
    h.advance(500);
    h.driver.seek(3);
    h.driver.requestDraw();
    expect(h.drawFrame).not.toHaveBeenCalled();
    h.gate.busy = false;
    h.gate.subs.forEach((cb) => cb(false));
    expect(h.drawFrame).toHaveBeenCalledTimes(1);
  });

  it('jumpToEdge goes to the previous edge or 0, and does nothing forward past the last', () => {
    const h = harness({ clips: [clip({ start: 1, duration: 2 })] });
    h.driver.seek(0.5);
    h.driver.jumpToEdge(-1);
    expect(h.state().currentTime).toBe(0);
    h.driver.jumpToEdge(1);
    expect(h.state().currentTime).toBe(1);
    h.driver.jumpToEdge(1);
    h.driver.jumpToEdge(1);
    expect(h.state().currentTime).toBe(3);
  });
});
