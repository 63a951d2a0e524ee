// The editor store: holds EditorState, applies the engine's operations to it and runs the
// reactions that follow every change (normalisation, track pruning, speed re-timing of the
// selected clip, the automatic undo snapshot and autosave). Framework-free; React reads it
// through useEditorStore.
import type {
  Asset,
  Clip,
  EditorState,
  EffectCategory,
  KeyframeValue,
  MediaKind,
  ProjectSettings,
  Track,
  Vec2,
} from './types';
import { initialEditorState } from './types';
import type { EngineDeps } from './deps';
import type { HostInvoke } from '../host';
import { defaultEngineDeps } from './deps';
import * as edit from './editing';
import type { EditContext, NewTrackAdd, Patch } from './editing';
import { knowTypeByAssetName, nextTrackId, normaliseClips, pruneEmptyTracks, randomColorClass } from './model';
import { updateKeyframes as updateKeyframesIn } from './keyframes';
import { applySpeedRetiming as applySpeedRetimingIn } from './timeMath';
import { createHistoryRecorder, redoPatch, undoPatch } from './managers/history';
import type { ChangeCause } from './managers/history';
import { createAutosave, projectDataText } from './managers/autosave';
import { createOpening, FRESH_START_LOG, UNNAMED_PROJECT } from './managers/opening';
import { createProjects } from './managers/projects';
import type { Projects } from './managers/projects';
import { createFolders } from './managers/folders';
import type { Folders } from './managers/folders';

/** The browser storage key of the settings folder's path. */
export const SETTINGS_FOLDER_KEY = 'trimlark_settings_folder';
import * as media from './media';
import type { EngineHandle } from './media';
import * as trackOps from './tracks';

export { SNAPSHOT_QUIET_MS } from './managers/history';
export { AUTOSAVE_QUIET_MS } from './managers/autosave';
export { UNNAMED_PROJECT, FRESH_START_LOG, NO_PROJECT_FILE } from './managers/opening';

export type Change = Patch | null | ((s: EditorState) => Patch | null);

export interface EditorStore {
  /** The current state; never mutate it, replace members through operations or `update`. */
  getState(): EditorState;
  /** Called after every change; answers the unsubscribe function. */
  subscribe(listener: () => void): () => void;
  /**
   * Replaces members of the state (interface edits: inspector fields, fades, lanes, selection,
   * playhead). A function receives the state as it is now. No undo entry is pushed; the
   * automatic snapshot records clip and asset changes.
   */
  update(change: Change): void;
  /** The injected dependencies. */
  readonly deps: EngineDeps;
  /** Replaces some dependencies (the root swaps in its toast once it is mounted). */
  setDeps(partial: Partial<EngineDeps>): void;

  /** Kind of a media name, or the stored kind of its clip; an unknown one toasts and gives null. */
  knowTypeByAssetName(name: string, imageAsVideo?: boolean): MediaKind | null;

  /** True when another clip on the track overlaps [start, start+length) by more than 0.01 s. */
  hasOverlap(trackId: number, start: number, length: number, ignoreId?: string | null): boolean;
  /** The drop time with magnetic snap applied. */
  snapTime(t: number, ignoreId?: string | null, trackId?: number | null): number;
  /** Adds a media clip (or a text clip when `isText`, `name` = font) on a track; records history. */
  addClipToTrack(name: string, isText: boolean, trackId: number, start: number, inPoint?: number, length?: number): Promise<void>;
  /**
   * Adds a clip on a new track of its own; the length of media is measured with the host. A
   * caller that measured the picture size passes it, else the clip takes its asset's.
   */
  addClipOnNewTrack(name: string, start: number, inPoint?: number, length?: number, kind?: 'text', dimensions?: Vec2 | null): Promise<void>;
  /** Moves the selection as one block by the dragged clip's offset; records history. */
  moveSelectedClips(draggedId: string, anchorStart: number, targetTrack: number, newStart: number): void;
  /** Moves one clip to a new track at `start` (a drop on empty timeline space). */
  moveClipToNewTrack(clipId: string, start: number): void;
  /** Splits the clip under the playhead; records history. */
  splitAtPlayhead(): void;
  /** Splits every clip under the playhead and selects one side; records history. */
  splitAllAndSelect(side: 'left' | 'right'): void;
  /** End of the previous clip and start of the next on the clip's track. */
  getTrimLimits(clipId: string): { prevEnd: number; nextStart: number };
  /**
   * Moves a clip's edge by `change` seconds within its limits. With `from` (the clip as it was
   * when a trim drag began) the change counts from that record, so the result depends only on
   * where the pointer is, not on the moves that led there.
   */
  trimClip(clipId: string, change: number, side: 'left' | 'right', from?: Clip): void;
  /** Copies the selected clips. */
  copyClips(): void;
  /** Pastes the clipboard at the playhead; records history. */
  pasteClips(): void;
  /** Deletes the selected clips and assets (asset files too); records history. Editor screen only. */
  deleteSelection(): void;

