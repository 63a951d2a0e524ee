// The undo history: the entries an edit records itself, the automatic entry after a quiet
// time, and the updates the engine makes on its own (library measurements), which are never an
// undo step. One action of a person gives one entry, whatever the engine does meanwhile.
import type { Asset, Clip, EditorState, HistorySnapshot, Track } from '../types';
import type { SnapshotParts } from '../types';
import { sameSnapshot, snapshotParts, snapshotPartsText, snapshotText } from '../types';
import type { Patch } from '../editing';
import { HISTORY_CAP } from '../editing';

export const SNAPSHOT_QUIET_MS = 500;
export const NO_VALID_HISTORY_WARNING = 'Nenhum estado válido encontrado no histórico.';

/**
 * Who made a change: a person (an edit), the engine on its own (measurements, the library
 * rebuild), an undo or redo, the opening of a project, or the recorder itself.
 */
export type ChangeCause = 'person' | 'system' | 'restore' | 'open' | 'history';

export interface HistoryRecorderDeps {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** Applies a change the recorder makes when its quiet time ends (cause "history"). */
  commit(change: (s: EditorState) => Patch | null): void;
}

export interface HistoryRecorder {
  /**
   * Brings the history members of `next` up to date with a change from `prev`; the store calls
   * it for every change before anyone sees it.
   */
  record(prev: EditorState, next: EditorState, cause: ChangeCause): EditorState;
  /** Records the waiting automatic entry now (before an undo or redo). */
  flush(): void;
  /** True while an automatic entry waits for the quiet time. */
  readonly pending: boolean;
  /** Forgets the waiting entry. */
  dispose(): void;
}

/** The state an entry would restore, with its texts for comparisons. */
interface Base {
  parts: SnapshotParts;
  text: string;
  clips: Clip[];
  assets: Asset[];
  tracks: Track[];
}

function baseOf(clips: Clip[], assets: Asset[], tracks: Track[]): Base {
  const parts = snapshotParts(clips, assets, tracks);
  return { parts, text: snapshotPartsText(parts), clips, assets, tracks };
}

function baseFromText(text: string): Base {
  try {
    const parsed = JSON.parse(text) as Partial<HistorySnapshot> | null;
    const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
    return baseOf(list<Clip>(parsed?.clips), list<Asset>(parsed?.assets), list<Track>(parsed?.tracks));
  } catch {
    return baseOf([], [], []);
  }
}

const entryOf = (b: Base): HistorySnapshot => ({ clips: b.clips, assets: b.assets, tracks: b.tracks });

function capped(past: HistorySnapshot[]): HistorySnapshot[] {
  return past.length > HISTORY_CAP ? past.slice(past.length - HISTORY_CAP) : past;
}

/** The asset records a system change replaced, by name (additions and removals are not). */
function replacedAssets(prev: Asset[], next: Asset[]): Map<string, Asset> {
  const changed = new Map<string, Asset>();
  if (prev === next) return changed;
  const before = new Map(prev.map((a) => [a.name, a]));
  for (const a of next) {
    const old = before.get(a.name);
    if (old && old !== a) changed.set(a.name, a);
  }
  return changed;
}

function carryAssets<T extends { assets: Asset[] }>(entry: T, changed: Map<string, Asset>): T {
  let hit = false;
  const assets = entry.assets.map((a) => {
    const c = changed.get(a?.name);
    if (!c || c === a || c.path !== a.path) return a;
    hit = true;
    return c;
  });
  return hit ? { ...entry, assets } : entry;
}

