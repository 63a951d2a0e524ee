// Placement of clips in time: add, move, snap, split, trim, clipboard and delete.
// Every operation is a function of the state returning a patch (or null for no change);
// the store applies it and the normalisation rules run after it.
import type { Asset, Clip, EditorState, HistorySnapshot, KeyframeMap, MediaKind, Notify, Track, Vec2 } from './types';
import { clipKind, compareTracksForDisplay, knowTypeByAssetName, nextTrackId, randomColorClass } from './model';
import { getInterpolatedValueWithFades, sourceTimeAt, speedAt } from './keyframes';
import { speedPoints } from './timeMath';

export type Patch = Partial<EditorState>;

/** What the pure operations need from outside. */
export interface EditContext {
  uuid(): string;
  random(): number;
  notify: Notify;
}

export const OVERLAP_TOLERANCE = 0.01;
export const TEXT_CLIP_LENGTH = 5;
export const TEXT_CLIP_MAX = 3600;
export const UNMEASURED_LENGTH = 10;
export const TIMELINE_END = 7200;
export const MIN_CLIP_LENGTH = 0.1;
export const SPLIT_SELECT_TOLERANCE = 0.01;
export const DEFAULT_TEXT_FONT = 'SofiaRoughBlackInline';
export const HISTORY_CAP = 100;

/** Appends an undo entry (the state before an edit), keeping at most 100, and empties redo. */
export function pushHistory(
  s: Pick<EditorState, 'past'>,
  clips: Clip[],
  assets: Asset[],
  tracks?: Track[],
): Pick<EditorState, 'past' | 'future'> {
  const entry: HistorySnapshot = tracks === undefined ? { clips, assets } : { clips, assets, tracks };
  const past = [...s.past, entry];
  if (past.length > HISTORY_CAP) past.splice(0, past.length - HISTORY_CAP);
  return { past, future: [] };
}

const recordAll = (s: EditorState) => pushHistory(s, s.clips, s.assets, s.tracks);

/** True when a clip other than `ignoreId` on the track overlaps [start, start+length) by more than 0.01 s. */
export function hasOverlap(
  clips: readonly Clip[],
  trackId: number,
  start: number,
  length: number,
  ignoreId?: string | null,
): boolean {
  for (const c of clips) {
    if (c.trackId !== trackId || (ignoreId != null && c.id === ignoreId)) continue;
    if (start < c.start + c.duration - OVERLAP_TOLERANCE && start + length > c.start + OVERLAP_TOLERANCE) return true;
  }
  return false;
}

/** With magnetic snap on, the nearest neighbouring clip edge on the track (previous end wins a tie). */
export function snapTime(s: Pick<EditorState, 'clips' | 'magneticSnap'>, t: number, ignoreId?: string | null, trackId?: number | null): number {
  if (!s.magneticSnap || trackId === undefined || trackId === null) return t;
  const others = s.clips
    .filter((c) => c.trackId === trackId && (ignoreId == null || c.id !== ignoreId))
    .sort((a, b) => a.start - b.start);
  if (others.length === 0) return t;
  let prev: Clip | undefined;
  let next: Clip | undefined;
  for (const c of others) {
    if (c.start <= t) prev = c;
    else if (!next) next = c;
  }
  const candidates: number[] = [];
  if (prev) candidates.push(prev.start + prev.duration);
  if (next) candidates.push(next.start);
  let best = candidates[0];
  for (const c of candidates) if (Math.abs(c - t) < Math.abs(best - t)) best = c;
  return best;
}

/** Arguments for adding a clip on a new track (the add may hand over to it). */
export interface NewTrackAdd {
  name: string;
  start: number;
  inPoint?: number;
  length?: number;
  kind?: 'text';
  /** the picture size when the caller measured it (a dropped file), else the asset's */
  dimensions?: Vec2 | null;
}

/**
 * Adds a media or text clip to an existing track. When the track's kind differs or the place
 * is taken, answers `handOver` with the arguments for `addClipOnNewTrack` instead.
 */
