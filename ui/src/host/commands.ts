// The host's commands as the page calls them: name, mode, argument keys with their kinds (in
// the order the host reads them) and the result. The host's own table is the contract; a test
// compares this copy with what `trimlark-invoke --commands` prints, and every call of the page
// goes through `HostInvoke`, so a renamed command or key is a type error here and a failed
// test there.
import type { ProjectSettings } from '../engine/types';

/** How the host reads an argument; the names are the host's. */
export type ArgKind = 'text' | 'u32' | 'u64' | 'f64' | 'optional u32' | 'json' | 'settings' | 'frame rate';

interface KindTypes {
  text: string;
  u32: number;
  u64: number;
  f64: number;
  'optional u32': number | null;
  json: unknown;
  settings: ProjectSettings;
  /** any positive finite number */
  'frame rate': number;
}

/** Result of `get_duration`, in seconds. */
export interface MediaDuration {
  duration: number;
}

/** Result of `get_asset_dimensions`: x = width, y = height. */
export interface AssetDimensions {
  x: number;
  y: number;
}

/** One project of `list_projects`. */
export interface ProjectListEntry {
  name: string;
  path: string;
  thumbnail?: string | null;
}

/** One item of `check_notifications`. */
export interface Notification {
  id: string;
  title: string;
  type_?: string | null;
  description: string;
  image?: string | null;
  link?: string | null;
  link_text?: string | null;
  repeat?: boolean;
}

declare const resultType: unique symbol;
/** Carries a command's result type; holds nothing at run time. */
export interface Returns<T> {
  readonly [resultType]?: T;
}
const returns = <T>(): Returns<T> => ({});

export interface CommandSpec {
  /** sync: answered on the host's main thread inside the call; async: a task */
  mode: 'sync' | 'async';
  /** keys the page sends; what the shell supplies (the application, the export state) is not listed */
  args: Record<string, ArgKind>;
  result: Returns<unknown>;
}

