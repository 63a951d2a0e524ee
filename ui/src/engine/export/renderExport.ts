// The export's frame loop: draw each frame off-screen, read it back, store it as PNG through the
// host (a frame that is a video's picture as it is, is named instead, and is neither asked for
// nor drawn once the timeline shows it to be one), mix the sound, then ask the host to assemble
// the MP4.
import type { Camera, Group, Scene } from 'three';
import { ExportAborted, startExportMix, type MixDeps } from '../audio/mix';
import type { FrameContext, ImageLike, Interpolate, Invoke, Logger, RendererLike } from '../render/context';
import type { DrawFrame } from '../render/drawFrame';
import { createCamera } from '../render/scene';
import type { ProjectSettings } from '../types';
import { audibleExportClips, frameCount, frameProgress, timelineEnd, type ExportClip } from './clipList';
import type { FrameEncoder } from './encoder';
import { directPicture, directView, untouchedVideoFrame } from './direct';
import { createReadAhead, pictureRequests } from './readAhead';

export const NO_CLIPS_MESSAGE = 'Nenhum clip na timeline.';

// The read-ahead's bounds: frames asked for ahead of the one drawn, host calls waiting at once,
// and frames decoded before their turn (a decoded 1080p picture holds 8 MB).
const READ_AHEAD_FRAMES = 12;
const READ_AHEAD_CALLS = 8;
const DECODE_AHEAD_FRAMES = 6;

export interface ExportRequest {
  targetPath: string;
  fps: number;
  projectConfig: ProjectSettings;
  currentProjectPath: string;
  clips: ExportClip[];
  sceneRef: { current: Scene | null };
  cameraRef: { current: Camera | null };
  groupsRef: { current: Map<string, Group> };
  getInterpolatedValueWithFades: Interpolate;
  settingsFolder: string | null;
  onProgress(percent: number): void;
  onError(message: string): void;
  /** aborting stops the frame loop, the mix and the assembly request */
  signal?: AbortSignal;
}

/** An off-screen renderer with its render target, read back as RGBA, bottom row first. */
export interface ExportSurface {
  renderer: RendererLike;
  /** points the renderer at the target */
  bind(): void;
  render(scene: Scene, camera: Camera): void;
  /** into the buffer when given (W × H × 4 bytes), else a new one */
  readPixels(into?: Uint8Array): Uint8Array;
  release(): void;
}

export interface ExportDeps {
  invoke: Invoke;
  log: Logger;
  /** drawFrame, decoding its pictures with `decodeImage` and its video frames with `decodeVideoFrame` */
  loadEngine(overrides: { decodeImage(url: string): Promise<ImageLike>; decodeVideoFrame(url: string): Promise<ImageLike> }): DrawFrame;
  /** decodes a picture answered by the host (the read-ahead decodes the next frames' early) */
  decodeImage(url: string): Promise<ImageLike>;
  /** decodes a video frame answered by the host (else decodeImage does) */
  decodeVideoFrame?(url: string): Promise<ImageLike>;
  createSurface(width: number, height: number): ExportSurface;
  createEncoder(): FrameEncoder;
  mix: Omit<MixDeps, 'invoke' | 'log' | 'signal'>;
}

export type ExportOutcome = 'done' | 'failed' | 'aborted';

function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err);
}

/** Resolves with the promise, or rejects with ExportAborted as soon as the signal fires. */
function unlessAborted<T>(p: Promise<T>, signal?: AbortSignal): Promise<T> {
  if (!signal) return p;
  if (signal.aborted) return Promise.reject(new ExportAborted());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new ExportAborted());
    signal.addEventListener('abort', onAbort, { once: true });
    p.then(
      (v) => {
        signal.removeEventListener('abort', onAbort);
        resolve(v);
      },
      (e) => {
        signal.removeEventListener('abort', onAbort);
        reject(e);
      },
    );
  });
}

/**
 * Runs one export to its end. Failures go to onError and answer "failed"; only a failure to make
 * the renderer, target or canvas is thrown. `hostWork` receives the assembly's promise, which
 * goes on in the host after an abort.
 */
