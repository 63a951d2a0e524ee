// The host's commands as the page calls them. The host's own table is the contract: the names,
// modes and argument keys with their kinds (in the order the host reads them) are generated
// from it into commands.generated.ts (scripts/gen-command-table.mjs; scripts/test fails when
// that file differs from the host's); the results are written here. Every call of the page goes
// through `HostInvoke`, so a renamed command or key is a type error.
import type { ProjectSettings } from '../engine/types';
import { HOST_COMMANDS } from './commands.generated';

export { HOST_COMMANDS };

/** How the host reads an argument; the names are the host's. */
export type ArgKind = 'text' | 'u32' | 'u64' | 'f64' | 'optional u32' | 'optional text' | 'optional f64' | 'json' | 'settings' | 'frame rate';

interface KindTypes {
  text: string;
  u32: number;
  u64: number;
  f64: number;
  'optional u32': number | null;
  'optional text': string | null;
  'optional f64': number | null;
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

/** A row of the generated table. */
export interface CommandArgsSpec {
  /** sync: answered on the host's main thread inside the call; async: a task */
  mode: 'sync' | 'async';
  /** keys the page sends; what the shell supplies (the application, the export state) is not listed */
  args: Record<string, ArgKind>;
}

export type CommandName = keyof typeof HOST_COMMANDS;

/** What each command answers with. */
export const COMMAND_RESULTS = {
  // File commands
  copy_file: returns<string>(),
  move_file: returns<string>(),
  rename_file: returns<null>(),
  delete_file: returns<null>(),
  list_assets: returns<string[]>(),
  import_asset: returns<string>(),
  transfer_folder_content: returns<null>(),
  // Project folders
  list_projects: returns<ProjectListEntry[]>(),
  delete_project: returns<null>(),
  create_project_setup: returns<string>(),
  save_project_config: returns<string>(),
  load_project_config: returns<ProjectSettings>(),
  // Project snapshots
  save_project_data: returns<null>(),
  load_latest_project: returns<string>(),
  list_project_files: returns<string[]>(),
  read_specific_file: returns<string>(),
  load_specific_project: returns<string>(),
  // Workspace and settings folders
  init_workspace_structure: returns<null>(),
  init_settings_structure: returns<null>(),
  read_settings_file: returns<string>(),
  save_settings_file: returns<null>(),
  // Media probing, frames, waveforms
  get_duration: returns<MediaDuration>(),
  get_asset_dimensions: returns<AssetDimensions>(),
  get_system_gpus: returns<string[]>(),
  /** a data URL */
  get_video_frame: returns<string>(),
  get_preview_frame: returns<string>(),
  /** the thumbnail's path */
  generate_thumbnail: returns<string>(),
  get_image_data: returns<string>(),
  get_waveform_data: returns<number[]>(),
  /** the MP3's file name */
  extract_audio: returns<string>(),
  // Export
  save_export_frame: returns<null>(),
  save_export_audio: returns<null>(),
  assemble_exported_video: returns<null>(),
  export_video: returns<null>(),
  cancel_export: returns<null>(),
  // Online content and downloads
  /** the catalogue as the content server sent it */
  fetch_cloud_fonts: returns<unknown>(),
  download_font_file: returns<null>(),
  /** the effect video's local path */
  sync_video_effect: returns<string>(),
  check_notifications: returns<Notification[]>(),
  list_fonts: returns<string[]>(),
  open_font_folder: returns<null>(),
  download_youtube_video: returns<string>(),
} as const satisfies { [K in CommandName]: Returns<unknown> };

type ArgKinds<K extends CommandName> = (typeof HOST_COMMANDS)[K]['args'];
type RequiredArgs<A> = { [P in keyof A as A[P] extends `optional ${string}` ? never : P]: A[P] extends ArgKind ? KindTypes[A[P]] : never };
type OptionalArgs<A> = { [P in keyof A as A[P] extends `optional ${string}` ? P : never]?: A[P] extends ArgKind ? KindTypes[A[P]] : never };
type Flat<T> = { [P in keyof T]: T[P] };

/** The argument object of a command; an optional argument may be left out. */
export type ArgsOf<K extends CommandName> = Flat<RequiredArgs<ArgKinds<K>> & OptionalArgs<ArgKinds<K>>>;

export type ResultOf<K extends CommandName> = (typeof COMMAND_RESULTS)[K] extends Returns<infer T> ? T : never;

/** A command without arguments may be called without an argument object. */
export type ArgsParam<K extends CommandName> = {} extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/** A host command call; rejects with the host's failure text. */
export type HostInvoke = <K extends CommandName>(cmd: K, ...args: ArgsParam<K>) => Promise<ResultOf<K>>;
