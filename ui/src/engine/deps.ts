// What the engine needs from outside: the host, toasts, dialogs, clock, timers, storage.
// The page passes the real ones; tests pass fakes.
import { convertFileSrc as hostConvertFileSrc, dialog, invoke as hostInvoke } from '../host';
import type { FileFilter, HostInvoke } from '../host';
import type { Notify } from './types';

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
  defaultPath?: string;
  title?: string;
}

export interface EngineDeps {
  /** A host command (`HOST_COMMANDS`); rejects with the failure text. */
  invoke: HostInvoke;
  /** The page's toast. */
  showNotify: Notify;
  /** The shell's open-file dialog: null when cancelled, a path or a list of paths. */
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
  convertFileSrc(path: string): string;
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
    convertFileSrc: hostConvertFileSrc,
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
