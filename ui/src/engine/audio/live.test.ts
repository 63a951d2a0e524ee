import { describe, expect, it } from 'vitest';
import { getInterpolatedValueWithFades } from '../keyframes';
import { clip, speedKeyframes } from '../test-support/clips';
import { createLiveAudio, resyncThreshold, type AudioToolkit, type LiveChain, type LivePlayer } from './live';

class FakePlayer implements LivePlayer {
  loaded = true;
  state: 'started' | 'stopped' = 'stopped';
  bufferDuration = 60;
  playbackRate = 1;
  volume = 0;
  starts: [number, number][] = [];
  stops = 0;
  start(time: number, offset: number) {
    this.state = 'started';
    this.starts.push([time, offset]);
  }
  stop() {
    this.state = 'stopped';
    this.stops++;
  }
}

function harness(opts: { loaded?: boolean } = {}) {
  const clock = { now: 0 };
  const chains: { url: string; player: FakePlayer; wires: [number, boolean][]; disposed: boolean }[] = [];
  const toolkit: AudioToolkit = {
    running: () => true,
    resume: () => {},
    now: () => clock.now + 0.1,
    currentTime: () => clock.now,
    createChain(url): LiveChain {
      const player = new FakePlayer();
      player.loaded = opts.loaded ?? true;
      const entry = { url, player, wires: [] as [number, boolean][], disposed: false };
      chains.push(entry);
      return {
        player: entry.player,
        wire: (s, mic) => void entry.wires.push([s, mic]),
        dispose: () => void (entry.disposed = true),
      };
    },
  };
  const live = createLiveAudio(toolkit, (p) => 'asset:' + p);
  const sync = (clips: ReturnType<typeof clip>[], time: number, playing = true) =>
    live.syncLiveAudio(clips, time, playing, '/p', getInterpolatedValueWithFades);
  return { clock, chains, live, sync };
}