export function addClipToTrack(
  s: EditorState,
  ctx: EditContext,
  name: string,
  isText: boolean,
  trackId: number,
  start: number,
  inPoint?: number,
  length?: number,
): { patch: Patch | null; handOver?: NewTrackAdd } {
  const track = s.tracks.find((t) => t.id === trackId);
  if (!track) return { patch: null };
  const kind: MediaKind | null = isText ? 'text' : knowTypeByAssetName(name, true, s.clips, ctx.notify);
  const asset = isText ? undefined : s.assets.find((a) => a.name === name);
  const len = length ?? (isText ? TEXT_CLIP_LENGTH : asset ? Math.min(asset.duration, 10) : 5);
  const maxduration = isText ? TEXT_CLIP_MAX : asset ? asset.duration : 10;
  const overlap = hasOverlap(s.clips, trackId, start, len);
  const mismatch = track.type !== kind;
  const history = recordAll(s);
  if (!overlap && !mismatch) {
    const clip: Clip = {
      id: ctx.uuid(),
      name: isText ? 'Text' : name,
      start,
      duration: len,
      originalduration: len,
      beginmoment: inPoint ?? 0,
      color: randomColorClass(ctx.random),
      trackId,
      maxduration,
      dimensions: asset?.dimensions ?? null,
      scale: 1,
      type: kind as Clip['type'],
      font: isText ? name || DEFAULT_TEXT_FONT : null,
      font_size: isText ? 14 : null,
      font_shine: isText ? { size: 0, intensity: 0, color: null } : null,
      font_color: '#ffffff',
    };
    return { patch: { ...history, clips: [...s.clips, clip] } };
  }
  const handOver: NewTrackAdd = isText
    ? { name, start, inPoint: 0, kind: 'text' }
    : { name, start, inPoint: inPoint ?? 0, length };
  return { patch: history, handOver };
}

/**
 * Second half of `addClipOnNewTrack`, once the length is measured: a new track and the clip
 * on it, built on the state as it is now.
 */
export function placeClipOnNewTrack(s: EditorState, ctx: EditContext, add: NewTrackAdd, measured: number): Patch | null {
  const isText = add.kind === 'text';
  const kind: MediaKind | null = add.kind ?? knowTypeByAssetName(add.name, true, s.clips, ctx.notify);
  if (kind === null) return null;
  const id = nextTrackId(s.tracks);
  const asset = isText ? undefined : s.assets.find((a) => a.name === add.name);
  const clip: Clip = {
    id: ctx.uuid(),
    name: isText ? 'Text' : add.name,
    start: add.start,
    duration: add.length ?? (measured ? measured : 10),
    originalduration: add.length ?? measured,
    color: randomColorClass(ctx.random),
    trackId: id,
    maxduration: measured,
    beginmoment: add.inPoint ?? 0,
    dimensions: add.dimensions ?? asset?.dimensions ?? null,
    scale: 1,
    type: kind as Clip['type'],
    font: isText ? add.name || DEFAULT_TEXT_FONT : null,
    font_size: isText ? 14 : null,
    font_shine: isText ? { size: 0, intensity: 0, color: null } : null,
    font_color: '#ffffff',
  };
  return { tracks: [...s.tracks, { id, type: kind }], clips: [...s.clips, clip] };
}

/**
 * Moves the selected clips by the dragged clip's offset, as one block: the offsets are limited
 * so no clip goes before 0 or below track 0. A clip that would overlap or land on a track of
 * another kind goes to a new track of its own.
 */
