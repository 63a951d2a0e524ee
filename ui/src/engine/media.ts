// Media import: the open dialog and copy into the project, the library rebuild from the
// project's `videos` folder, and thumbnails. Every completion writes into the asset list as it
// is when the answer arrives, so edits made meanwhile survive.
import type { Asset, AssetType, Clip, EditorState, Vec2 } from './types';
import type { EngineDeps } from './deps';
import type { Patch } from './editing';
import { kindByExtension } from './model';
import { sourceTimeAt } from './keyframes';

export const LAST_IMPORT_FOLDER_KEY = 'trimlark_last_import_folder';
export const MEDIA_FILTER = { name: 'Media', extensions: ['mp4', 'mkv', 'avi', 'mov', 'mp3', 'wav', 'ogg', 'png', 'jpg', 'jpeg', 'webp'] };
export const DEFAULT_ASSET_DURATION = 10;

/** What the media operations need of the store. */
export interface EngineHandle {
  get(): EditorState;
  /** Applies a patch built from the state as it is at that moment. */
  set(change: Patch | null | ((s: EditorState) => Patch | null), opts?: { system?: boolean }): void;
  deps: EngineDeps;
}

/** Text after the last "/" or "\", or "File" when empty. */
export function fileNameOf(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const name = path.slice(i + 1);
  return name === '' ? 'File' : name;
}

/** The path up to its last separator (excluded), or the whole path when it has none. */
export function folderOf(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return i < 0 ? path : path.slice(0, i);
}

/** The rebuild's kind of a name: unknown extensions count as video. */
export function rebuildKindOf(name: string): AssetType {
  return kindByExtension(name) ?? 'video';
}

function isVec2(v: unknown): v is Vec2 {
  return !!v && typeof v === 'object' && typeof (v as Vec2).x === 'number' && typeof (v as Vec2).y === 'number';
}

/** Replaces every asset of that name with the measured values (dimensions left out when none). */
export function completeAssetPatch(
  s: EditorState,
  name: string,
  duration: number,
  dimensions: Vec2 | undefined,
  thumbnailUrl: string,
): Patch | null {
  if (!s.assets.some((a) => a.name === name)) return null;
  return {
    assets: s.assets.map((a) => {
      if (a.name !== name) return a;
      const next: Asset = { ...a, duration, thumbnailUrl };
      if (dimensions) next.dimensions = { x: dimensions.x, y: dimensions.y };
      else delete next.dimensions;
      return next;
    }),
  };
}

async function readDuration(deps: EngineDeps, path: string): Promise<number> {
  const r = await deps.invoke('get_duration', { path });
  const d = Number(r?.duration);
  if (!Number.isFinite(d)) throw new Error('Failed to parse duration');
  return d;
}

async function readDimensions(deps: EngineDeps, path: string): Promise<Vec2> {
  const r = await deps.invoke('get_asset_dimensions', { path });
  if (!isVec2(r)) throw new Error('bad dimensions answer');
  return { x: r.x, y: r.y };
}

/** Background completion of one imported file; each failure leaves its default. */
async function completeImported(h: EngineHandle, project: string, name: string, path: string, kind: AssetType): Promise<void> {
  const { deps } = h;
  let duration = DEFAULT_ASSET_DURATION;
  let dimensions: Vec2 | undefined;
  let thumbnailUrl = '';
  if (kind !== 'image') {
    try {
      duration = await readDuration(deps, path);
    } catch {
      /* keeps 10 s */
    }
  }
  if (kind === 'video') {
    try {
      await deps.invoke('extract_audio', { projectPath: project, fileName: name });
    } catch {
      /* the sound is extracted again on the next rebuild */
    }
  }
  if (kind !== 'audio') {
    try {
      dimensions = await readDimensions(deps, path);
    } catch {
      /* no size */
    }
  }
  if (kind === 'image') thumbnailUrl = deps.convertFileSrc(path);
  else if (kind === 'video') {
    try {
      const thumb = await deps.invoke('generate_thumbnail', { projectPath: project, fileName: name, timeSeconds: 2 });
      thumbnailUrl = deps.convertFileSrc(thumb);
    } catch (e) {
      deps.console.error('Thumbnail generation failed:', e);
    }
  }
  h.set((s) => (s.currentProjectPath === project ? completeAssetPatch(s, name, duration, dimensions, thumbnailUrl) : null), {
    system: true,
  });
}

/**
 * Picks files with the open dialog and copies each into the project; each gets an asset at once
 * and is measured in the background. Answers the completions started (tests wait on them).
 */