  /** Sets a lane value of a clip at the playhead (speed re-times the clip). */
  updateKeyframes(clip: Clip | string, lane: string, value: KeyframeValue): void;
  /** Re-times a clip after its speed keyframes changed (pass the clip with its new keyframes, or its id). */
  applySpeedRetiming(clip: Clip | string): void;

  /** Records the state before an edit as an undo entry (no `tracks` for splits). */
  pushHistory(clips: Clip[], assets: Asset[], tracks?: Track[]): void;
  /** Restores the newest undo entry. */
  undo(): void;
  /** Takes the newest redo entry back. */
  redo(): void;

  /** Opens a project folder: configuration, latest snapshot, then the library rebuild. */
  openProject(path: string): Promise<void>;
  /** Applies a snapshot text chosen in the history; false when the text is refused. */
  applyProjectData(text: string): boolean;
  /** Goes back to the project manager: a pending save is sent at once. */
  leaveEditor(): void;
  /** Sends a pending autosave now (leaving the editor, closing the window). */
  flushAutosave(): void;
  /** Replaces the open project's configuration (after the settings dialog saved it). */
  setProjectConfig(config: ProjectSettings, projectPath?: string): void;
  /** The exact ProjectData text autosave would send now. */
  projectDataText(): string;

  /** Imports files picked in the open dialog; resolves when the copies are done. */
  handleImportFile(): Promise<void>;
  /** Rebuilds the library from the project's `videos` folder. */
  loadAssets(): Promise<void>;
  /** Picture URL of an asset at a time; null for sounds or on failure. */
  thumbnailFor(projectPath: string, name: string, time: number, kind?: string | null, duration?: number | null, path?: string | null): Promise<string | null>;

  /** Negates a track's lock or mute flag. */
  toggleTrackFlag(flag: 'lock' | 'mute', track: Track | number): void;
  /** Moves a track to the top of the stack. */
  moveTrackToTop(trackId: number): void;
  /** Moves a track one place up. */
  moveTrackUp(trackId: number): void;
  /** Adds an effect to a clip (refused when the clip's kind cannot carry it). */
  addEffectToClip(clipId: string, effectId: string, category: EffectCategory): void;
  /** Merges parameter values into one effect instance. */
  updateEffectParams(clipId: string, instanceId: string, values: Record<string, unknown>): void;
  /** Removes an effect by its `id`. */
  removeEffectFromClip(clipId: string, id: string): void;
  /** Attaches a transition marker. */
  addTransitionToClip(clipId: string, name: string, length?: number): void;
  /** Renames a media file with every clip that uses it. */
  handleRenameAsset(oldName: string, newName: string): Promise<void>;
  /** Separates a video clip's sound onto an audio track, or gives it back when muted. */
  separateAudio(clip: Clip): Promise<void>;

  /** The workspace's projects: list, create, delete, and the open one's configuration. */
  readonly projects: Projects;
  /** The settings folder and the workspace: choosing one, moving its content, setting it up. */
  readonly folders: Folders;

  /** Resolves when every background completion started so far has ended (tests, shutdown). */
  idle(): Promise<void>;
  /** Cancels the timers. */
  dispose(): void;
}

