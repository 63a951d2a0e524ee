// A fake workspace behind the fake host: settings files, project folders and snapshots held in
// page memory, so the screens can be driven end to end without the real host.
import { expect, type Page } from '@playwright/test';
import type { ArgsOf, CommandName } from '../src/host/commands';
import { installFakeHost, type Handlers, type JsAnswer, type LoggedCall, type ServiceName } from './fake-host';

export const SETTINGS = '/home/u/trimlark_settings';
export const WORKSPACE = '/home/u/project_trimlark';

export interface FakeProject {
  name: string;
  thumbnail?: string | null;
  config?: Record<string, unknown>;
  /** snapshot file name -> text */
  snapshots?: Record<string, string>;
}

export interface WorkspaceSeed {
  /** browser storage before the page starts */
  storage?: Record<string, string>;
  /** settings file text by path */
  files?: Record<string, string>;
  projects?: FakeProject[];
  gpus?: string[];
  notifications?: unknown[];
  /** answers of the dialog service, in order */
  dialogs?: { open?: unknown[]; ask?: boolean[]; save?: unknown[] };
  /** replaces or adds answers */
  extra?: Handlers;
}

export const js = (fn: string): JsAnswer => ({ __js: fn });

export function settingsText(workspace: string, extra: Record<string, unknown> = {}) {
  return JSON.stringify({ workspace, gpu: null, shortcuts: '', ...extra }, null, 2);
}

/** Storage and settings of a machine that was set up before. */
export function configured(seed: WorkspaceSeed = {}): WorkspaceSeed {
  return {
    ...seed,
    storage: { trimlark_settings_folder: SETTINGS, ...(seed.storage ?? {}) },
    files: { [SETTINGS + '/trimlark_settings.json']: settingsText(WORKSPACE), ...(seed.files ?? {}) },
  };
}

export function defaultConfig(name: string) {
  return { name, width: 1920, height: 1080, fps: 30, backgroundColor: '#000000', sampleRate: 48000 };
}

/** Every toast text shown so far, so a check does not race the 3 s a toast stays. */
async function recordToasts(page: Page) {
  await page.addInitScript(() => {
    const seen: string[] = ((window as any).__toasts = []);
    const scan = () => {
      document.querySelectorAll('[data-testid=toast]').forEach((el) => {
        const key = (el as HTMLElement).dataset.seen;
        const text = (el.textContent ?? '').trim();
        if (key !== text) {
          (el as HTMLElement).dataset.seen = text;
          seen.push(text);
        }
      });
    };
    new MutationObserver(scan).observe(document, { subtree: true, childList: true, characterData: true });
  });
}

export async function toastTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as any).__toasts ?? []);
}

/** Waits until a toast matching `re` has been shown. */
export async function expectToast(page: Page, re: RegExp, timeout = 20_000) {
  await expect.poll(async () => (await toastTexts(page)).some((t) => re.test(t)), { timeout, message: String(re) }).toBe(true);
}

