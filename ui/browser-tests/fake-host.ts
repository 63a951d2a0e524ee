// A stand-in for the window's bridge: scripted command answers, dialog answers, a call log
// and events sent from the test. Installed before the page's own scripts run.
import type { Page } from '@playwright/test';
import type { ArgsOf, CommandName, ResultOf } from '../src/host/commands';

/** A shell service's command, "plugin:dialog|open". */
export type ServiceName = `plugin:${string}|${string}`;

/** Rejects the call with the text. */
export interface RejectAnswer {
  __reject: string;
}
/** The text of a function `(args, state) => answer` run inside the page. */
export interface JsAnswer {
  __js: string;
}
export type Answer<T> = T | RejectAnswer | JsAnswer;

/** Answers by command name: a renamed command, or an answer of the wrong type, does not compile. */
export type Handlers = { [K in CommandName]?: Answer<ResultOf<K>> } & { [K in ServiceName]?: unknown };

/** One call as the page made it. */
export type LoggedCall = { [K in CommandName]: { cmd: K; args: ArgsOf<K> } }[CommandName] | { cmd: ServiceName; args: any };

/**
 * `answers` maps a command (or "plugin:dialog|open" etc.) to a value it resolves with.
 * A value {"__reject": "text"} rejects with that text; {"__js": "(args, state) => ..."} runs
 * the function text inside the page (state persists between calls, for a fake file system).
 */
export async function installFakeHost(page: Page, answers: Handlers = {}) {
  await page.addInitScript((answersIn: Handlers) => {
    const answers = answersIn as Record<string, any>;
    const listeners = new Map<string, Set<(p: unknown) => void>>();
    const state: Record<string, unknown> = {};
    const log: { cmd: string; args: unknown }[] = [];
    (window as any).__FAKE_HOST__ = {
      log,
      state,
      answers,
      emit(event: string, payload: unknown) {
        listeners.get(event)?.forEach((cb) => cb(payload));
      },
    };
    (window as any).__TRIMLARK__ = {
      mediaKey: 'fake-media-key',
      async invoke(cmd: string, args: Record<string, unknown> = {}) {
        log.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
        if (!(cmd in answers)) throw `Command ${cmd} not found`;
        const a = answers[cmd];
        if (a && typeof a === 'object' && '__reject' in a) throw a.__reject;
        if (a && typeof a === 'object' && '__js' in a) {
          // eslint-disable-next-line no-new-func
          const fn = new Function('return ' + a.__js)();
          return await fn(args, state);
        }
        return a;
      },
      async listen(event: string, cb: (p: unknown) => void) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event)!.add(cb);
        return () => listeners.get(event)!.delete(cb);
      },
    };
  }, answers);
}

export async function callLog(page: Page): Promise<LoggedCall[]> {
  return page.evaluate(() => (window as any).__FAKE_HOST__.log);
}

export async function emitHostEvent(page: Page, event: string, payload: unknown) {
  await page.evaluate(([e, p]) => (window as any).__FAKE_HOST__.emit(e, p), [event, payload] as const);
}

export async function setAnswer<K extends CommandName>(page: Page, cmd: K, value: Answer<ResultOf<K>>): Promise<void>;
export async function setAnswer(page: Page, cmd: ServiceName, value: unknown): Promise<void>;
export async function setAnswer(page: Page, cmd: string, value: unknown) {
  await page.evaluate(([c, v]) => ((window as any).__FAKE_HOST__.answers[c as string] = v), [cmd, value] as const);
}