export function moveSelectedClips(
  s: EditorState,
  ctx: EditContext,
  draggedId: string,
  anchorStart: number,
  targetTrack: number,
  newStart: number,
): Patch | null {
  if (s.selectedClipIds.length === 0) return null;
  const history = recordAll(s);
  const selected = new Set(s.selectedClipIds);
  const moving = s.clips.filter((c) => selected.has(c.id));
  if (moving.length === 0) return history;
  const dragged = s.clips.find((c) => c.id === draggedId);
  let trackDelta = dragged ? targetTrack - dragged.trackId : 0;
  let timeDelta = newStart - anchorStart;
  let minStart = Infinity;
  let minTrack = Infinity;
  for (const c of moving) {
    minStart = Math.min(minStart, c.start);
    minTrack = Math.min(minTrack, c.trackId);
  }
  timeDelta = Math.max(timeDelta, -minStart);
  trackDelta = Math.max(trackDelta, -minTrack);
  // Spare tracks start above every track a moved clip can land on, so a diverted clip never
  // shares a track with another moved one.
  let spare = targetTrack;
  for (const t of s.tracks) spare = Math.max(spare, t.id);
  for (const c of moving) spare = Math.max(spare, c.trackId + trackDelta);
  const trackById = new Map(s.tracks.map((t) => [t.id, t]));
  const moved: Clip[] = [];
  for (const c of moving) {
    let track = Math.max(0, c.trackId + trackDelta);
    const start = Math.max(0, c.start + timeDelta);
    const kind = clipKind(c, s.clips);
    const existing = trackById.get(track);
    if (hasOverlap(s.clips, track, start, c.duration, c.id) || (existing && existing.type !== kind)) {
      spare += 1;
      track = spare;
    }
    const color = track === c.trackId ? c.color : randomColorClass(ctx.random);
    moved.push({ ...c, start, trackId: track, color });
  }
  const clips = [...s.clips.filter((c) => !selected.has(c.id)), ...moved];
  let tracks = s.tracks;
  const added: Track[] = [];
  const known = new Set(s.tracks.map((t) => t.id));
  for (const m of moved) {
    if (known.has(m.trackId)) continue;
    known.add(m.trackId);
    added.push({ id: m.trackId, type: clipKind(m, s.clips) ?? 'video', lock: false, visible: true });
  }
  if (added.length > 0) tracks = [...s.tracks, ...added].sort((a, b) => a.id - b.id);
  return { ...history, clips, tracks };
}

/** Moves one clip (whatever the selection) to a new track of its own at `start`. */
export function moveClipToNewTrack(s: EditorState, ctx: EditContext, clipId: string, start: number): Patch | null {
  const i = s.clips.findIndex((c) => c.id === clipId);
  if (i < 0) return null;
  const clip = s.clips[i];
  const id = nextTrackId(s.tracks);
  const clips = s.clips.slice();
  clips[i] = { ...clip, start: Math.max(0, start), trackId: id, color: randomColorClass(ctx.random) };
  return { clips, tracks: [...s.tracks, { id, type: clipKind(clip, s.clips) ?? 'video' }] };
}

/** Keyframes of the part after a cut: shifted by the cut, with the cut's value held at 0. */
function shiftKeyframes(clip: Clip, cut: number, sourceCut: number): KeyframeMap | undefined {
  const kfs = clip.keyframes;
  if (!kfs) return kfs;
  const out: KeyframeMap = {};
  for (const lane of Object.keys(kfs)) {
    const list = kfs[lane];
    if (!list || list.length === 0) {
      out[lane] = list;
      continue;
    }
    const shifted = list
      .map((k) => {
        const n = { ...k, time: k.time - cut };
        if (k.originalTime !== undefined && k.originalTime !== null) n.originalTime = k.originalTime - sourceCut;
        return n;
      })
      .filter((k) => k.time >= 0)
      .sort((a, b) => a.time - b.time);
    const lostSome = shifted.length < list.length;
    if (lostSome && !(shifted.length > 0 && shifted[0].time === 0)) {
      // The lane's raw value at the cut, fades left out (they belong to the clip's ends).
      const bare: Clip = { ...clip, fadein: 0, fadeout: 0, fadeinAudio: 0, fadeoutAudio: 0 };
      const value = getInterpolatedValueWithFades(clip.start + cut, bare, lane);
      const held = lane === 'speed' ? speedAt(clip, cut) : value;
      shifted.unshift({ id: '', time: 0, value: held, originalTime: 0 });
    }
    out[lane] = shifted;
  }
  return out;
}

