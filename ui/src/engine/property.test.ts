// Random sequences of edits with undo and redo; the model's invariants hold after every step.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Asset, EditorState } from './types';
import { createEditorStore } from './store';
import type { EditorStore } from './store';
import { OVERLAP_TOLERANCE } from './editing';
import { fakeDeps, seeded } from './test-support/fakeDeps';

const assets: Asset[] = [
  { name: 'v.mp4', path: '/p/videos/v.mp4', duration: 12, type: 'video', thumbnailUrl: '' },
  { name: 'w.mov', path: '/p/videos/w.mov', duration: 3, type: 'video', thumbnailUrl: '' },
  { name: 's.mp3', path: '/p/videos/s.mp3', duration: 6, type: 'audio', thumbnailUrl: '' },
  { name: 'p.png', path: '/p/videos/p.png', duration: 10, type: 'image', thumbnailUrl: '' },
];

function checkInvariants(s: EditorState, where: string) {
  const ids = new Set<string>();
  for (const c of s.clips) {
    expect(ids.has(c.id), `${where}: duplicate clip id ${c.id}`).toBe(false);
    ids.add(c.id);
    expect(c.start, `${where}: start`).toBeGreaterThanOrEqual(0);
    expect(c.duration, `${where}: duration`).toBeGreaterThan(0);
  }
  const byTrack = new Map<number, typeof s.clips>();
  for (const c of s.clips) byTrack.set(c.trackId, [...(byTrack.get(c.trackId) ?? []), c]);
  for (const [track, list] of byTrack) {
    const sorted = [...list].sort((a, b) => a.start - b.start);
    for (let i = 1; i < sorted.length; i++) {
      const prevEnd = sorted[i - 1].start + sorted[i - 1].duration;
      expect(sorted[i].start, `${where}: overlap on track ${track}`).toBeGreaterThanOrEqual(prevEnd - OVERLAP_TOLERANCE - 1e-9);
    }
  }
  const trackIds = s.tracks.map((t) => t.id);
  expect(new Set(trackIds).size, `${where}: track ids unique`).toBe(trackIds.length);
  for (const id of trackIds) expect(Number.isInteger(id) && id >= 0, `${where}: track id ${id}`).toBe(true);
  for (const id of byTrack.keys()) expect(trackIds, `${where}: clip on a missing track ${id}`).toContain(id);
  for (const id of trackIds) expect(byTrack.has(id), `${where}: empty track ${id} kept`).toBe(true);
  expect(s.past.length).toBeLessThanOrEqual(100);
}

const timeline = (s: EditorState) => JSON.stringify({ clips: s.clips, assets: s.assets, tracks: s.tracks });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function step(store: EditorStore, r: () => number) {
  const s = store.getState();
  const pick = <T>(list: readonly T[]): T | undefined => (list.length ? list[Math.floor(r() * list.length)] : undefined);
  const clip = pick(s.clips);
  const track = pick(s.tracks);
  const t = Math.round(r() * 400) / 20;
  const op = Math.floor(r() * 17);
  switch (op) {
    case 0:
    case 1:
      if (track) await store.addClipToTrack(pick(assets)!.name, false, track.id, t);
      else await store.addClipOnNewTrack(pick(assets)!.name, t);
      return 'add';
    case 2:
      await store.addClipOnNewTrack(r() < 0.3 ? 'Roboto' : pick(assets)!.name, t, undefined, r() < 0.5 ? 2 : undefined, r() < 0.3 ? 'text' : undefined);
      return 'add new track';
    case 3: {
      if (!clip) return 'none';
      const sel = s.clips.filter(() => r() < 0.4).map((c) => c.id);
      if (!sel.includes(clip.id)) sel.push(clip.id);
      store.update({ selectedClipIds: sel });
      store.moveSelectedClips(clip.id, clip.start, Math.max(0, clip.trackId + Math.floor(r() * 5) - 2), Math.max(-3, clip.start + (r() - 0.5) * 10));
      return 'move';
    }
    case 4:
      if (clip) store.moveClipToNewTrack(clip.id, t);
      return 'to new track';
    case 5:
      if (!clip) return 'none';
      store.update({ selectedClipIds: [clip.id], playbackClock: clip.start + clip.duration * r() });
      store.splitAtPlayhead();
      return 'split';
    case 6:
      store.update({ playbackClock: t });
      store.splitAllAndSelect(r() < 0.5 ? 'left' : 'right');
      return 'split all';
    case 7:
      if (clip) store.trimClip(clip.id, (r() - 0.5) * 8, r() < 0.5 ? 'left' : 'right');
      return 'trim';
    case 8:
      store.update({ selectedClipIds: s.clips.filter(() => r() < 0.5).map((c) => c.id), playbackClock: t });
      store.copyClips();
      store.pasteClips();
      return 'paste';
    case 9:
      store.update({ selectedClipIds: s.clips.filter(() => r() < 0.2).map((c) => c.id) });
      store.deleteSelection();
      return 'delete';
    case 10:
      if (track) store.moveTrackToTop(track.id);
      return 'to top';
    case 11:
      if (track) store.moveTrackUp(track.id);
      return 'up';
    case 12:
      if (clip) {
        store.update({ selectedClipIds: [clip.id], playbackClock: clip.start + r() * clip.duration });
        store.updateKeyframes(clip.id, r() < 0.5 ? 'speed' : 'opacity', r() < 0.5 ? 0.5 + r() * 3 : r());
      }
      return 'keyframe';
    case 13:
      await vi.advanceTimersByTimeAsync(600);
      return 'wait';
    case 14:
      store.undo();
      return 'undo';
    case 15:
      store.redo();
      return 'redo';
    default:
      if (track) store.toggleTrackFlag(r() < 0.5 ? 'lock' : 'mute', track.id);
      return 'flag';
  }
}

describe('random edit sequences', () => {
  it.each(Array.from({ length: 40 }, (_, i) => i + 1))('seed %i keeps the invariants', async (seed) => {
    const d = fakeDeps({ get_duration: (a) => ({ duration: String(a.path).endsWith('w.mov') ? 3 : 8 }), delete_file: () => null }, seed);
    const store = createEditorStore(d, { currentProjectPath: '/p', projectLoaded: true, editorShown: true, assets });
    const r = seeded(seed * 7919);
    for (let i = 0; i < 60; i++) {
      const name = await step(store, r);
      const where = `seed ${seed} step ${i} (${name})`;
      checkInvariants(store.getState(), where);
      if (r() < 0.3) {
        await vi.advanceTimersByTimeAsync(600);
        const before = store.getState();
        const text = timeline(before);
        store.undo();
        checkInvariants(store.getState(), where + ' undo');
        if (store.getState().future.length > before.future.length) {
          store.redo();
          expect(timeline(store.getState()), where + ' undo+redo').toBe(text);
        }
      }
    }
    await store.idle();
    store.dispose();
  }, 30_000);
});
