// Kinds of media names, track order, colour classes and the two normalisation rules.
import type { Clip, MediaKind, Notify, Track } from './types';
import { COLOR_CLASSES } from './types';

export const INVALID_TYPE_MESSAGE = 'Invalid file type: Only video, audio, text, effects and images are allowed';

export const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp'] as const;
export const AUDIO_EXTENSIONS = ['mp3', 'wav', 'ogg'] as const;
export const VIDEO_EXTENSIONS = ['mp4', 'mkv', 'avi', 'mov'] as const;

/** Text after the last ".", lower-cased; the whole name when it has none. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
}

/** The kind told by the extension alone, or null for an unknown extension. */
export function kindByExtension(name: string): 'image' | 'audio' | 'video' | null {
  const ext = extensionOf(name);
  if ((IMAGE_EXTENSIONS as readonly string[]).includes(ext)) return 'image';
  if ((AUDIO_EXTENSIONS as readonly string[]).includes(ext)) return 'audio';
  if ((VIDEO_EXTENSIONS as readonly string[]).includes(ext)) return 'video';
  return null;
}

/**
 * Kind of a media name without any toast: by extension, else the stored type of the first
 * clip of that name. For hot paths (preview sets, export lists) that run many times a second.
 */
export function mediaKindOf(name: string, imageAsVideo = false, clips: readonly Clip[] = []): MediaKind | null {
  const byExt = kindByExtension(name);
  if (byExt === null) {
    const clip = clips.find((c) => c.name === name);
    return clip?.type ?? null;
  }
  if (byExt === 'image' && imageAsVideo) return 'video';
  return byExt;
}

/**
 * Kind of a media name, or the stored kind of the clip of that name; an unknown one shows
 * the invalid-type toast and gives null.
 */
export function knowTypeByAssetName(
  name: string,
  imageAsVideo = false,
  clips: readonly Clip[] = [],
  notify?: Notify,
): MediaKind | null {
  const kind = mediaKindOf(name, imageAsVideo, clips);
  if (kind === null) notify?.(INVALID_TYPE_MESSAGE, 'error');
  return kind;
}

/** Kind of a clip for placement: its `type`, else derived from the name (pictures count as video). */
export function clipKind(clip: Clip, clips: readonly Clip[] = []): MediaKind | null {
  return clip.type ?? mediaKindOf(clip.name, true, clips);
}

/** A colour class drawn uniformly at random. */
export function randomColorClass(random: () => number): string {
  const i = Math.min(COLOR_CLASSES.length - 1, Math.floor(random() * COLOR_CLASSES.length));
  return COLOR_CLASSES[i];
}

/** Highest track id + 1, or 0 when there is no track. */
export function nextTrackId(tracks: readonly Track[]): number {
  let max = -1;
  for (const t of tracks) if (t.id > max) max = t.id;
  return max + 1;
}

/** Non-audio tracks first, then audio, each by ascending id. */
export function compareTracksForDisplay(a: Track, b: Track): number {
  const aa = a.type === 'audio' ? 1 : 0;
  const bb = b.type === 'audio' ? 1 : 0;
  return aa - bb || a.id - b.id;
}

/** Tracks holding at least one clip in stacking order: the first is drawn on top. */
export function displayTrackOrder(tracks: readonly Track[], clips: readonly Clip[]): Track[] {
  const used = new Set<number>();
  for (const c of clips) used.add(c.trackId);
  return tracks.filter((t) => used.has(t.id)).sort(compareTracksForDisplay);
}

/** Every track record in the timeline's row order (empty ones included). */
export function timelineTrackOrder(tracks: readonly Track[]): Track[] {
  return [...tracks].sort(compareTracksForDisplay);
}

/**
 * Collapses clips sharing an id, or an exact (trackId, start): the one whose id sorts first as
 * text stays. Returns the same list when nothing was dropped.
 */
export function normaliseClips(clips: Clip[]): Clip[] {
  if (clips.length === 0) return clips;
  // Slots are never reused: a removed kept clip leaves a hole and the newcomer goes last.
  // Each key maps to its slots in list order, so the first live one is the literal walk's match.
  const slots: (Clip | null)[] = [];
  const byId = new Map<string, number[]>();
  const byPlace = new Map<string, number[]>();
  const placeKey = (c: Clip) => c.trackId + '|' + c.start;
  const firstLive = (m: Map<string, number[]>, key: string): number | undefined => {
    const list = m.get(key);
    if (!list) return undefined;
    while (list.length > 0 && slots[list[0]] === null) list.shift();
    return list.length > 0 ? list[0] : undefined;
  };
  const add = (m: Map<string, number[]>, key: string, slot: number) => {
    const list = m.get(key);
    if (list) list.push(slot);
    else m.set(key, [slot]);
  };
  for (const clip of clips) {
    let hit = firstLive(byId, clip.id);
    if (hit === undefined) hit = firstLive(byPlace, placeKey(clip));
    if (hit !== undefined) {
      if (clip.id > slots[hit]!.id) continue;
      slots[hit] = null;
    }
    slots.push(clip);
    add(byId, clip.id, slots.length - 1);
    add(byPlace, placeKey(clip), slots.length - 1);
  }
  const out = slots.filter((c): c is Clip => c !== null);
  return out.length < clips.length ? out : clips;
}

/** Drops the tracks no clip stands on; the same list when none is dropped. */
export function pruneEmptyTracks(tracks: Track[], clips: readonly Clip[]): Track[] {
  const used = new Set<number>();
  for (const c of clips) used.add(c.trackId);
  const kept = tracks.filter((t) => used.has(t.id));
  return kept.length === tracks.length ? tracks : kept;
}
