// The export's read-ahead: while frame i is drawn, encoded and saved, the pictures of the next
// frames are already asked of the host (and decoded), a bounded number at a time. The frame loop
// hands drawFrame an invoke that answers from what was asked ahead; anything not asked ahead goes
// to the host as it would have.
import type { Clip } from '../types';
import type { ImageLike, Invoke } from '../render/context';
import { effectVideoFrame } from '../render/effects';
import { clipsAt, framePlan } from '../render/frames';

export interface PictureRequest {
  cmd: 'get_video_frame' | 'get_image_data';
  path: string;
  /** get_video_frame only */
  timeMs?: number;
}

/** The pictures drawFrame asks for at t: each visible video and picture clip, and effect videos. */
export function pictureRequests(clips: readonly Clip[], t: number, projectPath: string | null, settingsFolder: string | null): PictureRequest[] {
  const out: PictureRequest[] = [];
  for (const clip of clipsAt(t, clips)) {
    const plan = framePlan(clip, t, projectPath);
    if (plan.kind === 'video') out.push({ cmd: 'get_video_frame', path: plan.path, timeMs: plan.timeMs });
    else if (plan.kind === 'image') out.push({ cmd: 'get_image_data', path: plan.path });
    else continue;
    const effect = effectVideoFrame(clip, t, settingsFolder);
    if (effect) out.push({ cmd: 'get_video_frame', ...effect });
  }
  return out;
}

/** Frees a bitmap's pixels now; image elements have nothing to close. */
function closeBitmap(img: ImageLike): void {
  (img as { close?: () => void }).close?.();
}

const keyOf = (cmd: string, path: unknown, timeMs: unknown) => cmd + '\n' + String(path) + '\n' + (timeMs === undefined ? '' : String(timeMs));

interface Entry {
  key: string;
  video: boolean;
  frame: number;
  answer: Promise<string>;
  /** the answer, once it came */
  url?: string;
  /** the decoded picture, started for frames close to the one drawn */
  decoded?: Promise<ImageLike>;
}

export interface ReadAheadOptions {
  /** the frames' count */
  frames: number;
  /** the requests of frame i */
  plan(frame: number): PictureRequest[];
  invoke: Invoke;
  decodeImage(url: string): Promise<ImageLike>;
  /** decodes the video frames (else decodeImage) */
  decodeVideoFrame?(url: string): Promise<ImageLike>;
  /** how many frames ahead of the drawn one may be asked for */
  ahead: number;
  /** how many host calls may be waiting at once */
  inFlight: number;
  /** how many frames ahead of the drawn one are decoded before they are drawn */
  decodeAhead: number;
}

export interface ReadAhead {
  /** frame i is about to be drawn: keep the next frames asked for */
  advance(frame: number): void;
  /**
   * The video frame of frame i's own requests that `img` was decoded from (the path and time its
   * get_video_frame was asked with), or null when it is none of them.
   */
  videoSource(frame: number, img: object): { path: string; timeMs: number } | null;
  /** the host call for drawFrame: answered from what was asked ahead when it matches */
  invoke: Invoke;
  /** decoding for drawFrame: a picture decoded ahead, or decoded now */
  decodeImage(url: string): Promise<ImageLike>;
  decodeVideoFrame(url: string): Promise<ImageLike>;
  /** drops what was asked ahead (their answers are not waited for) */
  dispose(): void;
}

export function createReadAhead(o: ReadAheadOptions): ReadAhead {
  // Answers by request, in frame order; pictures every frame shares (a still) are asked once.
  const entries = new Map<string, Entry>();
  const decodedByUrl = new Map<string, Promise<ImageLike>>();
  // The answer each video picture was decoded from.
  const urlOf = new WeakMap<object, string>();
  let planned = 0; // frames whose requests have been issued
  let current = 0;
  let waiting = 0;
  let disposed = false;
  const decodeVideoAny = o.decodeVideoFrame ?? o.decodeImage;
  const decodeVideo = (url: string) =>
    decodeVideoAny(url).then((img) => {
      if (typeof img === 'object' && img) urlOf.set(img, url);
      return img;
    });

  function issue(frame: number, r: PictureRequest): void {
    const key = keyOf(r.cmd, r.path, r.timeMs);
    const known = entries.get(key);
    if (known) {
      known.frame = Math.max(known.frame, frame);
      return;
    }
    waiting++;
    const args = r.cmd === 'get_video_frame' ? { path: r.path, timeMs: r.timeMs as number } : { path: r.path };
    const answer = (o.invoke as (cmd: string, args: unknown) => Promise<string>)(r.cmd, args);
    const entry: Entry = { key, video: r.cmd === 'get_video_frame', frame, answer };
    answer.then(
      (url) => {
        entry.url = url;
        waiting--;
        pump();
      },
      () => {
        waiting--;
        pump();
      },
    );
    entries.set(key, entry);
  }

  function pump(): void {
    if (disposed) return;
    planned = Math.max(planned, current);
    while (planned < o.frames && planned <= current + o.ahead && waiting < o.inFlight) {
      for (const r of o.plan(planned)) issue(planned, r);
      planned++;
    }
    for (const e of entries.values()) {
      if (e.decoded || e.frame > current + o.decodeAhead) continue;
      e.decoded = e.answer.then((url) => {
        let d = decodedByUrl.get(url);
        if (!d) {
          d = (e.video ? decodeVideo : o.decodeImage)(url);
          decodedByUrl.set(url, d);
        }
        return d;
      });
      e.decoded.catch(() => {});
    }
  }

  function advance(frame: number): void {
    current = frame;
    // What only earlier frames wanted is done with. Their bitmaps are closed: the textures hold
    // copies, and a bitmap waiting for the collector holds a whole picture.
    const dropped: Entry[] = [];
    for (const [key, e] of entries) {
      if (e.frame >= frame) continue;
      entries.delete(key);
      dropped.push(e);
    }
    for (const e of dropped) {
      e.answer.then(
        (url) => {
          // the same picture answered for a later frame is still wanted
          if ([...entries.values()].some((x) => x.url === url)) return;
          const d = decodedByUrl.get(url);
          decodedByUrl.delete(url);
          d?.then(closeBitmap, () => {});
        },
        () => {},
      );
    }
    pump();
  }

  const invoke = ((cmd: string, args?: Record<string, unknown>) => {
    if (!disposed && (cmd === 'get_video_frame' || cmd === 'get_image_data')) {
      const e = entries.get(keyOf(cmd, args?.path, cmd === 'get_video_frame' ? args?.timeMs : undefined));
      if (e) return e.answer;
    }
    return (o.invoke as (cmd: string, args?: unknown) => Promise<unknown>)(cmd, args);
  }) as Invoke;

  function videoSource(frame: number, img: object): { path: string; timeMs: number } | null {
    const url = urlOf.get(img);
    if (url === undefined) return null;
    for (const r of o.plan(frame)) {
      if (r.cmd !== 'get_video_frame' || r.timeMs === undefined) continue;
      if (entries.get(keyOf(r.cmd, r.path, r.timeMs))?.url === url) return { path: r.path, timeMs: r.timeMs };
    }
    return null;
  }

  return {
    advance,
    videoSource,
    invoke,
    decodeImage(url) {
      return decodedByUrl.get(url) ?? o.decodeImage(url);
    },
    decodeVideoFrame(url) {
      return decodedByUrl.get(url) ?? decodeVideo(url);
    },
    dispose() {
      disposed = true;
      entries.clear();
      decodedByUrl.clear();
    },
  };
}