/** Creates the editor store. `deps` replaces any of the page's real dependencies. */
export function createEditorStore(deps: Partial<EngineDeps> = {}, initial?: Partial<EditorState>): EditorStore {
  let d: EngineDeps = defaultEngineDeps(deps);
  let state: EditorState = { ...initialEditorState(), ...initial };
  const listeners = new Set<() => void>();
  let lastSpeedSeen = '';
  const background = new Set<Promise<unknown>>();

  const ctx: EditContext = {
    uuid: () => d.uuid(),
    random: () => d.random(),
    notify: (m, k) => d.showNotify(m, k),
  };

  const track = <T>(p: Promise<T>): Promise<T> => {
    background.add(p);
    void p.finally(() => background.delete(p)).catch(() => {});
    return p;
  };

  const history = createHistoryRecorder(
    {
      setTimeout: (fn, ms) => d.setTimeout(fn, ms),
      clearTimeout: (h) => d.clearTimeout(h),
      commit: (change) => set(change, { cause: 'history' }),
    },
    state,
  );

  const autosave = createAutosave({
    setTimeout: (fn, ms) => d.setTimeout(fn, ms),
    clearTimeout: (h) => d.clearTimeout(h),
    now: () => d.now(),
    write: (projectPath, data, timestamp) => track(d.invoke('save_project_data', { projectPath, data, timestamp })),
    logError: (m, e) => d.console.error(m, e),
    current: () => state,
  });
  const flushAutosave = () => autosave.flush();

  // The host as the dependencies have it at the moment of each call.
  const hostInvoke = ((cmd: string, args?: unknown) => (d.invoke as (c: string, a?: unknown) => Promise<unknown>)(cmd, args)) as HostInvoke;

  const opening = createOpening({
    invoke: hostInvoke,
    notify: (m, k) => d.showNotify(m, k),
    console: { log: (...a) => d.console.log(...a), error: (...a) => d.console.error(...a) },
    apply: (patch) => {
      if ('editorShown' in patch) lastSpeedSeen = '';
      set(patch, { cause: 'open' });
    },
    openedNewest: () => autosave.opened(state),
    beforeOpen: () => {
      flushAutosave();
      autosave.opened(null);
    },
    loadFonts: async () => {
      await d.loadSystemFonts();
    },
    loadAssets: () => loadAssetsOp(),
  });

  /** Reactions that keep the lists consistent; they run before anyone sees the change. */
  function settle(prev: EditorState, next: EditorState, restoring: boolean): EditorState {
    let s = next;
    const clipsChanged = s.clips !== prev.clips;
    if (clipsChanged && s.clips.length > 0) {
      const clips = normaliseClips(s.clips);
      if (clips !== s.clips) s = { ...s, clips };
    }
    if (s.editorShown && (clipsChanged || !prev.editorShown)) {
      const tracks = pruneEmptyTracks(s.tracks, s.clips);
      if (tracks !== s.tracks) s = { ...s, tracks };
    }
    if (s.selectedClipIds.length === 1 && (clipsChanged || s.selectedClipIds !== prev.selectedClipIds)) {
      const clip = s.clips.find((c) => c.id === s.selectedClipIds[0]);
      const seen = clip ? clip.id + ':' + JSON.stringify(clip.keyframes?.speed ?? null) : '';
      if (clip && seen !== lastSpeedSeen) {
        lastSpeedSeen = seen;
        // A restored history entry is shown as it was recorded.
        const clips = restoring ? s.clips : applySpeedRetimingIn(s.clips, clip);
        if (clips !== s.clips) s = { ...s, clips };
      }
    }
    return s;
  }

  function react(prev: EditorState, s: EditorState, cause: ChangeCause): EditorState {
    const out = history.record(prev, s, cause);
    // Leaving the editor: what the user did just before is saved now, not dropped.
    if (prev.projectLoaded && !out.projectLoaded) flushAutosave();
    if (
      out.clips !== prev.clips ||
      out.assets !== prev.assets ||
      out.projectName !== prev.projectName ||
      out.projectLoaded !== prev.projectLoaded
    ) {
      autosave.changed(out, cause === 'person' || cause === 'restore');
    }
    return out;
  }

  function set(change: Change, opts: { system?: boolean; cause?: ChangeCause } = {}) {
    const patch = typeof change === 'function' ? change(state) : change;
    if (!patch) return;
    const cause: ChangeCause = opts.cause ?? (opts.system ? 'system' : 'person');
    const prev = state;
    let next: EditorState = { ...prev, ...patch };
    next = settle(prev, next, cause === 'restore');
    // A user's edit after a failed open makes the timeline theirs to save.
    if (
      cause === 'person' &&
      next.autosaveBlocked &&
      patch.autosaveBlocked === undefined &&
      (next.clips !== prev.clips || next.assets !== prev.assets || next.projectName !== prev.projectName)
    ) {
      next = { ...next, autosaveBlocked: false };
    }
    next = react(prev, next, cause);
    state = next;
    for (const l of [...listeners]) l();
  }

  const handle: EngineHandle = {
    get: () => state,
    set,
    get deps() {
      return d;
    },
  };

  async function addClipOnNewTrack(name: string, start: number, inPoint?: number, length?: number, kind?: 'text', dimensions?: Vec2 | null) {
    const add: NewTrackAdd = { name, start, inPoint, length, kind, ...(dimensions ? { dimensions } : {}) };
    let measured = 10;
    if (kind !== 'text') {
      try {
        const r = await d.invoke('get_duration', { path: state.currentProjectPath + '/videos/' + name });
        const v = Number(r?.duration);
        measured = Number.isFinite(v) ? v : 10;
      } catch {
        measured = 10;
      }
    }
    // Built on the lists as they are now, so an edit made while measuring survives.
    set((s) => edit.placeClipOnNewTrack(s, ctx, add, measured));
  }

  async function openProject(path: string) {
    autosave.beginLoad();
    try {
      await opening.open(path);
    } finally {
      autosave.endLoad();
    }
  }

  /** Resolves once the list is read; the load counts as under way until every file is measured. */
  async function loadAssetsOp() {
    autosave.beginLoad();
    let completions: Promise<void>[] = [];
    try {
      completions = await track(media.loadAssets(handle));
    } finally {
      for (const c of completions) track(c);
      void Promise.allSettled(completions).then(() => autosave.endLoad());
    }
  }

  function applyProjectData(text: string): boolean {
    let data: unknown;
    try {
      data = JSON.parse(text);
    } catch (e) {
      d.showNotify('Error parsing backup data package.', 'error');
      d.console.error('Error parsing history project json:', e);
      return false;
    }
    const obj = data !== null && typeof data === 'object' ? (data as Record<string, unknown>) : null;
    if (!obj) d.console.log(FRESH_START_LOG);
    const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
    const assets = list<Asset>(obj?.assets);
    set({
      clips: list<Clip>(obj?.clips),
      assets,
      tracks: list<Track>(obj?.tracks),
      projectLoaded: true,
      editorShown: true,
      autosaveBlocked: false,
    });
    void Promise.resolve()
      .then(() => d.loadSystemFonts())
      .catch((e) => d.console.error(e));
    // A version saved before the project folder was renamed names its media under the old
    // folder: read the library from the folder the project lives in now.
    const project = state.currentProjectPath;
    const media = project + '/videos/';
    if (project && assets.some((a) => typeof a?.path !== 'string' || !a.path.startsWith(media))) void loadAssetsOp();
    d.showNotify('Timeline successfully rolled back in history!', 'success');
    return true;
  }

  async function handleRenameAsset(oldName: string, newName: string) {
    const s = state;
    const project = s.currentProjectPath;
    if (!newName || newName === oldName || !project || !s.projectLoaded) return;
    const refusal = trackOps.renameRefusal(s.assets, oldName, newName);
    if (refusal) {
      d.showNotify(refusal, 'error');
      return;
    }
    set((cur) => trackOps.renamePatch(cur, oldName, newName, project));
    try {
      await d.invoke('rename_file', { oldPath: project + '/videos/' + oldName, newPath: project + '/videos/' + newName });
      d.showNotify('Asset renamed', 'success');
    } catch (e) {
      d.console.error(e);
      d.showNotify('Error renaming file', 'error');
      // Undo the rename on the lists as they are now, keeping edits made meanwhile.
      set((cur) => (cur.currentProjectPath === project ? trackOps.renamePatch(cur, newName, oldName, project) : null));
    }
  }

  async function separateAudio(clip: Clip) {
    const project = state.currentProjectPath;
    if (clip.mute) {
      set((s) => ({ clips: s.clips.map((c) => (c.id === clip.id ? { ...c, mute: false } : c)) }));
      d.showNotify('Audio Restored', 'success');
      return;
    }
    const extracted = trackOps.separatedSoundName(clip.name);
    const name = trackOps.freeSoundName(state, clip);
    try {
      await d.invoke('copy_file', {
        source: project + '/extracted_audios/' + extracted,
        destination: project + '/videos/' + name,
      });
    } catch (e) {
      d.showNotify('Error in Audio Extract', 'error');
      d.console.error('Error in copy_file', e);
      return;
    }
    set((s) => {
      if (s.currentProjectPath !== project) return null;
      const id = nextTrackId(s.tracks);
      const audio: Clip = { ...clip, id: d.uuid(), name, color: randomColorClass(() => d.random()), trackId: id, type: 'audio' };
      return {
        tracks: [...s.tracks, { id, type: 'audio' }],
        clips: [...s.clips.map((c) => (c.id === clip.id ? { ...c, mute: true } : c)), audio],
      };
    });
    await loadAssetsOp();
    d.showNotify('Audio Extracted', 'success');
  }

  const projects = createProjects({
    invoke: hostInvoke,
    notify: (m, k) => d.showNotify(m, k),
    messageDialog: (m) => d.messageDialog(m),
    console: { log: (...a) => d.console.log(...a), error: (...a) => d.console.error(...a) },
    currentPath: () => state.currentProjectPath,
    created: (path, name, config) => set({ currentProjectPath: path, projectName: name, projectConfig: config }),
    // Also when the deleted project is not the open one.
    deleted: () => set({ assets: [], clips: [], tracks: [], selectedClipIds: [], selectedAssets: [] }),
    configSaved(config, path, moved) {
      store.setProjectConfig(config, path);
      // Media paths and thumbnails live under the project folder: follow its new name now.
      if (moved) void store.loadAssets();
    },
  });

  const folders = createFolders({
    invoke: hostInvoke,
    openDialog: (o) => d.openDialog(o),
    messageDialog: (m) => d.messageDialog(m),
    askDialog: (m) => d.askDialog(m),
    notify: (m, k) => d.showNotify(m, k),
    console: { error: (...a) => d.console.error(...a) },
    settingsFolder: () => {
      try {
        return d.storage.getItem(SETTINGS_FOLDER_KEY) || null;
      } catch {
        return null;
      }
    },
    storeSettingsFolder: (path) => {
      try {
        d.storage.setItem(SETTINGS_FOLDER_KEY, path);
      } catch (e) {
        d.console.error('Browser storage unavailable:', e);
      }
    },
  });

  const store: EditorStore = {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    update: (change) => set(change),
    get deps() {
      return d;
    },
    setDeps(partial) {
      d = { ...d, ...partial };
    },

    knowTypeByAssetName: (name, imageAsVideo = false) => knowTypeByAssetName(name, imageAsVideo, state.clips, ctx.notify),

    hasOverlap: (trackId, start, length, ignoreId) => edit.hasOverlap(state.clips, trackId, start, length, ignoreId),
    snapTime: (t, ignoreId, trackId) => edit.snapTime(state, t, ignoreId, trackId),
    async addClipToTrack(name, isText, trackId, start, inPoint, length) {
      const r = edit.addClipToTrack(state, ctx, name, isText, trackId, start, inPoint, length);
      set(r.patch);
      if (r.handOver) {
        const h = r.handOver;
        await addClipOnNewTrack(h.name, h.start, h.inPoint, h.length, h.kind);
      }
    },
    addClipOnNewTrack: (name, start, inPoint, length, kind, dimensions) => track(addClipOnNewTrack(name, start, inPoint, length, kind, dimensions)),
    moveSelectedClips: (draggedId, anchorStart, targetTrack, newStart) =>
      set((s) => edit.moveSelectedClips(s, ctx, draggedId, anchorStart, targetTrack, newStart)),
    moveClipToNewTrack: (clipId, start) => set((s) => edit.moveClipToNewTrack(s, ctx, clipId, start)),
    splitAtPlayhead: () => set((s) => edit.splitAtPlayhead(s, ctx)),
    splitAllAndSelect: (side) => set((s) => edit.splitAllAndSelect(s, ctx, side)),
    getTrimLimits: (clipId) => edit.getTrimLimits(state.clips, clipId),
    trimClip: (clipId, change, side, from) =>
      set((s) => {
        if (!from) return edit.trimClip(s, clipId, change, side);
        if (!s.clips.some((c) => c.id === clipId)) return null;
        return edit.trimClip({ ...s, clips: s.clips.map((c) => (c.id === clipId ? from : c)) }, clipId, change, side);
      }),
    copyClips: () => set((s) => edit.copyClips(s, ctx)),
    pasteClips: () => set((s) => edit.pasteClips(s, ctx)),
    deleteSelection() {
      // Only on the editor screen: the manager must never delete the last project's media.
      if (!state.editorShown) return;
      const project = state.currentProjectPath;
      const r = edit.deleteSelection(state);
      set(r.patch);
      for (const name of project ? r.deletedAssets : []) {
        track(
          d.invoke('delete_file', { path: project + '/videos/' + name }).then(
            () => d.showNotify('Asset ' + name + ' deleted', 'success'),
            (e) => {
              d.console.error(e);
              d.showNotify('Error to delete asset', 'error');
            },
          ),
        );
      }
    },

    updateKeyframes: (clip, lane, value) =>
      set((s) => {
        const clipId = typeof clip === 'string' ? clip : clip.id;
        const clips = updateKeyframesIn(s.clips, clipId, lane, value, s.playbackClock, () => d.uuid());
        return clips === s.clips ? null : { clips };
      }),
    applySpeedRetiming: (clip) =>
      set((s) => {
        const c = typeof clip === 'string' ? s.clips.find((x) => x.id === clip) : clip;
        if (!c) return null;
        const clips = applySpeedRetimingIn(s.clips, c);
        return clips === s.clips ? null : { clips };
      }),

    pushHistory: (clips, assets, tracks) => set((s) => edit.pushHistory(s, clips, assets, tracks)),
    undo() {
      // Edits still in their quiet time are the newest action: they are what one undo takes back.
      history.flush();
      const p = undoPatch(state, (m) => d.console.warn(m));
      if (!p) return;
      set(p, { cause: 'restore' });
      d.showNotify('Undo', 'success');
    },
    redo() {
      history.flush();
      const p = redoPatch(state);
      if (!p) return;
      set(p, { cause: 'restore' });
      d.showNotify('Redo', 'success');
    },

    openProject: (path) => track(openProject(path)),
    applyProjectData,
    leaveEditor: () => set({ projectLoaded: false, editorShown: false }),
    flushAutosave,
    setProjectConfig: (config, projectPath) =>
      set({
        projectConfig: config,
        projectName: config.name ? config.name : UNNAMED_PROJECT,
        ...(projectPath !== undefined ? { currentProjectPath: projectPath } : {}),
      }),
    projectDataText: () => projectDataText(state, d.now()),

    async handleImportFile() {
      autosave.beginLoad();
      let completions: Promise<void>[] = [];
      try {
        completions = await track(media.handleImportFile(handle));
      } finally {
        for (const c of completions) track(c);
        void Promise.allSettled(completions).then(() => autosave.endLoad());
      }
    },
    loadAssets: () => track(loadAssetsOp()),
    thumbnailFor: (projectPath, name, time, kind, duration, path) =>
      media.thumbnailFor(handle, projectPath, name, time, kind, duration, path),

    toggleTrackFlag: (flag, t) => set((s) => trackOps.toggleTrackFlag(s, flag, typeof t === 'number' ? t : t.id)),
    moveTrackToTop: (trackId) => set((s) => trackOps.moveTrackToTop(s, trackId)),
    moveTrackUp: (trackId) => set((s) => trackOps.moveTrackUp(s, trackId, (m) => d.console.warn(m))),
    addEffectToClip: (clipId, effectId, category) => set((s) => trackOps.addEffectToClip(s, ctx, clipId, effectId, category)),
    updateEffectParams: (clipId, instanceId, values) => set((s) => trackOps.updateEffectParams(s, clipId, instanceId, values)),
    removeEffectFromClip: (clipId, id) => set((s) => trackOps.removeEffectFromClip(s, clipId, id)),
    addTransitionToClip: (clipId, name, length = 0.5) => set((s) => trackOps.addTransitionToClip(s, ctx, clipId, name, length)),
    handleRenameAsset: (oldName, newName) => track(handleRenameAsset(oldName, newName)),
    separateAudio: (clip) => track(separateAudio(clip)),

    projects,
    folders,

    async idle() {
      while (background.size > 0) await Promise.allSettled([...background]);
    },
    dispose() {
      history.dispose();
      autosave.dispose();
      listeners.clear();
    },
  };
  return store;
}

/**
 * Sends a pending autosave when the page is hidden or unloaded (closing the window), so an
 * edit made just before is not lost. Answers the function that removes the listeners.
 */
export function flushAutosaveOnPageHide(store: EditorStore, target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window): () => void {
  const flush = () => store.flushAutosave();
  target.addEventListener('pagehide', flush);
  target.addEventListener('beforeunload', flush);
  return () => {
    target.removeEventListener('pagehide', flush);
    target.removeEventListener('beforeunload', flush);
  };
}
