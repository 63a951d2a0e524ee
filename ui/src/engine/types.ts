// Records of a project's timeline and the editor's in-memory state.
// Records are values: an edit builds new records and lists, never changes one in place,
// so history entries, the clipboard and pending timers keep exactly what they captured.
import type { Camera, Group, Scene, WebGLRenderer } from 'three';

/** Width and height (or any x/y pair) in pixels. */
export interface Vec2 {
  x: number;
  y: number;
}

/** One project's configuration (projectConfig.json), keys in the file's order. */
export interface ProjectSettings {
  name: string;
  width: number;
  height: number;
  fps: number;
  backgroundColor: string;
  sampleRate: number;
}

/** Content of trimlark_settings.json; extra keys read from a file are kept. */
export interface AppSettings {
  workspace: string;
  gpu: string | null;
  shortcuts: string;
  [key: string]: unknown;
}

export type AssetType = 'video' | 'audio' | 'image';
export type ClipType = 'video' | 'audio' | 'text';
export type TrackType = 'video' | 'audio' | 'text';
/** What `knowTypeByAssetName` can answer. */
export type MediaKind = 'video' | 'audio' | 'image' | 'text';

/** One media file inside the project's `videos` folder. */
export interface Asset {
  name: string;
  /** project folder + "/videos/" + name */
  path: string;
  /** seconds; 10 until measured, pictures keep 10 */
  duration: number;
  type: AssetType;
  thumbnailUrl: string;
  /** absent when the size is unknown */
  dimensions?: Vec2;
}

export type LaneName = 'opacity' | 'volume' | 'rotation3d' | 'position' | 'zoom' | 'speed';
export const LANES: readonly LaneName[] = ['opacity', 'volume', 'rotation3d', 'position', 'zoom', 'speed'];

export interface Rotation3d {
  rot: number;
  rot3d: number;
}

/** A lane value: a number for scalar lanes, {x,y} for position, {rot,rot3d} for rotation3d. */
export type KeyframeValue = number | Vec2 | Rotation3d | Partial<Vec2> | Partial<Rotation3d> | string;

export interface Keyframe {
  id: string;
  /** seconds from the clip's start */
  time: number;
  value: KeyframeValue;
  /** the same moment in source seconds (speed integral of `time`) */
  originalTime?: number;
}

export type KeyframeMap = Partial<Record<string, Keyframe[]>>;

export type EffectCategory = 'video' | 'audio';
// The effects and their parameters: effectList.ts.
export interface Effect {
  id: string;
  name: string;
  category: EffectCategory;
  instanceId: string;
  // Parameters, each absent until first set.
  vIntensity?: number;
  hIntensity?: number;
  frequency?: number;
  intensity?: number;
  active?: boolean;
  [param: string]: unknown;
}

export const TRANSITION_NAMES = ['smooth_push', 'rgb_split_glitch', 'cube_flip', 'dissolve', 'fade_out_in'] as const;

/** A marker only: stored and shown, nothing draws or mixes it. */
export interface Transition {
  id: string;
  name: string;
  duration: number;
}

export type BlendMode = 'normal' | 'screen' | 'add' | 'multiply' | 'overlay';

export interface FontShine {
  size: number;
  intensity: number;
  color: string | null;
}

/** One block on a track. Optional keys are added by later edits; absent values have defaults. */
export interface Clip {
  id: string;
  /** asset file name, or the text itself for text clips */
  name: string;
  start: number;
  duration: number;
  /** length at speed 1 */
  originalduration: number;
  /** in-point inside the source; absent = 0 */
  beginmoment?: number;
  color: string;
  trackId: number;
  maxduration: number;
  dimensions?: Vec2 | null;
  scale?: number;
  /** absent: derive with knowTypeByAssetName */
  type?: ClipType;
  font?: string | null;
  font_size?: number | null;
  font_shine?: FontShine | null;
  font_color?: string;
  font_bgcolor?: string;
  bg_dimetions?: Vec2;
  fadein?: number;
  fadeout?: number;
  fadeinAudio?: number;
  fadeoutAudio?: number;
  blendmode?: BlendMode | string;
  mute?: boolean;
  keyframes?: KeyframeMap;
  activeKeyframeView?: string | null;
  effects?: Effect[];
  transitions?: Transition[];
}

export interface Track {
  id: number;
  type: TrackType | string;
  lock?: boolean;
  mute?: boolean;
  /** written by clip moves; nothing reads it */
  visible?: boolean;
}

/** Content of a snapshot file; keys in this order. */
export interface ProjectData {
  projectName: string;
  assets: Asset[];
  clips: Clip[];
  tracks: Track[];
  lastModified: number;
}

/** One undo/redo entry; the split operations record theirs without `tracks`. */
export interface HistorySnapshot {
  clips: Clip[];
  assets: Asset[];
  tracks?: Track[];
}

export type ExportStatus = 'idle' | 'exporting' | 'success' | string;

