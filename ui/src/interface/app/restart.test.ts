import { describe, expect, it } from 'vitest';
import { OPEN_PROJECT_KEY, REOPENED_AT_KEY, REOPEN_QUIET_MS, rememberOpenProject, takeRestart, type RestartEnv } from './restart';

function memory(initial: Record<string, string> = {}) {
  const m = new Map(Object.entries(initial));
  return {
    m,
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, v),
    removeItem: (k: string) => void m.delete(k),
  };
}

function env(search: string, storage: ReturnType<typeof memory> | null, now = 1_000_000): RestartEnv & { replaced: string[] } {
  const replaced: string[] = [];
  return { storage, search, now: () => now, replaceSearch: (s) => replaced.push(s), replaced };
}

describe('the page loaded again after its process died', () => {
  it('an ordinary load is no restart and leaves the address and the open project alone', () => {
    const s = memory({ [OPEN_PROJECT_KEY]: '/ws/A' });
    const e = env('?x=1', s);
    expect(takeRestart(e)).toEqual({ restarted: false, reopen: null });
    expect(e.replaced).toEqual([]);
    expect(s.m.get(OPEN_PROJECT_KEY)).toBe('/ws/A');
  });

  it.each([
    ['?restarted=1', ''],
    ['?a=b&restarted=1', '?a=b'],
    ['?restarted=1&a=b', '?a=b'],
  ])('takes the marker out of %s, so a later reload is no restart', (search, left) => {
    const e = env(search, memory());
    expect(takeRestart(e).restarted).toBe(true);
    expect(e.replaced).toEqual([left]);
  });

  it('reopens the project that was open and notes when', () => {
    const s = memory({ [OPEN_PROJECT_KEY]: '/ws/My Cut' });
    expect(takeRestart(env('?restarted=1', s, 5_000_000))).toEqual({ restarted: true, reopen: '/ws/My Cut' });
    expect(s.m.get(REOPENED_AT_KEY)).toBe('5000000');
  });

  it('with no project open, or no storage, it only tells', () => {
    expect(takeRestart(env('?restarted=1', memory()))).toEqual({ restarted: true, reopen: null });
    expect(takeRestart(env('?restarted=1', null))).toEqual({ restarted: true, reopen: null });
  });

  it.each([
    ['dies again soon after a reopen: the manager, the project forgotten', REOPEN_QUIET_MS - 1, null],
    ['dies again long after a reopen: the project again', REOPEN_QUIET_MS, '/ws/A'],
  ])('%s', (_, since, reopen) => {
    const s = memory({ [OPEN_PROJECT_KEY]: '/ws/A', [REOPENED_AT_KEY]: String(1_000_000) });
    expect(takeRestart(env('?restarted=1', s, 1_000_000 + since)).reopen).toBe(reopen);
    if (reopen === null) expect(s.m.has(OPEN_PROJECT_KEY)).toBe(false);
  });

  it('storage that throws is no open project', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); }, removeItem: () => { throw new Error('denied'); } };
    expect(takeRestart({ storage: broken, search: '?restarted=1', now: () => 1, replaceSearch: () => {} })).toEqual({ restarted: true, reopen: null });
    expect(() => rememberOpenProject(broken, '/ws/A')).not.toThrow();
  });

  it('remembers the shown project and forgets it once none is shown', () => {
    const s = memory();
    rememberOpenProject(s, '/ws/A');
    expect(s.m.get(OPEN_PROJECT_KEY)).toBe('/ws/A');
    rememberOpenProject(s, null);
    expect(s.m.has(OPEN_PROJECT_KEY)).toBe(false);
  });
});