/** The two parts of a clip cut at timeline time t; what is seen and heard stays the same. */
export function splitClip(clip: Clip, t: number, uuid: () => string): [Clip, Clip] {
  const cut = t - clip.start;
  const sped = speedPoints(clip).length > 0;
  const sourceCut = sped ? sourceTimeAt(cut, clip) : cut;
  const leftOriginal = sped ? sourceCut : Math.min(cut, clip.originalduration);
  const left: Clip = { ...clip, duration: cut, originalduration: leftOriginal };
  const right: Clip = {
    ...clip,
    id: uuid(),
    start: t,
    duration: clip.duration - cut,
    beginmoment: (clip.beginmoment ?? 0) + sourceCut,
    originalduration: Math.max(0, clip.originalduration - leftOriginal),
  };
  // The fade of the far end must not show at the cut.
  if (clip.fadeout !== undefined) left.fadeout = 0;
  if (clip.fadeoutAudio !== undefined) left.fadeoutAudio = 0;
  if (clip.fadein !== undefined) right.fadein = 0;
  if (clip.fadeinAudio !== undefined) right.fadeinAudio = 0;
  if (clip.keyframes) {
    const shifted = shiftKeyframes(clip, cut, sourceCut);
    if (shifted) {
      for (const lane of Object.keys(shifted)) {
        const list = shifted[lane];
        if (list) for (const k of list) if (k.id === '') k.id = uuid();
      }
    }
    right.keyframes = shifted;
  }
  return [left, right];
}

const byStart = (a: Clip, b: Clip) => a.start - b.start;

/** Splits the selected (or the only) clip under the playhead and selects the right part. */
export function splitAtPlayhead(s: EditorState, ctx: EditContext): Patch | null {
  const t = s.playbackClock || 0;
  const under = s.clips.filter((c) => c.start < t && t < c.start + c.duration);
  let clip: Clip | undefined;
  if (s.selectedClipIds.length > 0) {
    const sel = new Set(s.selectedClipIds);
    clip = under.find((c) => sel.has(c.id));
    if (!clip) {
      ctx.notify('Selected clip is not under the playhead', 'error');
      return null;
    }
  } else {
    if (under.length > 1) {
      ctx.notify('Multiple clips found! Select one to split.', 'error');
      return null;
    }
    if (under.length === 0) {
      ctx.notify('No clip under the playhead', 'error');
      return null;
    }
    clip = under[0];
  }
  const history = pushHistory(s, s.clips, s.assets);
  const [left, right] = splitClip(clip, t, ctx.uuid);
  const target = clip;
  const clips = [...s.clips.filter((c) => c !== target), left, right].sort(byStart);
  ctx.notify('Clip split!', 'success');
  return { ...history, clips, selectedClipIds: [right.id] };
}

/** Splits every clip under the playhead and selects everything on one side of it. */
export function splitAllAndSelect(s: EditorState, ctx: EditContext, side: 'left' | 'right'): Patch {
  const t = s.playbackClock || 0;
  const history = pushHistory(s, s.clips, s.assets);
  const result: Clip[] = [];
  for (const c of s.clips) {
    if (c.start < t && t < c.start + c.duration) result.push(...splitClip(c, t, ctx.uuid));
    else result.push(c);
  }
  result.sort(byStart);
  const selectedClipIds =
    side === 'left'
      ? result.filter((c) => c.start + c.duration <= t + SPLIT_SELECT_TOLERANCE).map((c) => c.id)
      : result.filter((c) => c.start >= t - SPLIT_SELECT_TOLERANCE).map((c) => c.id);
  ctx.notify('Split and selected everything to the ' + side, 'success');
  return { ...history, clips: result, selectedClipIds, selectedAssets: [] };
}

/** End of the previous clip and start of the next one on the clip's track. */
export function getTrimLimits(clips: readonly Clip[], clipId: string): { prevEnd: number; nextStart: number } {
  const clip = clips.find((c) => c.id === clipId);
  if (!clip) return { prevEnd: 0, nextStart: TIMELINE_END };
  const others = clips.filter((c) => c.trackId === clip.trackId && c.id !== clip.id).sort(byStart);
  const end = clip.start + clip.duration;
  let prevEnd = 0;
  let nextStart = TIMELINE_END;
  for (const o of others) if (o.start <= clip.start) prevEnd = o.start + o.duration;
  // A neighbour may touch or overlap by the 0.01 s tolerance: it starts after this clip but
  // before its end, and is still the next clip.
  for (const o of others) {
    if (o.start >= end || o.start > clip.start) {
      nextStart = o.start;
      break;
    }
  }
  return { prevEnd, nextStart };
}