describe('syncLiveAudio', () => {
  it('creates a chain per clip on its sound URL and starts it at the source position the playhead reaches when it sounds', () => {
    const h = harness();
    const c = clip({ id: 'a', name: 'talk.mp4', start: 2, beginmoment: 3 });
    h.sync([c], 4);
    expect(h.chains[0].url).toBe('asset:/p/extracted_audios/talk.mp3');
    expect(h.chains[0].wires).toEqual([[0, false]]);
    // it sounds at "now", 0.1 s ahead of the audio clock: by then the playhead is at 4.1
    expect(h.chains[0].player.starts).toEqual([[0.1, 5.1]]);
  });

  it('skips a player that has not loaded, and wires it on the first call after loading', () => {
    const h = harness({ loaded: false });
    const c = clip({ id: 'a' });
    h.sync([c], 1);
    const chain = h.chains[0];
    expect(chain.wires).toEqual([]);
    expect(chain.player.starts).toEqual([]);
    chain.player.loaded = true;
    h.sync([c], 1.1);
    expect(chain.wires).toEqual([[0, false]]);
    expect(chain.player.starts.map(([t, o]) => [t, +o.toFixed(9)])).toEqual([[0.1, 1.2]]);
  });

  it('restarts only when the drift passes max(0.3 s, 0.2 × speed)', () => {
    const h = harness();
    const c = clip({ id: 'a' });
    h.sync([c], 0); // started at now 0.1 from 0.1
    const p = h.chains[0].player;
    h.clock.now = 1.1; // expected source = 0.1 + (1.1 − 0.1) = 1.1
    h.sync([c], 1.35); // drift 0.25: kept
    expect(p.starts.length).toBe(1);
    h.sync([c], 1.45); // drift 0.35: restarted
    expect(p.starts.length).toBe(2);
    expect(p.starts[1][0]).toBeCloseTo(1.2);
    expect(p.starts[1][1]).toBeCloseTo(1.55, 9);
    expect(resyncThreshold(4)).toBeCloseTo(0.8);
    expect(resyncThreshold(1)).toBe(0.3);
  });

  it('a player kept in step with the playhead at speed 2 sounds each source time at its place', () => {
    const h = harness();
    const c = clip({ id: 'a', start: 1, duration: 4, originalduration: 8, beginmoment: 0.5, keyframes: speedKeyframes([0, 2]) });
    h.clock.now = 10; // the audio clock at timeline second 2
    h.sync([c], 2);
    const p = h.chains[0].player;
    // it sounds at audio time 10.1, timeline 2.1: source 0.5 + 1.1 × 2
    expect(p.starts[0][0]).toBeCloseTo(10.1, 9);
    expect(p.starts[0][1]).toBeCloseTo(2.7, 9);
    // the playhead and the audio clock go on together: no drift, no restart
    for (let k = 1; k <= 20; k++) {
      h.clock.now = 10 + k * 0.1;
      h.sync([c], 2 + k * 0.1);
    }
    expect(p.starts.length).toBe(1);
  });

  it('sets the rate from the clip speed, limited to [0.1, 10]', () => {
    const h = harness();
    h.sync([clip({ id: 'fast', keyframes: speedKeyframes([0, 20]) }), clip({ id: 'slow', keyframes: speedKeyframes([0, 0.05]) })], 1);
    expect(h.chains.map((c) => c.player.playbackRate)).toEqual([10, 0.1]);
  });

  it('stops a player whose source position lies beyond its sound, and keeps it silent', () => {
    const h = harness();
    const c = clip({ id: 'a', duration: 100 });
    h.sync([c], 1);
    const p = h.chains[0].player;
    h.sync([c], 61);
    expect(p.state).toBe('stopped');
    h.sync([c], 62);
    expect(p.starts.length).toBe(1);
  });

  it('pausing stops every player and forgets the records; playing restarts from the current place', () => {
    const h = harness();
    const a = clip({ id: 'a' });
    const b = clip({ id: 'b', name: 'b.wav' });
    h.sync([a, b], 1);
    h.sync([a, b], 1.05, false);
    expect(h.chains.every((c) => c.player.state === 'stopped')).toBe(true);
    expect(h.live.chainIds()).toEqual(['a', 'b']); // nothing released while paused
    h.sync([a, b], 3);
    expect(h.chains.map((c) => c.player.starts.at(-1)![1])).toEqual([3.1, 3.1]);
  });

  it('releases the chains of clips that left the list', () => {
    const h = harness();
    const a = clip({ id: 'a' });
    const b = clip({ id: 'b' });
    h.sync([a, b], 1);
    h.sync([b], 1.1);
    expect(h.chains[0].disposed).toBe(true);
    expect(h.live.chainIds()).toEqual(['b']);
  });

  it('rewires when the effects change and sets the volume in dB with fades', () => {
    const h = harness();
    const c = clip({ id: 'a', fadeinAudio: 1 });
    h.sync([c], 0.5);
    const changed = { ...c, effects: [{ id: 'p', name: 'pitch', category: 'audio' as const, instanceId: 'p', intensity: 5 }, { id: 'm', name: 'microphone', category: 'audio' as const, instanceId: 'm', active: true }] };
    h.sync([changed], 0.6);
    expect(h.chains[0].wires).toEqual([[0, false], [5, true]]);
    expect(h.chains[0].player.volume).toBeCloseTo(20 * Math.log10(0.6));
    h.sync([changed], 0.7);
    expect(h.chains[0].wires.length).toBe(2);
  });

  it('keeps a chain by clip id: a renamed clip goes on with the sound it loaded', () => {
    const h = harness();
    h.sync([clip({ id: 'a', name: 'one.mp3' })], 1);
    h.sync([clip({ id: 'a', name: 'two.mp3' })], 1.1);
    expect(h.chains.length).toBe(1);
    expect(h.chains[0].url).toBe('asset:/p/videos/one.mp3');
  });
});
