// What the engine and the screens need from outside: the host, toasts, dialogs, clock, timers,
// storage. The page passes the real ones; tests pass fakes (test-support/fakeDeps.ts).
import {
  convertFileSrc as hostConvertFileSrc,
  dialog,
  invoke as hostInvoke,
  listen as hostListen,
  mediaServerUrl as hostMediaServerUrl,
  opener,
} from '../host';
import type { FileFilter, HostInvoke, MessageButtons } from '../host';
import type { Notify } from './types';

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
  defaultPath?: string;
  title?: string;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: FileFilter[];
  title?: string;
}

export interface MessageOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
}

export interface EngineDeps {
  /** A host command (`HOST_COMMANDS`); rejects with the failure text. */
  invoke: HostInvoke;
  /** The page's toast. */
  showNotify: Notify;
  /** The shell's open-file dialog: null when cancelled, a path or a list of paths. */
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
  /** The shell's save dialog (asks before replacing a file): null when cancelled. */
  saveDialog(options: SaveDialogOptions): Promise<string | null>;
  /** A message box; answers the label of the button chosen ("Ok" unless `buttons` says more). */
  messageDialog(message: string, options?: MessageOptions & { buttons?: MessageButtons }): Promise<string>;
  /** A yes/no question: true for yes. */
  askDialog(message: string, options?: MessageOptions): Promise<boolean>;
  /** A host event ("export-progress", "drag-drop"); resolves to the function that stops listening. */
  listen(event: string, callback: (payload: unknown) => void): Promise<() => void>;
  /** Opens a web address in the desktop's browser. */
  openUrl(url: string): Promise<unknown>;
  /** A local file as an asset-protocol URL (img, fetch, FontFace). */
  convertFileSrc(path: string): string;
  /** A local file on the loopback media server (the source monitor's sound). */
  mediaServerUrl(path: string): string;
  uuid(): string;
  random(): number;
  /** Epoch milliseconds. */
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  storage: { getItem(key: string): string | null; setItem(key: string, value: string): void };
  console: { log(...a: unknown[]): void; warn(...a: unknown[]): void; error(...a: unknown[]): void };
  /** Registers the installed fonts again (after a project was opened or restored). */
  loadSystemFonts(): void | Promise<void>;
}

const memoryStorage = () => {
  const m = new Map<string, string>();
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
};

function fallbackUuid(random: () => number): string {
  const b = Array.from({ length: 16 }, () => Math.floor(random() * 256));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = b.map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** The real dependencies of the page; `overrides` replaces any of them. */
export function defaultEngineDeps(overrides: Partial<EngineDeps> = {}): EngineDeps {
  const g = globalThis as { crypto?: Crypto; localStorage?: Storage };
  const deps: EngineDeps = {
    invoke: hostInvoke,
    showNotify: (message, kind) => (kind === 'error' ? console.error(message) : console.log(message)),
    openDialog: (options) => dialog.open(options),
    saveDialog: (options) => dialog.save(options),
    messageDialog: (message, options) => dialog.message(message, options),
    askDialog: (message, options) => dialog.ask(message, options),
    listen: (event, callback) => hostListen(event, callback),
    openUrl: (url) => opener.openUrl(url),
    convertFileSrc: hostConvertFileSrc,
    mediaServerUrl: hostMediaServerUrl,
    uuid: () => (g.crypto?.randomUUID ? g.crypto.randomUUID() : fallbackUuid(Math.random)),
    random: Math.random,
    now: Date.now,
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
    storage: g.localStorage ?? memoryStorage(),
    console,
    loadSystemFonts: () => {},
  };
  return { ...deps, ...overrides };
}
