// Text clips are drawn on a 2-D canvas that becomes the plane's texture. One canvas pixel is one
// project pixel, so the letters keep their shape at font size × 4 pixels.
import type { Clip } from '../types';
import type { Canvas2DLike } from './context';

/** Canvas sides beyond this are drawn at a lower resolution (a texture larger fails to upload). */
export const MAX_TEXT_CANVAS = 8192;

/** Width of one line in the given canvas font. */
export type MeasureText = (font: string, line: string) => number;

export interface TextLayout {
  /** drawn size in project pixels */
  width: number;
  height: number;
  pixelSize: number;
  lineHeight: number;
  lines: string[];
  /** middle of each line, from the top */
  lineY: number[];
  font: string;
  fill: string;
  background: string | null;
  shine: { color: string; blur: number } | null;
}

/**
 * The layout of a text clip: P = font size × 4, lines 1.2 P apart, centred. Without
 * `bg_dimetions` the box is at least 1024 × 256 and wide enough for the widest line (when a
 * measure is given) with half a letter height either side.
 */
export function textLayout(clip: Clip, measure?: MeasureText): TextLayout {
  const pixelSize = (clip.font_size || 14) * 4;
  const lineHeight = 1.2 * pixelSize;
  const lines = String(clip.name ?? '').split('\n');
  const font = `${pixelSize}px "${clip.font ?? ''}"`;
  let widest = 0;
  if (measure) for (const line of lines) widest = Math.max(widest, measure(font, line) || 0);
  const width = clip.bg_dimetions?.x || Math.max(1024, Math.ceil(widest + pixelSize));
  const height = clip.bg_dimetions?.y || Math.max(256, lineHeight * lines.length + pixelSize);
  const first = (height - lineHeight * lines.length) / 2 + lineHeight / 2;
  const bg = clip.font_bgcolor ?? 'transparent';
  const shine = clip.font_shine && clip.font_shine.intensity > 0
    ? { color: clip.font_shine.color || 'white', blur: clip.font_shine.size || 10 }
    : null;
  return {
    width,
    height,
    pixelSize,
    lineHeight,
    lines,
    lineY: lines.map((_, k) => first + k * lineHeight),
    font,
    fill: clip.font_color || 'white',
    background: bg !== 'transparent' ? bg : null,
    shine,
  };
}

/** A measure on a canvas (made when first needed). */
export function canvasMeasure(canvas: Canvas2DLike | (() => Canvas2DLike)): MeasureText {
  let g: CanvasRenderingContext2D | null | undefined;
  return (font, line) => {
    if (g === undefined) g = (typeof canvas === 'function' ? canvas() : canvas).getContext('2d');
    if (!g) return 0;
    g.font = font;
    const w = (g.measureText(line) as TextMetrics | undefined)?.width;
    return typeof w === 'number' && Number.isFinite(w) ? w : 0;
  };
}

/** What makes two text clips look the same (the cache key of their texture). */
export function textKey(clip: Clip, fontGeneration: number): string {
  return JSON.stringify([
    clip.name, clip.font, clip.font_size, clip.font_color, clip.font_bgcolor,
    clip.font_shine ?? null, clip.bg_dimetions ?? null, fontGeneration,
  ]);
}

export interface TextCanvas {
  canvas: Canvas2DLike;
  /** drawn size in project pixels (the canvas itself may be smaller, see MAX_TEXT_CANVAS) */
  width: number;
  height: number;
}

export function drawTextCanvas(clip: Clip, makeCanvas: (w: number, h: number) => Canvas2DLike): TextCanvas {
  // Measured on the canvas it is drawn on; setting the size afterwards clears it.
  const canvas = makeCanvas(1, 1);
  const l = textLayout(clip, canvasMeasure(canvas));
  const scale = Math.min(1, MAX_TEXT_CANVAS / Math.max(l.width, l.height));
  const cw = Math.max(1, Math.round(l.width * scale));
  const ch = Math.max(1, Math.round(l.height * scale));
  canvas.width = cw;
  canvas.height = ch;
  const result = { canvas, width: l.width, height: l.height };
  const g = canvas.getContext('2d');
  if (!g) return result;
  if (scale < 1) g.scale(scale, scale);
  if (l.background) {
    g.fillStyle = l.background;
    g.fillRect(0, 0, l.width, l.height);
  }
  g.fillStyle = l.fill;
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.font = l.font;
  if (l.shine) {
    g.shadowColor = l.shine.color;
    g.shadowBlur = l.shine.blur;
  }
  l.lines.forEach((line, k) => g.fillText(line, l.width / 2, l.lineY[k]));
  return result;
}
