// Opening a project: its configuration, then its newest snapshot that reads, then the library.
// Each step waits for the host; an open started meanwhile owns the state from then on, so a
// slow open that is overtaken stops where it is. A damaged file is never written or removed:
// a damaged newest snapshot opens the newest older one that reads, and a damaged configuration
// opens nothing.
import type { Asset, Clip, EditorState, ProjectSettings, Track } from '../types';
import type { Patch } from '../editing';
import type { HostInvoke } from '../../host';
import type { NotifyKind } from '../types';
import { historyLabel, isSnapshotName } from '../snapshots';

export const UNNAMED_PROJECT = 'Unnamed Project';
export const FRESH_START_LOG = 'No previous project file found, starting fresh.';
export const NO_PROJECT_FILE = 'No project file found';
export const CONFIG_FILE = 'projectConfig.json';

/** The toast of a configuration that cannot be read: the project is not opened. */
export function damagedConfigMessage(projectPath: string, error: string): string {
  return `The project's configuration ${projectPath}/${CONFIG_FILE} cannot be read (${error}): the project was not opened`;
}

/** The toast of a damaged newest snapshot when an older one was opened in its place. */
export function olderVersionMessage(damaged: string, opened: string): string {
  return `The newest version (${damaged}) is damaged: opened the version of ${historyLabel(opened)} (${opened})`;
}

export interface OpeningDeps {
  invoke: HostInvoke;
  notify(message: string, kind: NotifyKind): void;
  console: { log(...args: unknown[]): void; error(...args: unknown[]): void };
  /** Applies a change of the open (not an edit, not an undo step). */
  apply(patch: Patch): void;
  /** The lists just applied are the project's newest snapshot as it reads. */
  openedNewest?(): void;
  /** Runs before anything of the new project is read (a pending save of the old one goes). */
  beforeOpen(): void;
  /** Registers the local fonts again. */
  loadFonts(): Promise<void>;
  /** Rebuilds the library from the project's media folder. */
  loadAssets(): Promise<void>;
}

export interface Opening {
  /** Opens a project folder; resolves when its library list is read (or the open stopped). */
  open(path: string): Promise<void>;
}

type Data = Record<string, unknown>;

/** A snapshot's text as data: null for a text that does not read as a snapshot. */
function readSnapshot(text: unknown): Data | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(String(text));
  } catch {
    return null;
  }
  // A text of null counts as an empty project.
  if (parsed === null) return {};
  return typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Data) : null;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createOpening(deps: OpeningDeps): Opening {
  let generation = 0;

  /** The newest older snapshot that reads, below the damaged newest one; null when none does. */
  async function olderSnapshot(path: string, mine: number): Promise<{ name: string; newest: string; data: Data } | null | 'stale'> {
    let names: string[];
    try {
      const listed = await deps.invoke('list_project_files', { projectPath: path });
      if (mine !== generation) return 'stale';
      names = (Array.isArray(listed) ? listed : []).filter((n): n is string => typeof n === 'string' && isSnapshotName(n));
    } catch (e) {
      if (mine !== generation) return 'stale';
      deps.console.error('Could not list the project versions:', e);
      return null;
    }
    const newest = names[names.length - 1];
    for (let i = names.length - 2; i >= 0; i--) {
      try {
        const text = await deps.invoke('read_specific_file', { projectPath: path, fileName: names[i] });
        if (mine !== generation) return 'stale';
        const data = readSnapshot(text);
        if (data) return { name: names[i], newest, data };
      } catch {
        if (mine !== generation) return 'stale';
      }
    }
    return null;
  }

  async function open(path: string) {
    const mine = ++generation;
    deps.beforeOpen();
    // A selection left from another project must not name this one's clips or files.
    deps.apply({
      currentProjectPath: path,
      clips: [],
      assets: [],
      tracks: [],
      projectLoaded: false,
      autosaveBlocked: false,
      selectedClipIds: [],
      selectedAssets: [],
    });
    let config: ProjectSettings;
    try {
      const read = await deps.invoke('load_project_config', { path });
      if (mine !== generation) return;
      if (!read || typeof read !== 'object') throw new Error('invalid configuration');
      config = read;
    } catch (e) {
      if (mine !== generation) return;
      // Nothing is opened: an empty editor would autosave over the project's snapshots.
      deps.console.error('Error reading project configuration:', e);
      deps.notify(damagedConfigMessage(path, errorText(e)), 'error');
      deps.apply({ editorShown: false });
      return;
    }
    let data: Data | null = null;
    let failure: unknown = null;
    try {
      const text = await deps.invoke('load_latest_project', { projectPath: path });
      if (mine !== generation) return;
      data = readSnapshot(text);
      if (!data) failure = new Error('the file does not read as a project');
    } catch (e) {
      if (mine !== generation) return;
      if (errorText(e) === NO_PROJECT_FILE) data = {};
      else failure = e;
    }
    let blocked = false;
    const newest = data !== null && Object.keys(data).length > 0;
    if (!data) {
      const older = await olderSnapshot(path, mine);
      if (older === 'stale') return;
      if (older) {
        data = older.data;
        deps.notify(olderVersionMessage(older.newest, older.name), 'error');
      } else {
        // No version reads: an empty timeline, which is not saved until the person edits it.
        blocked = true;
        data = {};
        deps.notify('Error reading project snapshot: ' + errorText(failure), 'error');
      }
    }
    if (Object.keys(data).length === 0) deps.console.log(FRESH_START_LOG);
    const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
    deps.apply({
      projectConfig: config,
      projectName: config.name ? config.name : UNNAMED_PROJECT,
      clips: list<Clip>(data.clips),
      assets: list<Asset>(data.assets),
      tracks: list<Track>(data.tracks),
      projectLoaded: true,
      editorShown: true,
      past: [],
      future: [],
      historyRestoring: false,
      autosaveBlocked: blocked,
    } satisfies Partial<EditorState>);
    if (newest) deps.openedNewest?.();
    try {
      await deps.loadFonts();
    } catch (e) {
      deps.console.error(e);
    }
    if (mine !== generation) return;
    await deps.loadAssets();
  }

  return { open };
}
