// Undo and redo over HistorySnapshot entries.
import type { EditorState, HistorySnapshot } from './types';
import { snapshotText } from './types';
import type { Patch } from './editing';

export const NO_VALID_HISTORY_WARNING = 'Nenhum estado válido encontrado no histórico.';

/**
 * Restores the newest entry that has tracks; track-less entries above it (left by splits) are
 * dropped. The base of the automatic snapshot moves to the restored state, so the restore is
 * not recorded and the next edit is. Null when there is nothing to restore.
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
    lastSnapshotText: snapshotText(entry.clips, entry.assets, entry.tracks),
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
    lastSnapshotText: snapshotText(entry.clips, entry.assets, tracks),
    historyRestoring: false,
  };
}