export async function installWorkspace(page: Page, seed: WorkspaceSeed = {}) {
  await recordToasts(page);
  await page.addInitScript(
    ([storage, reset]) => {
      if (reset && !sessionStorage.getItem('__seeded')) {
        localStorage.clear();
        for (const [k, v] of Object.entries(storage as Record<string, string>)) localStorage.setItem(k, v);
        sessionStorage.setItem('__seeded', '1');
      }
    },
    [seed.storage ?? {}, true] as const,
  );
  const init = {
    files: seed.files ?? {},
    projects: (seed.projects ?? []).map((p) => ({
      name: p.name,
      path: WORKSPACE + '/' + p.name,
      thumbnail: p.thumbnail ?? null,
      config: p.config ?? defaultConfig(p.name),
      snapshots: p.snapshots ?? {},
    })),
    gpus: seed.gpus ?? ['Fake GPU Alpha', 'Fake GPU Beta'],
    notifications: seed.notifications ?? [],
    dialogs: { open: seed.dialogs?.open ?? [], ask: seed.dialogs?.ask ?? [], save: seed.dialogs?.save ?? [] },
  };
  const ws = (body: string) => js(`(args, state) => { const W = state.ws || (state.ws = JSON.parse(${JSON.stringify(JSON.stringify(init))})); ${body} }`);
  const answers: Handlers = {
    read_settings_file: ws(
      `if (!(args.path in W.files)) throw 'No such file or directory (os error 2)'; return W.files[args.path];`,
    ),
    save_settings_file: ws(`W.files[args.path] = args.content; return null;`),
    init_settings_structure: null,
    init_workspace_structure: null,
    transfer_folder_content: null,
    get_system_gpus: ws(`return W.gpus;`),
    check_notifications: ws(`return W.notifications;`),
    list_fonts: [],
    list_projects: ws(
      `return W.projects.filter(p => p.path.startsWith(args.rootPath + '/')).map(p => ({ name: p.name, path: p.path, thumbnail: p.thumbnail }));`,
    ),
    create_project_setup: ws(
      `const path = args.rootPath + '/' + args.projectName;
       if (W.projects.some(p => p.path === path)) throw 'Project folder already exists';
       W.projects.push({ name: args.projectName, path, thumbnail: null, config: args.config, snapshots: {} });
       return path;`,
    ),
    delete_project: ws(
      `const i = W.projects.findIndex(p => p.path === args.path); if (i < 0) throw 'No such file or directory (os error 2)'; W.projects.splice(i, 1); return null;`,
    ),
    load_project_config: ws(
      `const p = W.projects.find(p => p.path === args.path); if (!p) throw 'No such file or directory (os error 2)'; return p.config;`,
    ),
    save_project_config: ws(
      `const p = W.projects.find(p => p.path === args.path); if (!p) throw 'Não foi possível encontrar a pasta pai';
       const parent = args.path.slice(0, args.path.lastIndexOf('/'));
       const next = parent + '/' + args.config.name;
       if (next !== p.path && W.projects.some(q => q.path === next)) throw 'Already exist a project with this name!';
       p.config = args.config; p.name = args.config.name; p.path = next; return next;`,
    ),
    load_latest_project: ws(
      `const p = W.projects.find(p => p.path === args.projectPath); const names = p ? Object.keys(p.snapshots).sort() : [];
       if (!names.length) throw 'No project file found'; return p.snapshots[names[names.length - 1]];`,
    ),
    list_project_files: ws(
      `const p = W.projects.find(p => p.path === args.projectPath); return p ? Object.keys(p.snapshots).sort() : [];`,
    ),
    read_specific_file: ws(
      `const p = W.projects.find(p => p.path === args.projectPath); if (!p || !(args.fileName in p.snapshots)) throw 'No such file or directory (os error 2)'; return p.snapshots[args.fileName];`,
    ),
    save_project_data: ws(
      `const p = W.projects.find(p => p.path === args.projectPath); if (p) p.snapshots['main' + args.timestamp + '.project'] = args.data; return null;`,
    ),
    list_assets: [],
    'plugin:dialog|open': ws(`return W.dialogs.open.length ? W.dialogs.open.shift() : null;`),
    // A yes/no question is a message box with a Yes/No pair.
    'plugin:dialog|message': ws(
      `if (args.buttons === 'YesNo') return (W.dialogs.ask.length ? W.dialogs.ask.shift() : false) ? 'Yes' : 'No'; return 'Ok';`,
    ),
    'plugin:dialog|save': ws(`return W.dialogs.save.length ? W.dialogs.save.shift() : null;`),
    'plugin:opener|open_url': null,
    cancel_export: null,
    ...(seed.extra ?? {}),
  };
  await installFakeHost(page, answers);
}

/** The fake workspace's state as the page holds it now. */
export async function workspaceState(page: Page): Promise<any> {
  return page.evaluate(() => (window as any).__FAKE_HOST__.state.ws);
}

/**
 * The call log, or the calls of one command. "ask" names the yes/no questions and "alert" the
 * plain message boxes, both of which go out as "plugin:dialog|message".
 */
export async function calls(page: Page): Promise<LoggedCall[]>;
export async function calls<K extends CommandName>(page: Page, cmd: K): Promise<{ cmd: K; args: ArgsOf<K> }[]>;
export async function calls(page: Page, cmd: 'ask' | 'alert' | ServiceName): Promise<{ cmd: ServiceName; args: any }[]>;
export async function calls(page: Page, cmd?: string): Promise<{ cmd: string; args: any }[]> {
  const log: { cmd: string; args: any }[] = await page.evaluate(() => (window as any).__FAKE_HOST__.log);
  if (!cmd) return log;
  const isMsg = (c: { cmd: string }) => c.cmd === 'plugin:dialog|message';
  if (cmd === 'ask') return log.filter((c) => isMsg(c) && c.args.buttons === 'YesNo');
  if (cmd === 'alert') return log.filter((c) => isMsg(c) && c.args.buttons !== 'YesNo');
  return log.filter((c) => c.cmd === cmd);
}

export async function shot(page: Page, name: string) {
  await page.screenshot({ path: `/tmp/trimlark-shots/${name}.png` });
}

const clip = (id: string, name: string, start: number, duration: number, trackId: number, extra: Record<string, unknown> = {}) => ({
  id, name, start, duration, originalduration: duration, beginmoment: 0, color: 'bg-violet-600', trackId, maxduration: 3600,
  dimensions: null, scale: 1, type: 'text', font: 'Arial', font_size: 48, font_shine: { size: 0, intensity: 0, color: null }, font_color: '#ffffff', ...extra,
});

export const demoSnapshot = JSON.stringify({
  projectName: 'Demo',
  assets: [],
  clips: [clip('c1', 'Opening Title', 0, 6, 0), clip('c2', 'Credits', 8, 4, 0, { color: 'bg-cyan-600' }), clip('c3', 'Lower third', 2, 5, 1, { color: 'bg-amber-600' })],
  tracks: [{ id: 0, type: 'text' }, { id: 1, type: 'text' }],
  lastModified: 1,
});

export async function openDemo(page: Page) {
  await installWorkspace(page, configured({ projects: [{ name: 'Demo', snapshots: { 'main1700000000000.project': demoSnapshot } }] }));
  await page.goto('/');
  await page.getByTestId('project-card').click();
  await expect(page.getByTestId('editor-header')).toBeVisible();
}

