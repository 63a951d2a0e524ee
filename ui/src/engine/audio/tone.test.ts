import { afterEach, describe, expect, it, vi } from 'vitest';
import { lameInfoFrame } from '../test-support/mp3';

// Tone.js needs a real audio context: a stand-in records what the chain asks of it.
const tone = vi.hoisted(() => {
  const players: FakePlayer[] = [];
  class Node {
    connect() {
      return this;
    }
    disconnect() {}
    toDestination() {
      return this;
    }
    chain() {}
    dispose() {}
  }
  class FakePlayer extends Node {
    state: 'started' | 'stopped' = 'stopped';
    playbackRate = 1;
    volume = { value: 0 };
    buffer: { duration: number } | null = null;
    starts: [number, number][] = [];
    constructor() {
      super();
      players.push(this);
    }
    get loaded() {
      return this.buffer !== null;
    }
    start(time: number, offset: number) {
      this.state = 'started';
      this.starts.push([time, offset]);
    }
    stop() {
      this.state = 'stopped';
    }
  }
  class ToneAudioBuffer {
    constructor(readonly buffer: AudioBuffer) {}
    get duration() {
      return this.buffer.duration;
    }
  }
  const context = { decoded: 0, decodeAudioData: async (_b: ArrayBuffer) => ({ duration: context.decoded }) as AudioBuffer };
  return { players, Player: FakePlayer, ToneAudioBuffer, PitchShift: Node, Filter: Node, context };
});
vi.mock('tone', () => ({
  Player: tone.Player,
  ToneAudioBuffer: tone.ToneAudioBuffer,
  PitchShift: tone.PitchShift,
  Filter: tone.Filter,
  getContext: () => tone.context,
  getDestination: () => ({}),
  now: () => 0,
}));

const { toneToolkit } = await import('./tone');

afterEach(() => {
  vi.unstubAllGlobals();
  tone.players.length = 0;
});

// The stand-ins answer in microtasks only: one task later, every load has settled.
const settled = () => new Promise((r) => setTimeout(r, 0));

describe('the live chain on Tone.js', () => {
  // 0.5 s of sound in 22 frames at 48 kHz, after 1,105 samples of priming
  const mp3 = lameInfoFrame({ rate: 48000, frames: 22, delay: 576, padding: 768 });

  it.each([
    ['leaves the priming in', (22 * 1152) / 48000, 1105 / 48000],
    ['cuts it', 0.5, 0],
  ])('counts source times from the sound\u2019s first sample when the decoder %s', async (_, decoded, lead) => {
    tone.context.decoded = decoded;
    vi.stubGlobal('fetch', async () => ({ ok: true, status: 200, arrayBuffer: async () => mp3.slice().buffer }));
    const chain = toneToolkit().createChain('http://media/a.mp3');
    expect(chain.player.loaded).toBe(false);
    await settled();
    expect(chain.player.loaded).toBe(true);
    expect(chain.player.bufferDuration).toBeCloseTo(0.5, 9);
    chain.player.start(3, 0.25);
    const [[time, offset]] = tone.players[0].starts;
    expect(time).toBe(3);
    expect(offset).toBeCloseTo(0.25 + lead, 9);
  });

  it('a sound that cannot be fetched, or arrives after the chain went, leaves the player unloaded', async () => {
    vi.stubGlobal('fetch', async () => ({ ok: false, status: 404, arrayBuffer: async () => new ArrayBuffer(0) }));
    const missing = toneToolkit().createChain('http://media/gone.mp3');
    let answer!: () => void;
    vi.stubGlobal('fetch', () => new Promise((r) => (answer = () => r({ ok: true, status: 200, arrayBuffer: async () => mp3.slice().buffer }))));
    const late = toneToolkit().createChain('http://media/a.mp3');
    late.dispose();
    answer();
    await settled();
    expect(missing.player.loaded).toBe(false);
    expect(late.player.loaded).toBe(false);
    expect(tone.players.every((p) => p.buffer === null)).toBe(true);
  });
});
