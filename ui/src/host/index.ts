// The page's only way to the host: commands, events, local-file URLs and native dialogs.
// The window injects `window.__TRIMLARK__` before the page runs; tests inject a fake of it.
// Screens and the engine reach these through the engine's dependencies (`EngineDeps`).
import type { HostInvoke } from './commands';

export * from './commands';

export interface HostBridge {
  /** Calls a host command or a shell service ("plugin:dialog|open"); rejects with the bare failure text. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /**
   * Registers an event callback ("export-progress", "drag-drop"); resolves to a function that
   * removes it. Payloads: `ExportProgressPayload`, `WindowDropPayload`.
   */
  listen(event: string, callback: (payload: unknown) => void): Promise<() => void>;
  /** This run's key of the media server, which answers only requests that carry it. */
  readonly mediaKey?: string;
}

declare global {
  interface Window {
    __TRIMLARK__?: HostBridge;
  }
}

function bridge(): HostBridge {
  const b = window.__TRIMLARK__;
  if (!b) throw new Error('host bridge unavailable');
  return b;
}

/** One of the host's commands (`HOST_COMMANDS`). */
export const invoke: HostInvoke = (cmd, ...args) => bridge().invoke(cmd, (args[0] ?? {}) as Record<string, unknown>) as never;

/** A shell service's command ("plugin:" + service + "|" + command), under the window's grants. */
function service<T>(cmd: `plugin:${string}|${string}`, args: Record<string, unknown>): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, callback: (payload: T) => void): Promise<() => void> {
  return bridge().listen(event, callback as (payload: unknown) => void);
}

/** URL of a local file for <img>, fetch() and FontFace. */
export function convertFileSrc(path: string): string {
  return 'asset://localhost/' + encodeURIComponent(path);
}

/** URL of a local file on the loopback media server (the source monitor's sound), with the run's key. */
export function mediaServerUrl(path: string): string {
  const key = (typeof window !== 'undefined' && window.__TRIMLARK__?.mediaKey) || '';
  return 'http://127.0.0.1:1234/' + encodeURIComponent(path) + '?key=' + encodeURIComponent(key);
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** Buttons of a message box; the box answers the label of the button chosen. */
export type MessageButtons = 'Ok' | 'OkCancel' | 'YesNo';

export const dialog = {
  /** Folder or file picker; null when cancelled; an array when `multiple`. */
  open(options: { directory?: boolean; multiple?: boolean; filters?: FileFilter[]; defaultPath?: string; title?: string }) {
    return service<string | string[] | null>('plugin:dialog|open', { options });
  },
  /** Save picker (asks before replacing a file); null when cancelled. */
  save(options: { defaultPath?: string; filters?: FileFilter[]; title?: string }) {
    return service<string | null>('plugin:dialog|save', { options });
  },
  /** Message box; the page does not wait for it. Answers "Ok" (or "Cancel" with OkCancel). */
  message(message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error'; buttons?: MessageButtons } = {}) {
    return service<string>('plugin:dialog|message', { message, ...options });
  },
  /**
   * Yes/no question, asked as a message box with a Yes/No pair (the grants allow only
   * "message", "open" and "save" of the dialog service); resolves true for yes.
   */
  async ask(message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}) {
    const answer = await service<string>('plugin:dialog|message', { message, ...options, buttons: 'YesNo' });
    return answer === 'Yes';
  },
};

export const opener = {
  /** Opens an address in the desktop's browser. */
  openUrl(url: string) {
    return service<null>('plugin:opener|open_url', { url });
  },
};

/**
 * Payload of the window event "drag-drop": files dropped on the window from outside it (in-page
 * drag and drop stays ordinary DOM events). `paths` are absolute; `position` is where the drop
 * happened, in physical pixels from the view's top-left corner (CSS pixels x devicePixelRatio).
 */
export interface WindowDropPayload {
  type: 'drop';
  paths: string[];
  position: { x: number; y: number };
}

/** Payload of "export-progress": a percentage; 100 means the export is done. */
export type ExportProgressPayload = number;