export async function handleImportFile(h: EngineHandle): Promise<Promise<void>[]> {
  const { deps } = h;
  const started: Promise<void>[] = [];
  let imported = 0;
  let skipped = 0;
  try {
    const stored = deps.storage.getItem(LAST_IMPORT_FOLDER_KEY);
    const answer = await deps.openDialog({
      multiple: true,
      ...(stored !== null ? { defaultPath: stored } : {}),
      filters: [{ name: MEDIA_FILTER.name, extensions: [...MEDIA_FILTER.extensions] }],
    });
    if (answer === null || answer === undefined) return started;
    const paths = Array.isArray(answer) ? answer : [answer];
    if (paths.length === 0) return started;
    deps.storage.setItem(LAST_IMPORT_FOLDER_KEY, folderOf(paths[0]));
    for (const filePath of paths) {
      const name = fileNameOf(filePath);
      const kind = kindByExtension(name);
      if (kind === null) {
        skipped++;
        continue;
      }
      const project = h.get().currentProjectPath;
      const path = project + '/videos/' + name;
      let added = false;
      h.set((s) => {
        if (s.assets.some((a) => a.name === name)) return null;
        added = true;
        return { assets: [...s.assets, { name, path, duration: DEFAULT_ASSET_DURATION, type: kind, thumbnailUrl: '' }] };
      });
      try {
        // Without an open project the host refuses the call, and the entry goes again.
        await deps.invoke('import_asset', { projectPath: project as string, filePath });
      } catch (e) {
        // The file is not in the project: its entry must not stay in the library.
        if (added) h.set((s) => ({ assets: s.assets.filter((a) => !(a.name === name && a.path === path && a.thumbnailUrl === '')) }));
        throw e;
      }
      imported++;
      started.push(completeImported(h, project ?? '', name, path, kind));
    }
  } catch (e) {
    deps.console.error(e);
    deps.showNotify('Error selecting or reading file', 'error');
    return started;
  }
  if (imported > 0) {
    deps.showNotify(
      skipped === 0 ? `${imported} asset(s) imported` : `${imported} asset(s) imported, ${skipped} skipped (invalid type)`,
      'success',
    );
  } else {
    deps.showNotify('No valid media files selected', 'error');
  }
  return started;
}

/**
 * How far before a moment of the source its picture is asked for: the frame shown at a clip's
 * end is the last one before it (the end itself belongs to whatever follows), and a time
 * inside the source always names a frame of it.
 */
export const PICTURE_BEFORE_END = 0.001;

/** The length of a clip's source: its own record of it, else its asset's measure. */
export function sourceLengthOf(clip: Pick<Clip, 'maxduration'>, asset?: Pick<Asset, 'duration'> | null): number | null {
  if (Number.isFinite(clip.maxduration) && clip.maxduration > 0) return clip.maxduration;
  return asset && Number.isFinite(asset.duration) && asset.duration > 0 ? asset.duration : null;
}

/**
 * The source time of the last picture a clip shows: its in-point plus the source played over
 * its length (speed curve included), just before that end, within the source and not before
 * the in-point.
 */
export function endPictureTime(clip: Clip, sourceLength: number | null): number {
  const begin = clip.beginmoment ?? 0;
  let end = begin + sourceTimeAt(clip.duration, clip);
  if (sourceLength !== null) end = Math.min(end, sourceLength);
  return Math.max(begin, end - PICTURE_BEFORE_END);
}

/** The picture URL of an asset at a time; null for sounds, unknown kinds or a failure. */
export async function thumbnailFor(
  h: Pick<EngineHandle, 'get' | 'deps'>,
  projectPath: string,
  name: string,
  time: number,
  kind?: string | null,
  duration?: number | null,
  path?: string | null,
): Promise<string | null> {
  const asset = h.get().assets.find((a) => a.name === name);
  const k = kind ?? asset?.type;
  const d = duration ?? asset?.duration;
  const p = path ?? asset?.path ?? projectPath + '/videos/' + name;
  if (!k || k === 'audio') return null;
  if (k === 'image') return h.deps.convertFileSrc(p);
  const at = d !== undefined && d !== null && time >= d ? 0 : time;
  try {
    const thumb = await h.deps.invoke('generate_thumbnail', { projectPath, fileName: name, timeSeconds: at });
    return h.deps.convertFileSrc(thumb);
  } catch (e) {
    h.deps.console.error('Error generating thumbnail:', e);
    return null;
  }
}

async function completeListed(h: EngineHandle, project: string, name: string, path: string, kind: AssetType): Promise<void> {
  const { deps } = h;
  let duration = DEFAULT_ASSET_DURATION;
  let dimensions: Vec2 | undefined;
  let thumbnailUrl = '';
  if (kind !== 'image') {
    try {
      duration = await readDuration(deps, path);
    } catch (e) {
      deps.console.warn('Could not read meta for ' + name, e);
    }
  }
  if (kind === 'video') {
    try {
      await deps.invoke('extract_audio', { projectPath: project, fileName: name });
    } catch (e) {
      deps.console.error('Audio extraction failed:', e);
    }
  }
  if (kind !== 'audio') {
    try {
      dimensions = await readDimensions(deps, path);
    } catch (e) {
      deps.console.error('Dimension read failed:', e);
    }
  }
  if (kind === 'image') thumbnailUrl = deps.convertFileSrc(path);
  else if (kind === 'video') thumbnailUrl = (await thumbnailFor(h, project, name, 2, 'video', duration, path)) ?? '';
  h.set((s) => (s.currentProjectPath === project ? completeAssetPatch(s, name, duration, dimensions, thumbnailUrl) : null), {
    system: true,
  });
}

/**
 * Rebuilds the library from the project's `videos` folder and measures every file again, all at
 * once. Answers the completions started.
 */
export async function loadAssets(h: EngineHandle): Promise<Promise<void>[]> {
  const project = h.get().currentProjectPath;
  if (!project) return [];
  let names: unknown;
  try {
    names = await h.deps.invoke('list_assets', { projectPath: project });
  } catch (e) {
    h.deps.console.error('Failed to load assets:', e);
    return [];
  }
  // A project opened meanwhile owns the library now.
  if (h.get().currentProjectPath !== project) return [];
  const list = Array.isArray(names) ? names.filter((n): n is string => typeof n === 'string') : [];
  const assets: Asset[] = list.map((name) => ({
    name,
    path: project + '/videos/' + name,
    duration: DEFAULT_ASSET_DURATION,
    type: rebuildKindOf(name),
    thumbnailUrl: '',
  }));
  h.set({ assets }, { system: true });
  return assets.map((a) => completeListed(h, project, a.name, a.path, a.type));
}
