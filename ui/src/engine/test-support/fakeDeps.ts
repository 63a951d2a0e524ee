// Fake dependencies for engine and screen tests: a scripted host, scripted dialogs, host events
// sent by the test, recorded toasts and logs, a seeded random source and counting ids. Timers
// are the global ones (tests use vi.useFakeTimers).
import type { HostInvoke } from '../../host';
import type { EngineDeps } from '../deps';
import type { NotifyKind } from '../types';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeDeps extends EngineDeps {
  calls: { cmd: string; args: Record<string, unknown> }[];
  toasts: { message: string; kind: NotifyKind }[];
  logs: { level: 'log' | 'warn' | 'error'; args: unknown[] }[];
  handlers: Record<string, Handler>;
  dialogAnswer: string | string[] | null | (() => Promise<string | string[] | null>);
  dialogOptions: unknown[];
  saveAnswer: string | null;
  saveOptions: unknown[];
  /** answers of the yes/no questions, in order; "No" when used up */
  askAnswers: boolean[];
  /** message boxes and questions as asked */
  messages: { message: string; options: unknown }[];
  openedUrls: string[];
  /** sends a host event to the listeners */
  emit(event: string, payload: unknown): void;
  store: Map<string, string>;
  clock: { now: number };
}

/** A deterministic generator (mulberry32). */
export function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function fakeDeps(handlers: Record<string, Handler> = {}, seed = 1): FakeDeps {
  let n = 0;
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const f: FakeDeps = {
    calls: [],
    toasts: [],
    logs: [],
    handlers,
    dialogAnswer: null,
    dialogOptions: [],
    saveAnswer: null,
    saveOptions: [],
    askAnswers: [],
    messages: [],
    openedUrls: [],
    store: new Map(),
    clock: { now: 1_700_000_000_000 },
    invoke: (async (cmd: string, args: Record<string, unknown> = {}) => {
      f.calls.push({ cmd, args });
      const h = f.handlers[cmd];
      if (!h) throw `Command ${cmd} not found`;
      return await h(args);
    }) as HostInvoke,
    showNotify: (message, kind) => void f.toasts.push({ message, kind }),
    openDialog: async (options) => {
      f.dialogOptions.push(options);
      const a = f.dialogAnswer;
      return typeof a === 'function' ? a() : a;
    },
    saveDialog: async (options) => {
      f.saveOptions.push(options);
      return f.saveAnswer;
    },
    messageDialog: async (message, options = {}) => {
      f.messages.push({ message, options });
      if (options.buttons === 'YesNo') return f.askAnswers.shift() ? 'Yes' : 'No';
      return 'Ok';
    },
    askDialog: async (message, options = {}) => {
      f.messages.push({ message, options });
      return f.askAnswers.shift() ?? false;
    },
    listen: async (event, callback) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return () => void listeners.get(event)?.delete(callback);
    },
    emit: (event, payload) => listeners.get(event)?.forEach((cb) => cb(payload)),
    openUrl: async (url) => {
      f.openedUrls.push(url);
      return null;
    },
    convertFileSrc: (p) => 'asset://localhost/' + encodeURIComponent(p),
    mediaServerUrl: (p) => 'http://127.0.0.1:1234/' + encodeURIComponent(p),
    uuid: () => {
      n++;
      return `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;
    },
    random: seeded(seed),
    now: () => f.clock.now,
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
    storage: {
      getItem: (k) => f.store.get(k) ?? null,
      setItem: (k, v) => void f.store.set(k, v),
    },
    console: {
      log: (...args) => void f.logs.push({ level: 'log', args }),
      warn: (...args) => void f.logs.push({ level: 'warn', args }),
      error: (...args) => void f.logs.push({ level: 'error', args }),
    },
    loadSystemFonts: () => {},
  };
  return f;
}

/** A promise with its resolve/reject handles, to hold a host answer back. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
