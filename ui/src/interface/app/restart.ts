// When the page's process dies, the host loads the page again with `restarted=1` in its query.
// The page then takes the person back to the project that was open in this window (kept in the
// window's session storage, which outlives the page's process) and says what happened.

export const RESTART_PARAM = 'restarted';
export const OPEN_PROJECT_KEY = 'trimlark_open_project';
export const REOPENED_AT_KEY = 'trimlark_reopened_at';
export const VIEW_RESTARTED_MESSAGE = 'The view was restarted after it stopped working';
/** A page that dies again this soon after reopening a project lands in the manager instead. */
export const REOPEN_QUIET_MS = 60_000;

type SessionStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface RestartEnv {
  storage: SessionStore | null;
  /** the address's query, "?a=b" or "" */
  search: string;
  /** replaces the address's query without loading (a later reload is no restart) */
  replaceSearch(search: string): void;
  now(): number;
}

export interface Restart {
  /** the page was loaded again after its process died */
  restarted: boolean;
  /** the project to open again, or null */
  reopen: string | null;
}

function safely<T>(fn: () => T, fallback: T): T {
  try {
    return fn();
  } catch {
    return fallback;
  }
}

/** Reads and removes the host's marker; answers whether to reopen a project, and which. */
export function takeRestart(env: RestartEnv): Restart {
  const params = new URLSearchParams(env.search);
  if (!params.has(RESTART_PARAM)) return { restarted: false, reopen: null };
  params.delete(RESTART_PARAM);
  const rest = params.toString();
  env.replaceSearch(rest ? '?' + rest : '');
  const s = env.storage;
  if (!s) return { restarted: true, reopen: null };
  const path = safely(() => s.getItem(OPEN_PROJECT_KEY), null);
  const last = Number(safely(() => s.getItem(REOPENED_AT_KEY), null));
  const now = env.now();
  // A project whose opening kills the page again would reload it forever.
  if (!path || (Number.isFinite(last) && last > 0 && now - last < REOPEN_QUIET_MS)) {
    safely(() => s.removeItem(OPEN_PROJECT_KEY), undefined);
    return { restarted: true, reopen: null };
  }
  safely(() => s.setItem(REOPENED_AT_KEY, String(now)), undefined);
  return { restarted: true, reopen: path };
}

/** Keeps the path of the project shown in the editor (null: none is open). */
export function rememberOpenProject(storage: SessionStore | null, path: string | null): void {
  if (!storage) return;
  safely(() => (path ? storage.setItem(OPEN_PROJECT_KEY, path) : storage.removeItem(OPEN_PROJECT_KEY)), undefined);
}

export function browserRestartEnv(): RestartEnv {
  return {
    storage: safely(() => window.sessionStorage, null),
    search: window.location.search,
    replaceSearch(search) {
      safely(() => window.history.replaceState(window.history.state, '', window.location.pathname + search + window.location.hash), undefined);
    },
    now: () => Date.now(),
  };
}

let thisPage: Restart | null = null;
/** takeRestart once for this page, however often it is asked. */
export function restartOfThisPage(env: RestartEnv): Restart {
  thisPage ??= takeRestart(env);
  return thisPage;
}
