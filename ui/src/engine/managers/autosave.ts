// Autosave: a new snapshot of the open project half a second after the last change. Library
// loads under way measure their files one by one, with stand-in durations and no thumbnails
// until then, so a save that falls due meanwhile is held until they have settled.
import type { EditorState, ProjectData } from '../types';

export const AUTOSAVE_QUIET_MS = 500;

export interface AutosaveDeps {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  now(): number;
  /** Writes a snapshot; a rejection is logged, never retried. */
  write(projectPath: string, data: string, timestamp: number): Promise<unknown>;
  logError(message: string, error: unknown): void;
  /** The state as it is now (a held save goes as it is once the loads have settled). */
  current(): EditorState;
}

export interface Autosave {
  /** A change of what is saved: the save falls due after the quiet time. */
  changed(s: EditorState, byPerson: boolean): void;
  /** Sends a pending save now (leaving the editor, another project, the window closing). */
  flush(): void;
  /** A library load or import has started; `endLoad` when all its files are measured. */
  beginLoad(): void;
  endLoad(): void;
  /** True while a save waits for its quiet time or for the loads. */
  readonly pending: boolean;
  /** The state just read from the project's newest snapshot (null: none): a save of the same lists is skipped. */
  opened(s: EditorState | null): void;
  /** Forgets the pending save. */
  dispose(): void;
}

/** The text a save sends for a state. */
export function projectDataText(s: EditorState, now: number): string {
  const data: ProjectData = { projectName: s.projectName, assets: s.assets, clips: s.clips, tracks: s.tracks, lastModified: now };
  return JSON.stringify(data);
}

export function createAutosave(deps: AutosaveDeps): Autosave {
  let timer: unknown = null;
  let due: EditorState | null = null;
  let loads = 0;
  let held = false;
  let personUnsaved = false;
  let opened: { state: EditorState; assets: string } | null = null;

  // Re-reading the library after an open replaces the asset list with equal entries; writing
  // the whole project again for that would only repeat the snapshot it was opened from.
  function unchangedSinceOpen(s: EditorState): boolean {
    if (!opened) return false;
    const o = opened.state;
    if (s.currentProjectPath !== o.currentProjectPath || s.clips !== o.clips || s.tracks !== o.tracks || s.projectName !== o.projectName) return false;
    return s.assets === o.assets || JSON.stringify(s.assets) === opened.assets;
  }

  function send(s: EditorState) {
    if (!s.projectLoaded || !s.currentProjectPath || s.autosaveBlocked) return;
    if (unchangedSinceOpen(s)) return;
    opened = null;
    personUnsaved = false;
    const text = projectDataText(s, deps.now());
    void deps.write(s.currentProjectPath, text, Math.floor(deps.now())).catch((e) => deps.logError('Auto-save failed:', e));
  }

  function schedule(s: EditorState) {
    if (timer !== null) deps.clearTimeout(timer);
    due = s;
    timer = deps.setTimeout(() => {
      timer = null;
      if (loads > 0) {
        held = true;
        return;
      }
      const s = due;
      due = null;
      if (s) send(s);
    }, AUTOSAVE_QUIET_MS);
  }

  return {
    changed(s, byPerson) {
      if (byPerson) personUnsaved = true;
      schedule(s);
    },
    flush() {
      if (timer === null && !held) return;
      if (timer !== null) deps.clearTimeout(timer);
      timer = null;
      held = false;
      const s = due;
      due = null;
      // While a load is under way only the person's own edits are worth it: the library is
      // read again on the next open.
      if (s && (loads === 0 || personUnsaved)) send(s);
    },
    beginLoad() {
      loads++;
    },
    endLoad() {
      loads = Math.max(0, loads - 1);
      if (loads > 0 || !held) return;
      held = false;
      if (timer === null) schedule(deps.current());
    },
    get pending() {
      return timer !== null || held;
    },
    opened(s) {
      opened = s ? { state: s, assets: JSON.stringify(s.assets) } : null;
    },
    dispose() {
      opened = null;
      if (timer !== null) deps.clearTimeout(timer);
      timer = null;
      due = null;
      held = false;
    },
  };
}
