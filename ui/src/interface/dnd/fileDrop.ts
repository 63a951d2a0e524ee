// Files dropped on the window from the desktop: imported into the project and, when dropped on
// the timeline, put on the row under the pointer or on a new track.
import type { EditorStore } from '../../engine/store';
import type { Clip, Track, Vec2 } from '../../engine/types';
import { randomColorClass } from '../../engine/model';
import { showNotify } from '../common/notify';
import { timeFromAreaPointer } from '../timeline/timeAxis';
import { pendingDropsOf } from './pendingDrops';

export const INVALID_DROP_MESSAGE = 'Invalid file type: Only video, audio, and images are allowed';
export const ACCEPTED_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'mp3', 'wav', 'ogg', 'mp4', 'mkv', 'avi', 'mov'];
const SOUNDS = ['mp3', 'wav', 'ogg'];

export function extensionOfPath(path: string): string {
  const name = baseName(path);
  const i = name.lastIndexOf('.');
  return i < 0 ? '' : name.slice(i + 1).toLowerCase();
}

export function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || 'Asset';
}

export function acceptedFile(path: string): boolean {
  return ACCEPTED_EXTENSIONS.includes(extensionOfPath(path));
}

/** "video" for pictures and videos, "audio" for sound: the kind of track a file belongs on. */
export function trackKindOfFile(path: string): 'video' | 'audio' {
  return SOUNDS.includes(extensionOfPath(path)) ? 'audio' : 'video';
}

export interface WindowDrop {
  paths: string[];
  /** CSS pixels of the page */
  x: number;
  y: number;
}

/**
 * The shell's window drag-and-drop event, in whichever shape it comes: only a "drop" with paths
 * counts. Its position is in the window's physical pixels and becomes CSS pixels here.
 */
export function readWindowDrop(payload: unknown, devicePixelRatio = 1): WindowDrop | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.type === 'string' && p.type !== 'drop') return null;
  if (!Array.isArray(p.paths)) return null;
  const paths = p.paths.filter((x): x is string => typeof x === 'string');
  const pos = (p.position && typeof p.position === 'object' ? p.position : p) as Record<string, unknown>;
  const ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
  const x = Number(pos.x ?? 0) / ratio;
  const y = Number(pos.y ?? 0) / ratio;
  return { paths, x: Number.isFinite(x) ? x : 0, y: Number.isFinite(y) ? y : 0 };
}

export interface TimelineGeometry {
  /** the timeline area's box and horizontal scroll */
  area: { left: number; top: number; right: number; bottom: number; scrollLeft: number } | null;
  /** the drawn rows, top to bottom: the track shown and the row's vertical extent */
  rows: { track: Track; top: number; bottom: number }[];
  pixelsPerSecond: number;
}

/** The files of a drop up to the first one that is refused, and whether one was. */
function acceptedPrefix(paths: string[]): { paths: string[]; refused: boolean } {
  const i = paths.findIndex((p) => !acceptedFile(p));
  return i < 0 ? { paths, refused: false } : { paths: paths.slice(0, i), refused: true };
}

async function measureDuration(store: EditorStore, path: string): Promise<number> {
  try {
    const d = await store.deps.invoke('get_duration', { path });
    const n = Number(d?.duration);
    return Number.isFinite(n) ? n : 10;
  } catch {
    return 10;
  }
}

async function measureDimensions(store: EditorStore, path: string): Promise<Vec2 | null> {
  if (trackKindOfFile(path) !== 'video') return null;
  try {
    const dim = await store.deps.invoke('get_asset_dimensions', { path });
    return dim && typeof dim.x === 'number' && typeof dim.y === 'number' ? { x: dim.x, y: dim.y } : null;
  } catch {
    return null;
  }
}

/**
 * Imports dropped files one after the other; on the timeline each one also becomes a clip.
 * What the drop will bring shows at once (see pendingDrops), before any host call answers.
 */
export async function importDroppedFiles(store: EditorStore, drop: WindowDrop, geo: TimelineGeometry): Promise<void> {
  const projectPath = store.getState().currentProjectPath;
  if (!projectPath || !store.getState().projectLoaded) return;
  const pending = pendingDropsOf(store);
  const a = geo.area;
  const outside = !a || drop.x < a.left || drop.x > a.right || drop.y < a.top || drop.y > a.bottom;
  const { paths, refused } = acceptedPrefix(drop.paths);
  // The refusal is known at the release: say so then, while the files before it go on.
  if (refused) showNotify(INVALID_DROP_MESSAGE, 'error');
  const importFile = (path: string) =>
    pending.importOnce(projectPath, path, () => store.deps.invoke('import_asset', { projectPath, filePath: path }));
  const stillOpen = () => store.getState().currentProjectPath === projectPath;

  if (outside) {
    // A drop that stops at a refused file reloads nothing, so only a whole one shows cards.
    const ids = refused ? [] : paths.map((path) => pending.add({ projectPath, name: baseName(path), at: null }));
    try {
      for (const path of paths) {
        try {
          await importFile(path);
        } catch (err) {
          console.error('Import error:', err);
        }
      }
      if (refused || !stillOpen()) return;
      await store.loadAssets();
      showNotify('Assets imported', 'success');
    } finally {
      ids.forEach((id) => pending.remove(id));
    }
    return;
  }

  const dropTime = timeFromAreaPointer(drop.x, a.left, a.scrollLeft, geo.pixelsPerSecond);
  const row = geo.rows.find((r) => drop.y >= r.top && drop.y < r.bottom) ?? null;
  // Where each clip is expected: the first file of the row's kind on that row, the rest on new
  // tracks. The engine decides in the end; the placeholder goes when the clip is there.
  let rowTaken = false;
  const files = paths.map((path) => {
    const onRow = !!row && !rowTaken && row.track.type === trackKindOfFile(path);
    if (onRow) rowTaken = true;
    const name = baseName(path);
    const id = pending.add({ projectPath, name, at: { time: dropTime, trackId: onRow ? Number(row!.track.id) : null } });
    return { path, name, id };
  });
  try {
    for (const { path, name, id } of files) {
      try {
        if (!stillOpen()) return;
        // The measures read the dropped file itself, so they need not wait for its copy.
        const durationRead = measureDuration(store, path);
        const dimensionsRead = measureDimensions(store, path);
        await importFile(path);
        const duration = await durationRead;
        const dimensions = await dimensionsRead;
        if (!stillOpen()) return;
        await store.loadAssets();
        if (!stillOpen()) return;
        const length = Math.min(duration, 10);
        const s = store.getState();
        const track = row && s.tracks.some((t) => t.id === row.track.id) ? row.track : null;
        const fits =
          track !== null &&
          !store.hasOverlap(track.id, dropTime, length) &&
          track.type === trackKindOfFile(path);
        if (!fits || !track) {
          // The library is still measuring the file: its clip takes the size read here.
          await store.addClipOnNewTrack(name, dropTime, undefined, undefined, undefined, dimensions);
          continue;
        }
        const clip: Clip = {
          id: store.deps.uuid(),
          name,
          start: dropTime,
          duration: length,
          originalduration: length,
          color: randomColorClass(() => store.deps.random()),
          trackId: track.id,
          maxduration: duration || 10,
          beginmoment: 0,
          dimensions,
          scale: 1,
        };
        store.update((st) => ({ clips: [...st.clips, clip] }));
      } catch (err) {
        console.error('Native Import Error:', err);
      } finally {
        pending.remove(id);
      }
    }
  } finally {
    files.forEach((f) => pending.remove(f.id));
  }
}
