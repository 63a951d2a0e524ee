// Operations that do not place clips: track flags and order, effects, transitions, and the
// name checks of asset renames and separated sound.
import type { Asset, Clip, EditorState, Effect, EffectCategory } from './types';
import type { EditContext, Patch } from './editing';
import { knowTypeByAssetName } from './model';

export const NO_TRACK_BELOW_WARNING = 'Não há track abaixo da alvo para realizar o deslocamento.';
export const EFFECT_NOT_AVAILABLE = 'Effect not available for this clip type';

/** Negates a track's lock or mute flag (absent counts false). */
export function toggleTrackFlag(s: EditorState, flag: 'lock' | 'mute', trackId: number): Patch | null {
  const i = s.tracks.findIndex((t) => t.id === trackId);
  if (i < 0) return null;
  const tracks = s.tracks.slice();
  tracks[i] = { ...tracks[i], [flag]: !(tracks[i][flag] ?? false) };
  return { tracks };
}

/** Puts a track's clips on a new track 0, every other track one id up. */
export function moveTrackToTop(s: EditorState, trackId: number): Patch {
  const old = s.tracks.find((t) => t.id === trackId);
  const tracks = [
    { id: 0, type: old?.type ?? 'video', lock: false, mute: false },
    ...s.tracks.map((t) => ({ ...t, id: t.id + 1 })),
  ];
  const clips = s.clips.map((c) => ({ ...c, trackId: c.trackId === trackId ? 0 : c.trackId + 1 }));
  return { tracks, clips };
}

/** Swaps a track's place with the next lower id, shifting the ones between. */
export function moveTrackUp(s: EditorState, trackId: number, warn: (m: string) => void): Patch | null {
  let below = -Infinity;
  for (const t of s.tracks) if (t.id < trackId && t.id > below) below = t.id;
  if (below === -Infinity) {
    warn(NO_TRACK_BELOW_WARNING);
    return null;
  }
  const L = below;
  const renumber = (id: number) => (id === trackId ? L : id >= L && id < trackId ? id + 1 : id);
  return {
    tracks: s.tracks.map((t) => ({ ...t, id: renumber(t.id) })),
    clips: s.clips.map((c) => (renumber(c.trackId) === c.trackId ? c : { ...c, trackId: renumber(c.trackId) })),
  };
}

function replaceClip(s: EditorState, clipId: string, f: (c: Clip) => Clip | null): Patch | null {
  const i = s.clips.findIndex((c) => c.id === clipId);
  if (i < 0) return null;
  const next = f(s.clips[i]);
  if (!next) return null;
  const clips = s.clips.slice();
  clips[i] = next;
  return { clips };
}

/** Appends an effect; a picture refuses sound effects and a sound clip refuses picture effects. */
export function addEffectToClip(
  s: EditorState,
  ctx: EditContext,
  clipId: string,
  effectId: string,
  category: EffectCategory,
): Patch | null {
  return replaceClip(s, clipId, (c) => {
    const kind = knowTypeByAssetName(c.name, false, s.clips, ctx.notify);
    if ((kind === 'image' && category === 'audio') || (kind === 'audio' && category === 'video')) {
      ctx.notify(EFFECT_NOT_AVAILABLE, 'error');
      return null;
    }
    const effect: Effect = { id: ctx.uuid(), name: effectId, category, instanceId: ctx.uuid() };
    return { ...c, effects: [...(c.effects ?? []), effect] };
  });
}

/** Merges parameter values into the effect with that instanceId. */
export function updateEffectParams(s: EditorState, clipId: string, instanceId: string, values: Record<string, unknown>): Patch | null {
  return replaceClip(s, clipId, (c) => ({
    ...c,
    effects: (c.effects ?? []).map((e) => (e.instanceId === instanceId ? { ...e, ...values } : e)),
  }));
}

/** Removes the effects with that id. */
export function removeEffectFromClip(s: EditorState, clipId: string, id: string): Patch | null {
  return replaceClip(s, clipId, (c) => ({ ...c, effects: (c.effects ?? []).filter((e) => e.id !== id) }));
}

/** Appends a transition marker. */
export function addTransitionToClip(s: EditorState, ctx: EditContext, clipId: string, name: string, length = 0.5): Patch | null {
  return replaceClip(s, clipId, (c) => ({
    ...c,
    transitions: [...(c.transitions ?? []), { id: ctx.uuid(), name, duration: length }],
  }));
}

/** Why a new asset name cannot be used, or null when it can. */
export function renameRefusal(assets: readonly Asset[], oldName: string, newName: string): string | null {
  if (newName === '.' || newName === '..' || newName.includes('/') || newName.includes('\\') || newName.includes('..')) {
    return 'Invalid file name: ' + newName;
  }
  if (assets.some((a) => a.name === newName && a.name !== oldName)) {
    return 'A file named ' + newName + ' already exists';
  }
  return null;
}

/** The asset-list and clip-list change of a rename. */
export function renamePatch(s: EditorState, oldName: string, newName: string, project: string): Patch {
  return {
    clips: s.clips.map((c) => (c.name === oldName ? { ...c, name: newName } : c)),
    assets: s.assets.map((a) => (a.name === oldName ? { ...a, name: newName, path: project + '/videos/' + newName } : a)),
  };
}

/** "interview.mp4" → "interview.mp3". */
export function separatedSoundName(clipName: string): string {
  const dot = clipName.lastIndexOf('.');
  return (dot < 0 ? clipName : clipName.slice(0, dot)) + '.mp3';
}

/**
 * The name under which a clip's separated sound goes into the library: the plain ".mp3" name,
 * unless another file holds it (letter case ignored), then "name (1).mp3" and so on.
 */
export function freeSoundName(s: EditorState, clip: Clip): string {
  const base = separatedSoundName(clip.name);
  const taken = (n: string) => s.assets.some((a) => a.name.toLowerCase() === n.toLowerCase());
  // An earlier separation of this source left an audio clip of that name carrying the
  // source clip's length limit; its file is the same sound and may be replaced.
  const madeBySeparation = (n: string) =>
    s.clips.some((c) => c.name === n && c.type === 'audio' && c.maxduration === clip.maxduration);
  if (!taken(base) || madeBySeparation(base)) return base;
  const stem = base.slice(0, -4);
  for (let i = 1; ; i++) {
    const n = `${stem} (${i}).mp3`;
    if (!taken(n)) return n;
  }
}
