// Which picture each visible clip contributes to a frame, fetched from the host.
import { sourceTimeAt } from '../keyframes';
import type { Clip } from '../types';
import type { FrameContext, ImageLike, RenderDeps, VisibleFrame } from './context';

const SOUND_NAME = /\.(mp3|wav|ogg|aac|m4a|flac)$/i;
const PICTURE_NAME = /\.(jpg|jpeg|png|webp)$/i;

/** What the frame at t asks of the host for one clip. */
export type FramePlan =
  | { kind: 'none' }
  | { kind: 'text' }
  | { kind: 'image'; path: string }
  | { kind: 'video'; path: string; timeMs: number };

export function framePlan(clip: Clip, t: number, projectPath: string | null): FramePlan {
  if (SOUND_NAME.test(clip.name)) return { kind: 'none' };
  const local = t - clip.start;
  const source = sourceTimeAt(local, clip) + (clip.beginmoment ?? 0);
  const path = (projectPath ?? '') + '/videos/' + clip.name;
  // The name is tested before the type, so a text whose words end in ".png" is fetched as a picture.
  if (PICTURE_NAME.test(clip.name)) return { kind: 'image', path };
  if (clip.type === 'text') return { kind: 'text' };
  return { kind: 'video', path, timeMs: source * 1000 };
}

/** Clips of the stack drawn at t, bottom first (the end is exclusive). */
export function clipsAt(t: number, topClips: readonly Clip[]): Clip[] {
  const out: Clip[] = [];
  for (let i = topClips.length - 1; i >= 0; i--) {
    const c = topClips[i];
    if (c.start <= t && t < c.start + c.duration) out.push(c);
  }
  return out;
}

/**
 * Decoded pictures by data URL: a picture clip, or a paused video, answers the same text on every
 * draw, and decoding a 1080p picture costs more than the rest of the draw.
 */
export class DecodeCache {
  private map = new Map<string, Promise<ImageLike>>();
  constructor(private decode: (url: string) => Promise<ImageLike>, private limit = 16) {}

  get(url: string): Promise<ImageLike> {
    const hit = this.map.get(url);
    if (hit) {
      this.map.delete(url);
      this.map.set(url, hit);
      // The export closes the bitmaps of the frames it has drawn: a closed one is decoded again.
      return hit.then((img) => (img.width > 0 ? img : this.fresh(url)));
    }
    return this.fresh(url);
  }

  private fresh(url: string): Promise<ImageLike> {
    const p = this.decode(url);
    this.map.set(url, p);
    p.catch(() => this.map.delete(url));
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value as string);
    return p;
  }
}

export async function fetchVisibleFrames(
  t: number,
  ctx: FrameContext,
  deps: Pick<RenderDeps, 'decodeImage' | 'decodeVideoFrame'>,
): Promise<VisibleFrame[]> {
  const clips = clipsAt(t, ctx.topClips.current ?? []);
  const results = await Promise.all(
    clips.map(async (clip): Promise<VisibleFrame | null> => {
      const plan = framePlan(clip, t, ctx.currentProjectPath);
      try {
        switch (plan.kind) {
          case 'none':
            return null;
          case 'text':
            return { id: clip.id, img: null, clip };
          case 'image': {
            const url = await ctx.invoke('get_image_data', { path: plan.path });
            return { id: clip.id, img: await deps.decodeImage(url), clip };
          }
          case 'video': {
            const url = await ctx.invoke('get_video_frame', { path: plan.path, timeMs: plan.timeMs });
            return { id: clip.id, img: await (deps.decodeVideoFrame ?? deps.decodeImage)(url), clip };
          }
        }
      } catch {
        return null;
      }
    }),
  );
  return results.filter((f): f is VisibleFrame => f !== null);
}
