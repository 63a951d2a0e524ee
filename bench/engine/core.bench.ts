// Engine core: lane evaluation, normalisation, the automatic snapshot's serialise-and-compare.
// Each figure is printed next to the bare operation it builds on, measured in the same run
// (a plain lerp over the same list, a bare Set pass over the ids, a bare JSON.stringify of the
// whole state, which is what a snapshot without the per-record text cache would cost).
import { afterAll, bench, describe } from 'vitest';
import type { Clip, Keyframe, Track } from '../../ui/src/engine/types';
import { snapshotText } from '../../ui/src/engine/types';
import { getInterpolatedValueWithFades } from '../../ui/src/engine/keyframes';
import { normaliseClips, pruneEmptyTracks } from '../../ui/src/engine/model';
import { inverseSpeedIntegral } from '../../ui/src/engine/timeMath';
import { createEditorStore } from '../../ui/src/engine/store';

const kfs = (n: number, lane: string): Keyframe[] =>
  Array.from({ length: n }, (_, i) => ({
    id: `${lane}-${i}`,
    time: i * 0.5,
    value: lane === 'position' ? { x: i * 3, y: -i } : 0.2 + (i % 5) * 0.15,
    originalTime: i * 0.5,
  }));

function makeClips(n: number): Clip[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `00000000-0000-4000-8000-${i.toString(16).padStart(12, '0')}`,
    name: `clip${i % 40}.mp4`,
    start: (i % 100) * 6,
    duration: 5,
    originalduration: 5,
    beginmoment: 0,
    color: 'bg-blue-600',
    trackId: Math.floor(i / 100),
    maxduration: 30,
    dimensions: { x: 1920, y: 1080 },
    scale: 1,
    type: 'video',
    font: null,
    font_size: null,
    font_shine: null,
    font_color: '#ffffff',
    fadein: 0.5,
    fadeout: 0.5,
    keyframes: { opacity: kfs(4, 'opacity'), position: kfs(4, 'position'), zoom: kfs(2, 'zoom') },
    effects: [{ id: 'e' + i, name: 'blur', category: 'video', instanceId: 'i' + i, intensity: 30 }],
  }));
}

const clip20: Clip = { ...makeClips(1)[0], duration: 10, keyframes: { opacity: kfs(20, 'opacity') } };
const clips2000 = makeClips(2000);
const tracks: Track[] = Array.from({ length: 20 }, (_, id) => ({ id, type: 'video' }));
const speed20 = Array.from({ length: 20 }, (_, i) => ({ time: i * 0.5, value: 0.5 + (i % 4) }));

function perCall(f: () => void, iterations: number): number {
  for (let i = 0; i < Math.min(iterations, 1000); i++) f();
  const t0 = performance.now();
  for (let i = 0; i < iterations; i++) f();
  return (performance.now() - t0) / iterations;
}

// Bare references: the same work without the engine's rules.
let sink = 0;
const bareLerp = () => {
  const list = clip20.keyframes!.opacity!;
  const local = 7.3;
  for (let i = 0; i + 1 < list.length; i++) {
    if (list[i].time <= local && local <= list[i + 1].time) {
      sink += (list[i].value as number) + 0.5 * ((list[i + 1].value as number) - (list[i].value as number));
      break;
    }
  }
};
const evaluate = () => {
  sink += getInterpolatedValueWithFades(clip20.start + 7.3, clip20, 'opacity') as number;
};
const bareSet = () => {
  const s = new Set<string>();
  for (const c of clips2000) s.add(c.id);
  sink += s.size;
};
const normalise = () => {
  const c = normaliseClips(clips2000);
  sink += pruneEmptyTracks(tracks, c).length;
};
const bareStringify = () => {
  sink += JSON.stringify({ clips: clips2000, assets: [], tracks }).length;
};
// The real store with its timers held: one interface edit of one clip per call runs the
// normalisation, the pruning, the snapshot compare against the base and the timer restarts.
const store = createEditorStore(
  {
    setTimeout: () => 0,
    clearTimeout: () => {},
    invoke: async () => null,
    showNotify: () => {},
    console: { log() {}, warn() {}, error() {} },
  },
  { clips: clips2000, tracks, editorShown: true, projectLoaded: true, currentProjectPath: '/bench' },
);
store.update({ lastSnapshotText: snapshotText(clips2000, [], tracks) });
let flip = 0;
const snapshotChange = () => {
  const i = flip++ % 2000;
  store.update((s) => {
    const clips = s.clips.slice();
    clips[i] = { ...clips[i], fadein: flip % 2 ? 0.25 : 0.5 };
    return { clips };
  });
};
const inverse = () => {
  sink += inverseSpeedIntegral(6.2, speed20);
};

describe('engine core', () => {
  bench('getInterpolatedValueWithFades, 20 keyframes', evaluate);
  bench('normaliseClips + pruneEmptyTracks, 2000 clips', normalise);
  bench('automatic snapshot, 2000 clips with keyframes, per change', snapshotChange);
  bench('inverseSpeedIntegral, 20 keyframes', inverse);
});

afterAll(() => {
  const us = (f: () => void, n: number) => perCall(f, n) * 1000;
  const rows: [string, number, string, number | null, number][] = [
    ['getInterpolatedValueWithFades (20 kf)', us(evaluate, 200_000), 'µs', us(bareLerp, 200_000), 2],
    ['normaliseClips + prune (2000 clips)', perCall(normalise, 300), 'ms', perCall(bareSet, 300), 2],
    ['store change + automatic snapshot (2000 clips)', perCall(snapshotChange, 300), 'ms', perCall(bareStringify, 30), 15],
    ['inverseSpeedIntegral (20 kf)', us(inverse, 20_000), 'µs', null, 50],
  ];
  for (const [name, t, unit, bare, target] of rows) {
    const vsBare = bare ? `, bare ${bare.toFixed(3)} ${unit} (${(t / bare).toFixed(2)}× bare)` : '';
    console.log(`[bench] ${name}: ${t.toFixed(3)} ${unit}${vsBare}; target ≤ ${target} ${unit}: ${t <= target ? 'met' : 'MISSED'}`);
  }
  if (sink === 42) console.log('');
});