/** Moves one edge of a clip by `change` timeline seconds, within the neighbours and the source. */
export function trimClip(s: EditorState, clipId: string, change: number, side: 'left' | 'right'): Patch | null {
  const i = s.clips.findIndex((c) => c.id === clipId);
  if (i < 0) return null;
  const clip = s.clips[i];
  const { prevEnd, nextStart } = getTrimLimits(s.clips, clipId);
  const asset = s.assets.find((a) => a.name === clip.name);
  const picture = asset?.type === 'image';
  const unsped = !(clip.keyframes?.speed && clip.keyframes.speed.length > 0);
  const bm = clip.beginmoment ?? 0;
  let next: Clip;
  if (side === 'right') {
    const end = clip.start + clip.duration;
    const sourceRoom = picture ? Infinity : clip.maxduration - (bm + clip.duration);
    const room = Math.max(0, Math.min(sourceRoom, nextStart - end));
    // The neighbour wins over the shortest length (a split may leave a piece under 0.1 s).
    const d = Math.min(Math.max(MIN_CLIP_LENGTH - clip.duration, change), room);
    const duration = clip.duration + d;
    next = { ...clip, duration, originalduration: unsped ? duration : clip.originalduration };
  } else {
    const room = Math.max(0, Math.min(clip.start - prevEnd, picture ? Infinity : bm));
    const d = Math.max(-room, Math.min(change, clip.duration - MIN_CLIP_LENGTH));
    const duration = clip.duration - d;
    next = {
      ...clip,
      start: clip.start + d,
      duration,
      originalduration: unsped ? duration : clip.originalduration,
      beginmoment: picture ? 0 : bm + d,
    };
  }
  const clips = s.clips.slice();
  clips[i] = next;
  return { clips };
}

/** Copies the selected clips (in timeline list order) to the clipboard. */
export function copyClips(s: EditorState, ctx: EditContext): Patch | null {
  if (s.selectedClipIds.length === 0) return null;
  const sel = new Set(s.selectedClipIds);
  const clipboard = s.clips.filter((c) => sel.has(c.id));
  ctx.notify(clipboard.length + ' clips copied', 'success');
  return { clipboard };
}

/** Pastes the clipboard at the playhead, each clip on its track or the next free one above. */
export function pasteClips(s: EditorState, ctx: EditContext): Patch | null {
  if (s.clipboard.length === 0) {
    ctx.notify('Clipboard is empty', 'error');
    return null;
  }
  const at = s.playbackClock || 0;
  const history = recordAll(s);
  let base = Infinity;
  for (const c of s.clipboard) base = Math.min(base, c.start);
  const clips = s.clips.slice();
  const tracks = s.tracks.slice();
  const pasted: string[] = [];
  for (const c of s.clipboard) {
    const start = at + (c.start - base);
    let track = c.trackId;
    while (hasOverlap(clips, track, start, c.duration)) track += 1;
    const clip: Clip = { ...c, id: ctx.uuid(), start, trackId: track };
    clips.push(clip);
    pasted.push(clip.id);
    if (!tracks.some((t) => t.id === track)) {
      tracks.push({ id: track, type: clipKind(c, s.clips) ?? 'video' });
    }
  }
  tracks.sort(compareTracksForDisplay);
  ctx.notify('Pasted ' + s.clipboard.length + ' clips at playhead', 'success');
  return { ...history, clips, tracks, selectedClipIds: pasted };
}

/**
 * Removes the selected clips, and the selected assets with every clip made from them.
 * Answers the asset names whose files the caller deletes.
 */
export function deleteSelection(s: EditorState): { patch: Patch | null; deletedAssets: string[] } {
  if (s.selectedClipIds.length === 0 && s.selectedAssets.length === 0) return { patch: null, deletedAssets: [] };
  const patch: Patch = recordAll(s);
  let clips = s.clips;
  if (s.selectedClipIds.length > 0) {
    const sel = new Set(s.selectedClipIds);
    clips = clips.filter((c) => !sel.has(c.id));
    patch.selectedClipIds = [];
  }
  const names = s.selectedAssets.map((a) => a.name);
  if (names.length > 0) {
    const gone = new Set(names);
    patch.assets = s.assets.filter((a) => !gone.has(a.name));
    clips = clips.filter((c) => !gone.has(c.name));
    patch.selectedAssets = [];
  }
  patch.clips = clips;
  return { patch, deletedAssets: names };
}
