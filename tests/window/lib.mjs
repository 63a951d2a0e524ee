// A small harness for tests of the real editor window: a virtual display (Xvfb, openbox),
// WebKitWebDriver driving `trimlark --automation`, a W3C WebDriver client over fetch, and
// helpers to run scripts in the page, call the host and take screenshots. No npm packages.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');

/** The editor under test: $TRIMLARK_EXE, else build/src/main/trimlark. */
export const trimlarkExe = resolve(process.env.TRIMLARK_EXE ?? join(repoRoot, 'build/src/main/trimlark'));

/** Where screenshots and logs go: $TRIMLARK_WINDOW_OUT, else a folder under the system temp. */
export const outDir = process.env.TRIMLARK_WINDOW_OUT ?? join(tmpdir(), 'trimlark-window-tests');
mkdirSync(outDir, { recursive: true });

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function tempDir(prefix = 'trimlark-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

/** Whether something answers on a loopback port. */
function listening(port) {
  return new Promise((res) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); res(true); });
    socket.once('error', () => res(false));
  });
}

// The editor's media server has a fixed port: an editor of an earlier test that is still going
// away would serve (and then break) the sound of the next one.
const MEDIA_SERVER_PORT = 1234;

async function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
    srv.on('error', rej);
  });
}

async function waitFor(check, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const v = await check();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${last ? ': ' + last.message : ''}`);
}

const children = new Set();
function track(child) {
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}
function stopAll() {
  for (const c of children) {
    try {
      c.kill('SIGKILL');
    } catch {}
  }
}
process.on('exit', stopAll);
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => { stopAll(); process.exit(130); });

/** The environment every program of the test display gets. */
export function displayEnv(display, extra = {}) {
  const env = { ...process.env, DISPLAY: display, ...extra };
  delete env.WAYLAND_DISPLAY;
  // Leave WebKit's renderer alone: WEBKIT_DISABLE_DMABUF_RENDERER=1 or LIBGL_ALWAYS_SOFTWARE=1
  // make the driver's screenshots hang under Xvfb.
  env.GTK_A11Y ??= 'none';
  env.NO_AT_BRIDGE ??= '1';
  return env;
}

/**
 * Starts Xvfb on a free display number and, unless `windowManager` is false, openbox (needed
 * for maximize and minimum-size checks). Returns {display, env(extra), stop()}.
 */
export async function startDisplay({ windowManager = true, size = '1920x1080x24' } = {}) {
  let number = 90 + Math.floor(Math.random() * 400);
  while (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) number++;
  const display = `:${number}`;
  const xvfb = track(spawn('Xvfb', [display, '-screen', '0', size, '-nolisten', 'tcp', '-noreset'], { stdio: 'ignore' }));
  await waitFor(() => existsSync(`/tmp/.X11-unix/X${number}`), { what: 'Xvfb' });
  let wm = null;
  if (windowManager) {
    wm = track(spawn('openbox', ['--sm-disable'], { env: displayEnv(display), stdio: 'ignore' }));
    await waitFor(() => spawnSync('wmctrl', ['-m'], { env: displayEnv(display) }).status === 0, { what: 'openbox' });
  }
  return {
    display,
    env: (extra = {}) => displayEnv(display, extra),
    async stop() {
      wm?.kill('SIGTERM');
      xvfb.kill('SIGTERM');
      await sleep(100);
    },
  };
}

/** Starts WebKitWebDriver on a free port; the editor it launches inherits `env`. */
export async function startDriver(env) {
  const port = await freePort();
  const log = [];
  const proc = track(spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', 'pipe', 'pipe'] }));
  proc.stdout.on('data', (d) => log.push(String(d)));
  proc.stderr.on('data', (d) => log.push(String(d)));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, { what: 'WebKitWebDriver' });
  return {
    base,
    log,
    /** Opens the editor and waits for its page. */
    async session({ args = [], timeout = 30000 } = {}) {
      await waitFor(async () => !(await listening(MEDIA_SERVER_PORT)), { timeout: 20000, what: 'the media server port of an earlier editor to close' });
      const s = await Session.create(base, trimlarkExe, ['--automation', ...args]);
      await waitFor(async () => (await s.execute('return document.readyState')) === 'complete' && (await s.url()).startsWith('trimlark://'), {
        timeout,
        what: 'the page to load',
      });
      return s;
    },
    async stop() {
      proc.kill('SIGTERM');
      await sleep(100);
    },
  };
}

export class WebDriverError extends Error {}

/** A W3C WebDriver session. */
export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, binary, args) {
    const body = {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    };
    const r = await request(base, 'POST', '/session', body);
    return new Session(base, r.sessionId);
  }

  cmd(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  url() {
    return this.cmd('GET', '/url');
  }
  title() {
    return this.cmd('GET', '/title');
  }
  /** Runs a function body in the page (`arguments` holds args) and returns its value. */
  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  /** Runs an async function body; its returned promise's value comes back. */
  executeAsync(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(async () => { ${body} }).then(
        (v) => done({ ok: true, value: v === undefined ? null : v }),
        (e) => done({ ok: false, error: typeof e === 'string' ? e : String(e && e.stack || e), type: typeof e }));`;
    return this.cmd('POST', '/execute/async', { script, args }).then((r) => {
      if (!r.ok) throw new WebDriverError(`page script failed: ${r.error}`);
      return r.value;
    });
  }
  /** Calls a host command through the page's bridge: {ok, value} or {ok:false, error, type}. */
  invoke(cmd, args = {}) {
    return this.cmd('POST', '/execute/async', {
      script: `const done = arguments[2];
        window.__TRIMLARK__.invoke(arguments[0], arguments[1]).then(
          (v) => done({ ok: true, value: v === undefined ? null : v }),
          (e) => done({ ok: false, error: e, type: typeof e }));`,
      args: [cmd, args],
    });
  }
  /** Saves a PNG of the page and returns its path. */
  async screenshot(name) {
    const data = await this.cmd('GET', '/screenshot');
    const file = join(outDir, name.endsWith('.png') ? name : `${name}.png`);
    writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }
  setTimeouts(ms) {
    return this.cmd('POST', '/timeouts', { script: ms });
  }
  /** Ends the session; the driver closes the editor's window. */
  async close() {
    try {
      await request(this.base, 'DELETE', `/session/${this.id}`);
    } catch {}
  }
}

