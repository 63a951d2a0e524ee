// What one draw of the compositor is given, and the services it uses.
import type { Camera, Group, Scene, WebGLRenderTarget } from 'three';
import type { HostInvoke } from '../../host';
import type { Clip, ProjectSettings } from '../types';

export interface Holder<T> {
  current: T;
}

/** A lane's value at a timeline moment, fades applied. */
export type Interpolate = (time: number, clip: Clip, lane: string) => unknown;

export type Invoke = HostInvoke;

/** What the compositor needs of a WebGL renderer (tests hand in a stub). */
export interface RendererLike {
  render(scene: Scene, camera: Camera): void;
  setRenderTarget?(target: WebGLRenderTarget | null): void;
}

/** The one argument of drawFrame, for the preview and the export alike. */
export interface FrameContext {
  /** timeline seconds */
  time: number;
  projectConfig: Pick<ProjectSettings, 'width' | 'height'> & Partial<ProjectSettings>;
  currentProjectPath: string | null;
  sceneRef: Holder<Scene | null>;
  rendererRef: Holder<RendererLike | null>;
  cameraRef: Holder<Camera | null>;
  /** the clips to consider, top of the stack first */
  topClips: Holder<readonly Clip[]>;
  groupsRef: Holder<Map<string, Group>>;
  getInterpolatedValueWithFades: Interpolate;
  invoke: Invoke;
  settingsFolder: string | null;
  /** the audible clips under the playhead */
  topAudios: readonly Clip[] | null;
  isPlaying: boolean;
}

/** A decoded picture as the compositor sees it (an HTMLImageElement or ImageBitmap in the page). */
export interface ImageLike {
  width: number;
  height: number;
}

export interface Canvas2DLike {
  width: number;
  height: number;
  getContext(kind: '2d'): CanvasRenderingContext2D | null;
}

export interface Logger {
  log(...args: unknown[]): void;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

/** Services of the compositor; the page gives the browser's, tests give fakes. */
export interface RenderDeps {
  decodeImage(dataUrl: string): Promise<ImageLike>;
  /** video frames' JPEG data URLs, when they are decoded otherwise than pictures */
  decodeVideoFrame?(dataUrl: string): Promise<ImageLike>;
  makeCanvas(width: number, height: number): Canvas2DLike;
  random(): number;
  log: Logger;
  /** bumps when a font finishes loading, so cached text is drawn again */
  fontGeneration(): number;
}

/** One element of fetchVisibleFrames' result; img is null for text. */
export interface VisibleFrame {
  id: string;
  img: ImageLike | null;
  clip: Clip;
}

export function num(v: unknown, fallback = 0): number {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : fallback;
}