/** The editor's state; every engine operation reads it and replaces members. */
export interface EditorState {
  clips: Clip[];
  assets: Asset[];
  tracks: Track[];
  projectName: string;
  currentProjectPath: string | null;
  projectConfig: ProjectSettings;
  projectLoaded: boolean;
  selectedClipIds: string[];
  selectedAssets: Asset[];
  magneticSnap: boolean;
  past: HistorySnapshot[];
  future: HistorySnapshot[];
  lastSnapshotText: string;
  historyRestoring: boolean;
  clipboard: Clip[];
  draggedClipId: string | null;
  currentTime: number;
  playbackClock: number;
  isPlaying: boolean;
  topClips: Clip[];
  topAudios: Clip[] | null;
  exportStatus: ExportStatus;
  exportProgress: number;
  renderer: WebGLRenderer | null;
  scene: Scene | null;
  camera: Camera | null;
  groupsRef: Map<string, Group>;
  drawFrameHandle: number | null;
  /** the editor screen is shown (track pruning and autosave run only then) */
  editorShown: boolean;
  /** the open project's snapshot could not be read: nothing is autosaved over it */
  autosaveBlocked: boolean;
}

export const DEFAULT_PROJECT_NAME = 'My Awesome Project';

export function defaultProjectSettings(): ProjectSettings {
  return { name: 'New Project', width: 1920, height: 1080, fps: 24, backgroundColor: '#000000', sampleRate: 48000 };
}

// Records are values, so a record's JSON text never changes: it is kept per record, and a
// change serialises only the records it replaced.
const recordText = new WeakMap<object, string>();
function textOfRecord(r: unknown): string {
  if (r === null || typeof r !== 'object') return JSON.stringify(r) ?? 'null';
  let t = recordText.get(r);
  if (t === undefined) {
    t = JSON.stringify(r) ?? 'null';
    recordText.set(r, t);
  }
  return t;
}

/** The JSON texts of the records of {clips, assets, tracks}, list by list. */
export type SnapshotParts = readonly [readonly string[], readonly string[], readonly string[]];

export function snapshotParts(clips: readonly Clip[], assets: readonly Asset[], tracks: readonly Track[]): SnapshotParts {
  return [clips.map(textOfRecord), assets.map(textOfRecord), tracks.map(textOfRecord)];
}

/** True when two snapshots have the same text, compared record by record. */
export function sameSnapshot(a: SnapshotParts, b: SnapshotParts): boolean {
  for (let k = 0; k < 3; k++) {
    const x = a[k];
    const y = b[k];
    if (x.length !== y.length) return false;
    for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  }
  return true;
}

/** The text of snapshot parts (built by concatenation: cheap until it is read). */
export function snapshotPartsText(p: SnapshotParts): string {
  const list = (l: readonly string[]) => {
    let out = '[';
    for (let i = 0; i < l.length; i++) out += i === 0 ? l[i] : ',' + l[i];
    return out + ']';
  };
  return '{"clips":' + list(p[0]) + ',"assets":' + list(p[1]) + ',"tracks":' + list(p[2]) + '}';
}

/** JSON text of the history base: {clips, assets, tracks} in this key order (= JSON.stringify). */
export function snapshotText(clips: readonly Clip[], assets: readonly Asset[], tracks: readonly Track[]): string {
  return snapshotPartsText(snapshotParts(clips, assets, tracks));
}

export function initialEditorState(): EditorState {
  return {
    clips: [],
    assets: [],
    tracks: [],
    projectName: DEFAULT_PROJECT_NAME,
    currentProjectPath: null,
    projectConfig: defaultProjectSettings(),
    projectLoaded: false,
    selectedClipIds: [],
    selectedAssets: [],
    magneticSnap: false,
    past: [],
    future: [],
    lastSnapshotText: snapshotText([], [], []),
    historyRestoring: false,
    clipboard: [],
    draggedClipId: null,
    currentTime: 0,
    playbackClock: 0,
    isPlaying: false,
    topClips: [],
    topAudios: null,
    exportStatus: 'idle',
    exportProgress: 0,
    renderer: null,
    scene: null,
    camera: null,
    groupsRef: new Map(),
    drawFrameHandle: null,
    editorShown: false,
    autosaveBlocked: false,
  };
}

/** Colour classes of clips and their hex values. */
export const COLOR_MAP: Readonly<Record<string, string>> = {
  'bg-blue-600': '#2563eb',
  'bg-emerald-600': '#059669',
  'bg-violet-600': '#7c3aed',
  'bg-amber-600': '#d97706',
  'bg-rose-600': '#e11d48',
  'bg-cyan-600': '#0891b2',
  'bg-indigo-600': '#4f46e5',
};
export const COLOR_CLASSES: readonly string[] = Object.keys(COLOR_MAP);
/** Accent colour when a clip's class is unknown. */
export const FALLBACK_CLIP_HEX = '#4f46e5';

export type NotifyKind = 'success' | 'error';
export type Notify = (message: string, kind: NotifyKind) => void;