export function createHistoryRecorder(deps: HistoryRecorderDeps, initial: EditorState): HistoryRecorder {
  // The state the next automatic entry restores: the state before the current burst of edits.
  let base: Base = baseFromText(initial.lastSnapshotText);
  if (base.text === snapshotText(initial.clips, initial.assets, initial.tracks)) base = baseOf(initial.clips, initial.assets, initial.tracks);
  let timer: unknown = null;

  function cancel() {
    if (timer !== null) deps.clearTimeout(timer);
    timer = null;
  }

  // The burst has ended: its start becomes an entry, and the state now is the new base.
  function fire() {
    timer = null;
    const entry = entryOf(base);
    deps.commit((s) => {
      base = baseOf(s.clips, s.assets, s.tracks);
      return { past: capped([...s.past, entry]), future: [], lastSnapshotText: base.text };
    });
  }

  function restart() {
    cancel();
    timer = deps.setTimeout(fire, SNAPSHOT_QUIET_MS);
  }

  function record(prev: EditorState, next: EditorState, cause: ChangeCause): EditorState {
    if (cause === 'history') return next;
    const listsChanged = next.clips !== prev.clips || next.assets !== prev.assets || next.tracks !== prev.tracks;
    if (cause === 'restore' || cause === 'open' || next.historyRestoring) {
      cancel();
      base = baseOf(next.clips, next.assets, next.tracks);
      return { ...next, lastSnapshotText: base.text, historyRestoring: false };
    }
    if (cause === 'system') {
      if (next.clips === prev.clips && next.assets === prev.assets) return next;
      // Measurements are not edits: the entries and the base take them as well, so no undo
      // blanks them again.
      const changed = replacedAssets(prev.assets, next.assets);
      let out = next;
      if (changed.size > 0) {
        const past = next.past.map((e) => carryAssets(e, changed));
        const future = next.future.map((e) => carryAssets(e, changed));
        if (past.some((e, i) => e !== next.past[i]) || future.some((e, i) => e !== next.future[i])) out = { ...out, past, future };
      }
      if (timer !== null) {
        const carried = carryAssets(base, changed);
        if (carried !== base) base = baseOf(carried.clips, carried.assets, carried.tracks);
        return out;
      }
      base = baseOf(next.clips, next.assets, next.tracks);
      return { ...out, lastSnapshotText: base.text };
    }
    // A person's edit that recorded its own entry (the state before it).
    if (next.past !== prev.past && next.past.length > 0) {
      let entry = next.past[next.past.length - 1];
      const before = entry.clips === prev.clips && entry.assets === prev.assets;
      if (before && !listsChanged) return { ...next, past: prev.past, future: prev.future }; // nothing was done
      if (before && entry.tracks === undefined) entry = { ...entry, tracks: prev.tracks };
      let past = prev.past;
      if (timer !== null) {
        // The edits before this one in the quiet time are an action of their own.
        cancel();
        past = [...past, entryOf(base)];
      }
      base = baseOf(next.clips, next.assets, next.tracks);
      return { ...next, past: capped([...past, entry]), future: [], lastSnapshotText: base.text };
    }
    if (next.clips === prev.clips && next.assets === prev.assets) return next;
    const now = snapshotParts(next.clips, next.assets, next.tracks);
    if (sameSnapshot(now, base.parts)) {
      // Back where the burst began: nothing to record.
      cancel();
      return next;
    }
    restart();
    return next;
  }

  return {
    record,
    flush() {
      if (timer === null) return;
      cancel();
      fire();
    },
    get pending() {
      return timer !== null;
    },
    dispose: cancel,
  };
}

/**
 * Restores the newest entry that has tracks; track-less entries above it are dropped. Null when
 * there is nothing to restore.
 */
export function undoPatch(s: EditorState, warn: (m: string) => void): Patch | null {
  if (s.past.length === 0) return null;
  let i = s.past.length - 1;
  while (i >= 0 && s.past[i].tracks === undefined) i--;
  if (i < 0) {
    warn(NO_VALID_HISTORY_WARNING);
    return null;
  }
  const entry = s.past[i] as Required<HistorySnapshot>;
  return {
    future: [...s.future, { clips: s.clips, assets: s.assets, tracks: s.tracks }],
    clips: entry.clips,
    assets: entry.assets,
    tracks: entry.tracks,
    past: s.past.slice(0, i),
    historyRestoring: false,
  };
}

/** Takes the newest redo entry back; the current state goes to the undo list (uncapped). */
export function redoPatch(s: EditorState): Patch | null {
  if (s.future.length === 0) return null;
  const entry = s.future[s.future.length - 1];
  const tracks = entry.tracks ?? s.tracks;
  return {
    future: s.future.slice(0, -1),
    past: [...s.past, { clips: s.clips, assets: s.assets, tracks: s.tracks }],
    clips: entry.clips,
    assets: entry.assets,
    tracks,
    historyRestoring: false,
  };
}