async function request(base, method, path, body) {
  const r = await fetch(base + path, {
    method,
    // Longer than the longest script timeout a road sets, so the driver's own answer comes first.
    signal: AbortSignal.timeout(Number(process.env.TRIMLARK_WEBDRIVER_TIMEOUT_MS ?? 180000)),
    headers: body ? { 'Content-Type': 'application/json' } : undefined,
    body: body ? JSON.stringify(body) : undefined,
  });
  const j = await r.json().catch(() => ({}));
  if (!r.ok) {
    throw new WebDriverError(`${method} ${path}: ${r.status} ${JSON.stringify(j.value ?? j).slice(0, 500)}`);
  }
  return j.value;
}

/**
 * Runs the editor without the driver (for exit codes and console output). Returns
 * {proc, stdout(), stderr(), exited: Promise<code>, windowId()}.
 */
export function launchApp(env, args = []) {
  const proc = track(spawn(trimlarkExe, args, { env, stdio: ['ignore', 'pipe', 'pipe'] }));
  let out = '';
  let err = '';
  proc.stdout.on('data', (d) => (out += d));
  proc.stderr.on('data', (d) => (err += d));
  const exited = new Promise((res) => proc.on('exit', (code, signal) => res(code ?? `signal ${signal}`)));
  return {
    proc,
    exited,
    stdout: () => out,
    stderr: () => err,
    /** The X window of this process, once mapped. */
    windowId: (timeout = 20000) =>
      waitFor(
        () => {
          const r = spawnSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(proc.pid), '--name', '^Trimlark$'], { env, encoding: 'utf8' });
          return r.status === 0 && r.stdout.trim().split('\n')[0];
        },
        { timeout, what: 'the editor window' },
      ),
  };
}

/**
 * Runs the editor itself, its remote inspector on a loopback port, with a WebKitWebDriver
 * attached to that editor (--target) rather than starting one per session. The driver ends its
 * session when the page's process dies; `session()` opens a new one on the same editor.
 * Answers {app, session(), stop()}.
 */
export async function attachedEditor(env, args = []) {
  await waitFor(async () => !(await listening(MEDIA_SERVER_PORT)), { timeout: 20000, what: 'the media server port of an earlier editor to close' });
  const inspector = await freePort();
  const app = launchApp({ ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` }, ['--automation', ...args]);
  await app.windowId();
  const port = await freePort();
  const driver = track(spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1', `--target=127.0.0.1:${inspector}`], { env, stdio: 'ignore' }));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, { what: 'WebKitWebDriver' });
  return {
    app,
    async session({ timeout = 30000 } = {}) {
      const r = await waitFor(() => request(base, 'POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': {} } } }), { timeout, what: 'a driver session on the editor' });
      const s = new Session(base, r.sessionId);
      await waitFor(async () => (await s.execute('return document.readyState')) === 'complete' && (await s.url()).startsWith('trimlark://'), { timeout, what: 'the page to load' });
      return s;
    },
    async stop() {
      driver.kill('SIGTERM');
      app.proc.kill('SIGTERM');
      await Promise.race([app.exited, sleep(5000)]);
      app.proc.kill('SIGKILL');
    },
  };
}

/** The WebKit web processes the editor's process runs (its page's among them). */
export function webProcesses(editorPid) {
  const r = spawnSync('pgrep', ['-P', String(editorPid)], { encoding: 'utf8' });
  return r.stdout.trim().split('\n').filter(Boolean).map(Number).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
}

/** Resident memory of a process in MiB, or null once it has gone. */
export function residentMiB(pid) {
  try {
    const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Math.round(Number(m[1]) / 1024) : null;
  } catch {
    return null;
  }
}

/** Runs an X tool (xdotool, wmctrl) on the display and returns its trimmed output. */
export function x11(env, tool, args) {
  const r = spawnSync(tool, args, { env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${tool} ${args.join(' ')} failed: ${r.stderr}`);
  return r.stdout.trim();
}

export { waitFor };
