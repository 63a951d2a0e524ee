// The clips an export draws and mixes, and the frame plan.
import { displayTrackOrder, mediaKindOf } from '../model';
import type { Clip, Track } from '../types';

export interface ExportClip extends Clip {
  path: string;
  mute: boolean;
}

/**
 * Every clip with its media path, kind and mute flag set, in stacking order (clips whose track is
 * not displayed first). A clip without an in-point starts at 0. The times stay as they are: frame
 * i must show what the preview shows at i / fps, and rounding them to hundredths moved a clip's
 * picture by up to 5 ms, a frame now and then.
 */
export function exportClipList(clips: readonly Clip[], tracks: readonly Track[], projectPath: string): ExportClip[] {
  const order = displayTrackOrder(tracks, clips);
  const position = new Map<number, number>();
  order.forEach((t, i) => position.set(t.id, i));
  const list = clips.map((clip, index) => {
    const copy: ExportClip = {
      ...clip,
      path: projectPath + '/videos/' + clip.name,
      type: (clip.type ?? mediaKindOf(clip.name, false, clips) ?? undefined) as Clip['type'],
      mute: clip.mute ?? false,
      beginmoment: clip.beginmoment ?? 0,
    };
    return { copy, index, pos: position.get(clip.trackId) ?? -1 };
  });
  list.sort((a, b) => a.pos - b.pos || a.index - b.index);
  return list.map((e) => e.copy);
}

/** The timeline's length: the latest clip end. */
export function timelineEnd(clips: readonly Pick<Clip, 'start' | 'duration'>[]): number {
  let m = 0;
  for (const c of clips) m = Math.max(m, c.start + c.duration);
  return m;
}

export function frameCount(M: number, fps: number): number {
  return Math.ceil(M * fps);
}

/** fps of the project, or 30 when it is 0, missing or not a number. */
export function exportFps(fps: unknown): number {
  const n = typeof fps === 'number' ? fps : Number(fps);
  return Number.isFinite(n) && n > 0 ? n : 30;
}

/** Progress reported after frame i of N. */
export function frameProgress(i: number, N: number): number {
  return Math.floor((i / N) * 70);
}

const AUDIBLE = /\.(mp4|mov|mkv|avi|mp3|wav|ogg)$/;

/** Clips heard in the export: sound-bearing names whose own mute is off (track mute is not read). */
export function audibleExportClips<T extends Clip>(clips: readonly T[]): T[] {
  return clips.filter((c) => AUDIBLE.test(c.name.toLowerCase()) && !c.mute);
}

/** "D:/work/My Film" proposes "d__work_my_film.mp4". */
export function defaultExportName(projectPath: string): string {
  return projectPath.replace(/[^A-Za-z0-9]/g, '_').toLowerCase() + '.mp4';
}