export async function renderExport(
  req: ExportRequest,
  deps: ExportDeps,
  hostWork?: (p: Promise<unknown>) => void,
): Promise<ExportOutcome> {
  const W = req.projectConfig.width;
  const H = req.projectConfig.height;
  const M = timelineEnd(req.clips);
  if (!(M > 0)) {
    req.onError(NO_CLIPS_MESSAGE);
    return 'failed';
  }
  deps.log.log('[Export] duração total:', M);
  const N = frameCount(M, req.fps);
  // Files whose pictures this export found to be whole frames as they are.
  const framing = new Set<string>();
  let untouched: (frame: number) => { path: string; timeMs: number } | null = () => null;
  const readAhead = createReadAhead({
    frames: N,
    // A frame the timeline shows to be a video's frame as it is asks for nothing.
    plan: (i) => (untouched(i) ? [] : pictureRequests(req.clips, i / req.fps, req.currentProjectPath, req.settingsFolder)),
    invoke: deps.invoke,
    decodeImage: deps.decodeImage,
    decodeVideoFrame: deps.decodeVideoFrame,
    ahead: READ_AHEAD_FRAMES,
    inFlight: READ_AHEAD_CALLS,
    decodeAhead: DECODE_AHEAD_FRAMES,
  });
  const drawFrame = deps.loadEngine({ decodeImage: readAhead.decodeImage, decodeVideoFrame: readAhead.decodeVideoFrame });
  const surface = deps.createSurface(W, H);
  let encoder: FrameEncoder;
  try {
    encoder = deps.createEncoder();
  } catch (err) {
    surface.release();
    throw err;
  }
  const signal = req.signal;
  try {
    const camera = req.cameraRef.current ?? createCamera(W, H);
    const scene = req.sceneRef.current;
    untouched = (i) =>
      scene && framing.size > 0 && directView(scene, camera, W, H)
        ? untouchedVideoFrame({
            clips: req.clips,
            time: i / req.fps,
            width: W,
            height: H,
            interp: req.getInterpolatedValueWithFades,
            projectPath: req.currentProjectPath,
            settingsFolder: req.settingsFolder,
            framesTheExport: (path) => framing.has(path),
          })
        : null;

    let failure: unknown = null;

    // A frame named from the timeline whose video has no picture there is what the current path
    // draws when get_video_frame fails: the frame without that clip.
    const withoutClips = (): Uint8Array => {
      const shown = [...req.groupsRef.current.values()].filter((g) => g.visible);
      for (const g of shown) g.visible = false;
      try {
        surface.bind();
        if (scene) surface.render(scene, camera);
        return surface.readPixels(encoder.buffer(W * H * 4));
      } finally {
        for (const g of shown) g.visible = true;
      }
    };
    const drawnInstead = async (index: number, source: { path: string; timeMs: number }, err: unknown) => {
      const shown = await deps.invoke('get_video_frame', { path: source.path, timeMs: source.timeMs }).then(
        () => true,
        () => false,
      );
      // The picture is there: the save failed for another reason.
      if (shown || failure) throw err;
      if (signal?.aborted) throw new ExportAborted();
      const pngBase64 = await encoder.encode(withoutClips(), W, H);
      if (signal?.aborted) throw new ExportAborted();
      await deps.invoke('save_export_frame', { projectPath: req.currentProjectPath, frameIndex: index, pngBase64 });
    };
    const ctxBase: Omit<FrameContext, 'time'> = {
      projectConfig: req.projectConfig,
      currentProjectPath: req.currentProjectPath,
      sceneRef: req.sceneRef,
      // drawFrame's own render would be drawn over at once by the one before the read-back.
      rendererRef: { current: { render() {} } },
      cameraRef: { current: camera },
      topClips: { current: req.clips },
      groupsRef: req.groupsRef,
      getInterpolatedValueWithFades: req.getInterpolatedValueWithFades,
      invoke: readAhead.invoke,
      settingsFolder: req.settingsFolder,
      topAudios: [],
      isPlaying: false,
    };

    // The sound needs nothing of the frames: it is mixed while they are drawn, and sent after.
    const mix = startExportMix(audibleExportClips(req.clips), M, req.currentProjectPath, req.getInterpolatedValueWithFades, {
      ...deps.mix,
      invoke: deps.invoke,
      log: deps.log,
      signal,
    });

    // Frames are drawn one after another; their PNGs encode in parallel and go to the host in
    // frame order without waiting for the answers before them (the host's encoder takes them in
    // order), except frame 0, which starts the host's encoder and is answered before any other is
    // sent. Answers are taken in order, with a bounded number of frames in flight.
    let saved: Promise<void> = Promise.resolve();
    let sending: Promise<void> = Promise.resolve();
    const inFlight: Promise<void>[] = [];
    // Two frames a worker: one encoding, one on its way to the host, whose answer comes late on
    // a busy machine.
    const limit = 2 * Math.max(1, encoder.parallelism) + 1;
    for (let i = 0; i < N; i++) {
      if (signal?.aborted) throw new ExportAborted();
      if (failure) break;
      const t = i / req.fps;
      readAhead.advance(i);
      // A frame the timeline shows to be a video's frame as it is is named without being drawn.
      const told = untouched(i);
      let source = told;
      let picture: ImageData | null = null;
      if (!told) {
        surface.bind();
        await drawFrame({ ...ctxBase, time: t });
        if (signal?.aborted) throw new ExportAborted();
        // A frame that is one picture drawn one to one is that picture: it needs no drawing. When
        // the picture is a video frame the host answered, the host encodes the frame it decoded.
        picture = scene ? directPicture(scene, camera, W, H) : null;
        source = picture ? readAhead.videoSource(i, picture) : null;
        if (source) framing.add(source.path);
      }
      let png: Promise<string>;
      if (source) png = Promise.resolve('');
      else {
        let pixels = encoder.buffer(W * H * 4);
        if (picture) pixels.set(picture.data);
        else {
          if (scene) surface.render(scene, camera);
          pixels = surface.readPixels(pixels);
        }
        png = encoder.encode(pixels, W, H);
        png.catch(() => {});
      }
      const index = i;
      const before = sending;
      let sent!: () => void;
      sending = new Promise<void>((resolve) => (sent = resolve));
      const answer = (async () => {
        try {
          await before;
          const pngBase64 = await png;
          if (failure) return;
          if (signal?.aborted) throw new ExportAborted();
          const named = source ? { sourcePath: source.path, sourceTimeMs: source.timeMs } : {};
          const call = deps.invoke('save_export_frame', { projectPath: req.currentProjectPath, frameIndex: index, pngBase64, ...named });
          if (index > 0) sent();
          if (told) await call.catch((err: unknown) => drawnInstead(index, told, err));
          else await call;
        } catch (err) {
          failure ??= err; // nothing more is sent
          throw err;
        } finally {
          sent();
        }
      })();
      answer.catch(() => {});
      saved = saved.then(async () => {
        if (failure) return;
        try {
          await answer;
          req.onProgress(frameProgress(index, N));
        } catch (err) {
          failure ??= err;
        }
      });
      inFlight.push(saved);
      if (inFlight.length >= limit) await inFlight.shift();
    }
    await saved;
    if (failure) throw failure;
    if (signal?.aborted) throw new ExportAborted();
    req.onProgress(70);

    await mix.send();
    if (signal?.aborted) throw new ExportAborted();
    req.onProgress(85);

    const assembly = deps.invoke('assemble_exported_video', {
      projectPath: req.currentProjectPath,
      targetPath: req.targetPath,
      fps: req.fps,
      duration: M,
      width: W,
      height: H,
    });
    hostWork?.(assembly.catch(() => {}));
    await unlessAborted(assembly, signal);
    req.onProgress(100);
    return 'done';
  } catch (err) {
    if (err instanceof ExportAborted || signal?.aborted) {
      deps.log.log('[Export] interrompido.');
      return 'aborted';
    }
    req.onError(messageOf(err));
    return 'failed';
  } finally {
    readAhead.dispose();
    surface.release();
    encoder.dispose();
  }
}
