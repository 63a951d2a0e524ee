// Small arithmetic of the monitors, kept pure for tests.
import type { Clip } from '../../engine/types';
import { placeClip } from '../../engine/render/compose';
import { canvasMeasure, textLayout, type MeasureText } from '../../engine/render/text';

export const FRAME_THROTTLE_MS = 50;
export const SOURCE_TICK_MS = 100;
export const PROGRAM_MAX_WIDTH = 896;

/** The video's sound as extracted into the project: the name without its last extension, .mp3. */
export function extractedSoundPath(projectPath: string, name: string): string {
  const i = name.lastIndexOf('.');
  const base = i > 0 ? name.slice(0, i) : name;
  return projectPath + '/extracted_audios/' + base + '.mp3';
}

/** Scrub-bar time: the pointer's fraction of the bar (clamped) times the duration. */
export function scrubTime(x: number, left: number, width: number, duration: number): number {
  const f = width > 0 ? Math.min(1, Math.max(0, (x - left) / width)) : 0;
  return f * duration;
}

/** In-to-out band as percentages of the duration (an unknown duration counts as 1). */
export function bandGeometry(inPoint: number, outPoint: number, duration: number): { left: number; width: number } {
  const d = duration > 0 ? duration : 1;
  return { left: (inPoint / d) * 100, width: ((outPoint - inPoint) / d) * 100 };
}

/** Size of the program picture box: portrait fills the height, else the width up to 896 px. */
export function programBox(availW: number, availH: number, projW: number, projH: number): { width: number; height: number } {
  const aspect = projW > 0 && projH > 0 ? projW / projH : 16 / 9;
  if (projH > projW) {
    const h = Math.max(0, availH);
    const w = Math.min(availW, h * aspect);
    return { width: w, height: w / aspect };
  }
  const w = Math.max(0, Math.min(availW, PROGRAM_MAX_WIDTH, availH * aspect));
  return { width: w, height: w / aspect };
}

export interface DrawnRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

type Interp = (time: number, clip: Clip, lane: string) => unknown;

let measure: MeasureText | undefined;
function pageMeasure(): MeasureText | undefined {
  if (!measure && typeof document !== 'undefined') {
    measure = canvasMeasure(() => document.createElement('canvas'));
  }
  return measure;
}

/** Where a clip's picture is drawn, in project pixels, as the compositor places it. */
export function drawnRect(clip: Clip, t: number, W: number, H: number, interp: Interp): DrawnRect {
  const isText = clip.type === 'text';
  const img = isText ? null : { width: clip.dimensions?.x || W, height: clip.dimensions?.y || H };
  const textSize = isText ? textLayout(clip, pageMeasure()) : undefined;
  const p = placeClip(clip, img, 0, t, W, H, interp as Parameters<typeof placeClip>[6], textSize);
  const cx = p.x;
  const cy = -p.y;
  return { left: cx - p.width / 2, top: cy - p.height / 2, width: p.width, height: p.height };
}

/** The first clip (in drawing order, top first) whose drawn picture holds the point. */
export function pickClip(clips: readonly Clip[], x: number, y: number, t: number, W: number, H: number, interp: Interp): Clip | null {
  for (const c of clips) {
    const r = drawnRect(c, t, W, H, interp);
    if (x >= r.left && x <= r.left + r.width && y >= r.top && y <= r.top + r.height) return c;
  }
  return null;
}
