import { describe, expect, it } from 'vitest';
import { fakeDeps } from '../test-support/fakeDeps';
import type { FakeDeps } from '../test-support/fakeDeps';
import { createFolders, folderFor } from './folders';
import type { FolderKind } from './folders';

function harness(d: FakeDeps, settingsFolder: string | null, workspace: string) {
  const seen: string[] = [];
  const folders = createFolders({
    invoke: d.invoke,
    openDialog: d.openDialog,
    messageDialog: (m) => d.messageDialog(m),
    askDialog: (m) => d.askDialog(m),
    notify: d.showNotify,
    console: d.console,
    settingsFolder: () => settingsFolder,
    storeSettingsFolder: (p) => {
      settingsFolder = p;
      seen.push('stored ' + p);
    },
  });
  const steps = {
    workspace: () => workspace,
    settled: async () => void seen.push('settled'),
    settingsFolderStored: (p: string) => void seen.push('shown ' + p),
    settingsFolderSet: async (p: string) => void seen.push('read ' + p),
    workspaceSet: async (p: string) => void seen.push('workspace ' + p),
  };
  return { choose: (kind: FolderKind) => folders.choose(kind, steps), seen };
}

const cmds = (d: FakeDeps) => d.calls.map((c) => c.cmd);

describe('folderFor', () => {
  it.each([
    { kind: 'workspace' as const, picked: '/home/me/project_trimlark', want: { path: '/home/me/project_trimlark' } },
    { kind: 'workspace' as const, picked: '/home/me', want: { path: '/home/me/project_trimlark' } },
    { kind: 'settings' as const, picked: '/home/me', want: { path: '/home/me/trimlark_settings' } },
    { kind: 'settings' as const, picked: '/x/project_trimlark/y', want: { refusal: 'Hierarchy Error: You cannot select a location that contains or is within "project_trimlark".' } },
    { kind: 'workspace' as const, picked: '/x/trimlark_settings', want: { refusal: 'Hierarchy Error: You cannot select a location that contains or is within "trimlark_settings".' } },
  ])('$kind from $picked', ({ kind, picked, want }) => expect(folderFor(kind, picked)).toEqual(want));
});

describe('choosing a folder', () => {
  it('a first workspace: no question, set up, then kept and checked', async () => {
    const d = fakeDeps({ init_workspace_structure: () => null });
    d.dialogAnswer = '/home/me';
    const h = harness(d, '/s/trimlark_settings', '');
    expect(await h.choose('workspace')).toBe('/home/me/project_trimlark');
    expect(cmds(d)).toEqual(['init_workspace_structure']);
    expect(h.seen).toEqual(['settled', 'workspace /home/me/project_trimlark']);
    expect(d.toasts).toEqual([{ message: 'workspace successfully updated to: /home/me/project_trimlark', kind: 'success' }]);
  });

  it.each([
    { title: 'yes moves the content first', yes: true, cmds: ['transfer_folder_content', 'init_settings_structure'] },
    { title: 'no moves nothing', yes: false, cmds: ['init_settings_structure'] },
  ])('a new settings folder over an old one: $title', async ({ yes, cmds: want }) => {
    const d = fakeDeps({ transfer_folder_content: () => null, init_settings_structure: () => null });
    d.dialogAnswer = '/new';
    d.askAnswers = [yes];
    const h = harness(d, '/old/trimlark_settings', '');
    expect(await h.choose('settings')).toBe('/new/trimlark_settings');
    expect(d.messages[0].message).toBe('Do you want to transfer data from:\n/old/trimlark_settings\nFor the new location:\n/new/trimlark_settings?');
    expect(cmds(d)).toEqual(want);
    expect(h.seen).toEqual(['settled', 'stored /new/trimlark_settings', 'shown /new/trimlark_settings', 'read /new/trimlark_settings']);
  });

  it.each([
    { title: 'a cancelled picker', answer: null, old: '/w/project_trimlark', message: null },
    { title: 'a folder inside the old one', answer: '/w/project_trimlark/sub', old: '/w/project_trimlark', message: /^Hierarchy Error: The new location cannot be inside/ },
    { title: 'the other kind\'s folder', answer: '/a/trimlark_settings/b', old: '', message: /^Hierarchy Error: You cannot select/ },
  ])('$title changes nothing', async ({ answer, old, message }) => {
    const d = fakeDeps({});
    d.dialogAnswer = answer;
    const h = harness(d, '/s/trimlark_settings', old);
    expect(await h.choose('workspace')).toBeNull();
    expect(d.calls).toEqual([]);
    if (message) expect(d.messages[0].message).toMatch(message);
    else expect(d.messages).toEqual([]);
  });

  it('a failed move stops before anything is set up', async () => {
    const d = fakeDeps({ transfer_folder_content: () => Promise.reject('Error in moving the directory: busy'), init_workspace_structure: () => null });
    d.dialogAnswer = '/n2';
    d.askAnswers = [true];
    const h = harness(d, '/s/trimlark_settings', '/n1/project_trimlark');
    expect(await h.choose('workspace')).toBeNull();
    expect(cmds(d)).toEqual(['transfer_folder_content']);
    expect(d.toasts).toEqual([{ message: 'File migration failed: Error in moving the directory: busy', kind: 'error' }]);
  });

  it('a failed set-up is said, the settings folder stays stored', async () => {
    const d = fakeDeps({ init_settings_structure: () => Promise.reject('Permission denied') });
    d.dialogAnswer = '/ro';
    const h = harness(d, null, '');
    expect(await h.choose('settings')).toBeNull();
    expect(h.seen).toEqual(['settled', 'stored /ro/trimlark_settings', 'shown /ro/trimlark_settings']);
    expect(d.toasts).toEqual([{ message: 'Error initializing folder structure in the system.', kind: 'error' }]);
    expect(d.logs.at(-1)?.args).toEqual(['Error in configurate dir settings:', 'Permission denied']);
  });
});
