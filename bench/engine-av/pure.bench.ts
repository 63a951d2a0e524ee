// The pure parts of picture and sound in node: the WAV writer, Base64, the gain curve, the live
// sound's per-draw sync and the scene-graph work of composing a frame. Each figure is shown with
// the bare operation it builds on, measured in the same run (a plain Int16Array fill, node's own
// Base64, a bare Math.pow loop, a bare TypedArray copy).
import { bench, describe } from 'vitest';
import { Scene } from 'three';
import { encodeWav, bytesToBase64 } from '../../ui/src/engine/audio/wav';
import { volumeCurve } from '../../ui/src/engine/audio/mix';
import { createLiveAudio, type AudioToolkit, type LivePlayer } from '../../ui/src/engine/audio/live';
import { getInterpolatedValueWithFades } from '../../ui/src/engine/keyframes';
import { composeFrame } from '../../ui/src/engine/render/compose';
import { flipRows } from '../../ui/src/engine/export/pixels';
import type { Clip } from '../../ui/src/engine/types';
import type { FrameContext } from '../../ui/src/engine/render/context';
import { frameContext, viewRefs } from '../../ui/src/engine/test-support/render';

const RATE = 44100;
const tenMinutes = RATE * 600;
const left = new Float32Array(tenMinutes).map((_, i) => Math.sin(i / 10) * 0.5);
const right = new Float32Array(tenMinutes).map((_, i) => Math.cos(i / 10) * 0.5);
const pcm = { numberOfChannels: 2, length: tenMinutes, sampleRate: RATE, getChannelData: (c: number) => (c ? right : left) };
const wav = encodeWav(pcm);

const clip = (over: Partial<Clip>): Clip => ({
  id: 'c', name: 'a.mp4', start: 0, duration: 3600, originalduration: 3600, beginmoment: 0, color: 'x', trackId: 0,
  maxduration: 3600, dimensions: null, scale: 1, fadeinAudio: 2, fadeoutAudio: 2,
  keyframes: { volume: Array.from({ length: 20 }, (_, i) => ({ id: 'v' + i, time: i * 180, value: (i % 5) - 2 })) },
  ...over,
});
const hour = clip({});

describe('sound mix pieces', () => {
  bench('encodeWav, 10 min stereo', () => void encodeWav(pcm), { iterations: 5 });
  bench('bare: Int16Array fill of the same samples', () => {
    const out = new Int16Array(tenMinutes * 2);
    for (let i = 0; i < tenMinutes; i++) {
      out[2 * i] = (left[i] * 32767) | 0;
      out[2 * i + 1] = (right[i] * 32767) | 0;
    }
  }, { iterations: 5 });
  bench('bytesToBase64 of the 10-min WAV (106 MB)', () => void bytesToBase64(wav), { iterations: 3 });
  bench('bare: Buffer base64 of the same bytes', () => void Buffer.from(wav.buffer).toString('base64'), { iterations: 3 });
  bench('volumeCurve, 1 h clip (360,001 gains)', () => void volumeCurve(hour, getInterpolatedValueWithFades, 3600), { iterations: 5 });
  bench('bare: 360,001 × Math.pow', () => {
    const out = new Float32Array(360001);
    for (let k = 0; k < out.length; k++) out[k] = Math.pow(10, (k % 7) / 20);
  }, { iterations: 5 });
});

class Player implements LivePlayer {
  loaded = true;
  state: 'started' | 'stopped' = 'stopped';
  bufferDuration = 600;
  playbackRate = 1;
  volume = 0;
  start() {
    this.state = 'started';
  }
  stop() {
    this.state = 'stopped';
  }
}
let audioClock = 0;
const toolkit: AudioToolkit = {
  running: () => true,
  resume: () => {},
  now: () => audioClock + 0.1,
  currentTime: () => audioClock,
  createChain: () => ({ player: new Player(), wire() {}, dispose() {} }),
};
const live = createLiveAudio(toolkit, (p) => p);
const eight = Array.from({ length: 8 }, (_, i) => clip({ id: 'a' + i, duration: 600, name: `s${i}.wav` }));

const W = 1920;
const H = 1080;
const scene = new Scene();
const groups = new Map();
const images = Array.from({ length: 8 }, () => ({ width: W, height: H }));
const layerClips = Array.from({ length: 8 }, (_, i) => clip({ id: 'L' + i, name: `p${i}.jpg`, keyframes: { zoom: [{ id: 'z', time: 0, value: 1 - i * 0.05 }] } }));
const ctx: FrameContext = frameContext(
  { time: 1, projectConfig: { width: W, height: H }, ...viewRefs({ scene, groups }), rendererRef: { current: { render() {} } }, invoke: (async () => null) as never, topAudios: [] },
  layerClips,
);
const frames = layerClips.map((c, i) => ({ id: c.id, img: images[i], clip: c }));
const composeDeps = {
  makeCanvas: () => ({ width: 0, height: 0, getContext: () => null }), fontGeneration: () => 0,
  random: Math.random, invoke: ctx.invoke, decodeImage: async () => images[0], log: console,
};
const px = new Uint8Array(W * H * 4);
const flipped = new Uint8Array(W * H * 4);

describe('per-draw work', () => {
  bench('syncLiveAudio, 8 loaded chains', () => {
    audioClock += 0.1;
    live.syncLiveAudio(eight, audioClock, true, '/p', getInterpolatedValueWithFades);
  });
  bench('composeFrame scene graph, 8 unchanged picture layers', () => composeFrame(frames, ctx, composeDeps));
  bench('flipRows 1080p into a reused buffer', () => void flipRows(px, W, H, flipped), { iterations: 50 });
  bench('bare: one TypedArray copy of 1080p', () => void flipped.set(px), { iterations: 50 });
});