export const HOST_COMMANDS = {
  // File commands
  copy_file: { mode: 'sync', args: { source: 'text', destination: 'text' }, result: returns<string>() },
  move_file: { mode: 'sync', args: { source: 'text', destination: 'text' }, result: returns<string>() },
  rename_file: { mode: 'sync', args: { oldPath: 'text', newPath: 'text' }, result: returns<null>() },
  delete_file: { mode: 'sync', args: { path: 'text' }, result: returns<null>() },
  list_assets: { mode: 'sync', args: { projectPath: 'text' }, result: returns<string[]>() },
  import_asset: { mode: 'async', args: { projectPath: 'text', filePath: 'text' }, result: returns<string>() },
  transfer_folder_content: { mode: 'async', args: { oldPath: 'text', newPath: 'text' }, result: returns<null>() },
  // Project folders
  list_projects: { mode: 'sync', args: { rootPath: 'text' }, result: returns<ProjectListEntry[]>() },
  delete_project: { mode: 'sync', args: { path: 'text' }, result: returns<null>() },
  create_project_setup: { mode: 'async', args: { rootPath: 'text', projectName: 'text', config: 'settings' }, result: returns<string>() },
  save_project_config: { mode: 'async', args: { path: 'text', config: 'settings' }, result: returns<string>() },
  load_project_config: { mode: 'async', args: { path: 'text' }, result: returns<ProjectSettings>() },
  // Project snapshots
  save_project_data: { mode: 'sync', args: { projectPath: 'text', data: 'text', timestamp: 'u64' }, result: returns<null>() },
  load_latest_project: { mode: 'sync', args: { projectPath: 'text' }, result: returns<string>() },
  list_project_files: { mode: 'sync', args: { projectPath: 'text' }, result: returns<string[]>() },
  read_specific_file: { mode: 'sync', args: { projectPath: 'text', fileName: 'text' }, result: returns<string>() },
  load_specific_project: { mode: 'sync', args: { projectPath: 'text', fileName: 'text' }, result: returns<string>() },
  // Workspace and settings folders
  init_workspace_structure: { mode: 'async', args: { path: 'text' }, result: returns<null>() },
  init_settings_structure: { mode: 'async', args: { path: 'text' }, result: returns<null>() },
  read_settings_file: { mode: 'async', args: { path: 'text' }, result: returns<string>() },
  save_settings_file: { mode: 'async', args: { path: 'text', content: 'text' }, result: returns<null>() },
  // Media probing, frames, waveforms
  get_duration: { mode: 'async', args: { path: 'text' }, result: returns<MediaDuration>() },
  get_asset_dimensions: { mode: 'async', args: { path: 'text' }, result: returns<AssetDimensions>() },
  get_system_gpus: { mode: 'async', args: {}, result: returns<string[]>() },
  /** a data URL */
  get_video_frame: { mode: 'async', args: { path: 'text', timeMs: 'f64' }, result: returns<string>() },
  get_preview_frame: { mode: 'async', args: { path: 'text', timeMs: 'f64', width: 'optional u32' }, result: returns<string>() },
  /** the thumbnail's path */
  generate_thumbnail: { mode: 'async', args: { projectPath: 'text', fileName: 'text', timeSeconds: 'f64' }, result: returns<string>() },
  get_image_data: { mode: 'async', args: { path: 'text' }, result: returns<string>() },
  get_waveform_data: { mode: 'async', args: { path: 'text', samples: 'u64' }, result: returns<number[]>() },
  /** the MP3's file name */
  extract_audio: { mode: 'async', args: { projectPath: 'text', fileName: 'text' }, result: returns<string>() },
  // Export
  save_export_frame: { mode: 'async', args: { projectPath: 'text', frameIndex: 'u32', pngBase64: 'text' }, result: returns<null>() },
  save_export_audio: { mode: 'async', args: { projectPath: 'text', wavBase64: 'text' }, result: returns<null>() },
  assemble_exported_video: {
    mode: 'async',
    args: { projectPath: 'text', targetPath: 'text', fps: 'frame rate', duration: 'f64', width: 'u32', height: 'u32' },
    result: returns<null>(),
  },
  export_video: {
    mode: 'async',
    args: { projectPath: 'text', exportPath: 'text', trimlarkSettings: 'text', projectDimensions: 'json', clips: 'json' },
    result: returns<null>(),
  },
  cancel_export: { mode: 'async', args: {}, result: returns<null>() },
  // Online content and downloads
  /** the catalogue as the content server sent it */
  fetch_cloud_fonts: { mode: 'async', args: {}, result: returns<unknown>() },
  download_font_file: { mode: 'async', args: { url: 'text', path: 'text' }, result: returns<null>() },
  /** the effect video's local path */
  sync_video_effect: { mode: 'async', args: { settingsFolder: 'text', videoName: 'text' }, result: returns<string>() },
  check_notifications: { mode: 'async', args: { settingsPath: 'text' }, result: returns<Notification[]>() },
  list_fonts: { mode: 'sync', args: { fontsPath: 'text' }, result: returns<string[]>() },
  open_font_folder: { mode: 'sync', args: { path: 'text' }, result: returns<null>() },
  download_youtube_video: { mode: 'async', args: { projectPath: 'text', settingsFolder: 'text', url: 'text' }, result: returns<string>() },
} as const satisfies Record<string, CommandSpec>;

export type CommandName = keyof typeof HOST_COMMANDS;

type ArgKinds<K extends CommandName> = (typeof HOST_COMMANDS)[K]['args'];
type RequiredArgs<A> = { [P in keyof A as A[P] extends 'optional u32' ? never : P]: A[P] extends ArgKind ? KindTypes[A[P]] : never };
type OptionalArgs<A> = { [P in keyof A as A[P] extends 'optional u32' ? P : never]?: A[P] extends ArgKind ? KindTypes[A[P]] : never };
type Flat<T> = { [P in keyof T]: T[P] };

/** The argument object of a command; an optional u32 may be left out. */
export type ArgsOf<K extends CommandName> = Flat<RequiredArgs<ArgKinds<K>> & OptionalArgs<ArgKinds<K>>>;

export type ResultOf<K extends CommandName> = (typeof HOST_COMMANDS)[K]['result'] extends Returns<infer T> ? T : never;

/** A command without arguments may be called without an argument object. */
export type ArgsParam<K extends CommandName> = {} extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/** A host command call; rejects with the host's failure text. */
export type HostInvoke = <K extends CommandName>(cmd: K, ...args: ArgsParam<K>) => Promise<ResultOf<K>>;
