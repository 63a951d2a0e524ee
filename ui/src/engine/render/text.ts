// Text clips are drawn on a 2-D canvas that becomes the plane's texture.
import type { Clip } from '../types';
import type { Canvas2DLike } from './context';

export interface TextLayout {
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

export function textLayout(clip: Clip): TextLayout {
  const pixelSize = (clip.font_size || 14) * 4;
  const lineHeight = 1.2 * pixelSize;
  const lines = String(clip.name ?? '').split('\n');
  const width = clip.bg_dimetions?.x || 1024;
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
    font: `${pixelSize}px "${clip.font ?? ''}"`,
    fill: clip.font_color || 'white',
    background: bg !== 'transparent' ? bg : null,
    shine,
  };
}

/** What makes two text clips look the same (the cache key of their texture). */
export function textKey(clip: Clip, fontGeneration: number): string {
  return JSON.stringify([
    clip.name, clip.font, clip.font_size, clip.font_color, clip.font_bgcolor,
    clip.font_shine ?? null, clip.bg_dimetions ?? null, fontGeneration,
  ]);
}

export function drawTextCanvas(clip: Clip, makeCanvas: (w: number, h: number) => Canvas2DLike): Canvas2DLike {
  const l = textLayout(clip);
  const canvas = makeCanvas(l.width, l.height);
  canvas.width = l.width;
  canvas.height = l.height;
  const g = canvas.getContext('2d');
  if (!g) return canvas;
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
  return canvas;
}
