// The two folders that hold all stored data: the settings folder (kept in browser storage) and
// the workspace (kept in the settings file). Choosing one: the picker, the hierarchy check, the
// question whether to move the old folder's content, the move, then the new folder's set-up.
import type { HostInvoke } from '../../host';
import type { NotifyKind } from '../types';
import type { OpenDialogOptions } from '../deps';
import { pathsNested } from '../paths';

export const SETTINGS_NAME = 'trimlark_settings';
export const WORKSPACE_NAME = 'project_trimlark';
export type FolderKind = 'settings' | 'workspace';

export interface FoldersDeps {
  invoke: HostInvoke;
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
  messageDialog(message: string): Promise<unknown>;
  askDialog(message: string): Promise<boolean>;
  notify(message: string, kind: NotifyKind): void;
  console: { error(...args: unknown[]): void };
  /** The settings folder kept in browser storage, or null. */
  settingsFolder(): string | null;
  storeSettingsFolder(path: string): void;
}

/** What the dialog does around a choice. */
export interface FolderChoiceSteps {
  /** The workspace now, as the settings file was read (read after `settled`). */
  workspace(): string;
  /** Resolves once a read of the settings under way has ended. */
  settled(): Promise<void>;
  /** The settings folder `path` was stored (before its set-up). */
  settingsFolderStored?(path: string): void;
  /** The settings folder is now `path` (set up already); read its settings. */
  settingsFolderSet(path: string): Promise<void>;
  /** The workspace is now `path` (set up already): keep it, write the settings, check again. */
  workspaceSet(path: string): Promise<void>;
}

export interface Folders {
  /** Chooses a folder of a kind; answers its new path, or null when nothing was changed. */
  choose(kind: FolderKind, steps: FolderChoiceSteps): Promise<string | null>;
}

/** The folder a picked path gives for a kind, or the refusal text of a path that cannot be used. */
export function folderFor(kind: FolderKind, picked: string): { path: string } | { refusal: string } {
  const own = kind === 'settings' ? SETTINGS_NAME : WORKSPACE_NAME;
  const other = kind === 'settings' ? WORKSPACE_NAME : SETTINGS_NAME;
  if (picked.includes(other)) return { refusal: `Hierarchy Error: You cannot select a location that contains or is within "${other}".` };
  return { path: picked.endsWith(own) ? picked : picked + '/' + own };
}

export function createFolders(deps: FoldersDeps): Folders {
  async function choose(kind: FolderKind, steps: FolderChoiceSteps): Promise<string | null> {
    let picked: string | string[] | null;
    try {
      picked = await deps.openDialog({ directory: true, multiple: false });
    } catch (e) {
      deps.console.error(e);
      return null;
    }
    if (Array.isArray(picked)) picked = picked[0] ?? null;
    if (!picked) return null;
    // The old workspace comes from the settings file: never decide on a transfer before it is read.
    await steps.settled();
    const target = folderFor(kind, picked);
    if ('refusal' in target) {
      void deps.messageDialog(target.refusal);
      return null;
    }
    const newPath = target.path;
    const oldPath = kind === 'settings' ? deps.settingsFolder() : steps.workspace();
    if (oldPath && oldPath !== newPath) {
      // Moving a tree into itself (or its own parent into it) would lose data.
      if (pathsNested(oldPath, newPath)) {
        void deps.messageDialog(`Hierarchy Error: The new location cannot be inside the current one, or contain it:\n${oldPath}\n${newPath}`);
        return null;
      }
      let yes = false;
      try {
        yes = await deps.askDialog(`Do you want to transfer data from:\n${oldPath}\nFor the new location:\n${newPath}?`);
      } catch (e) {
        deps.console.error(e);
        return null;
      }
      if (yes) {
        try {
          await deps.invoke('transfer_folder_content', { oldPath, newPath });
        } catch (e) {
          deps.notify('File migration failed: ' + String(e), 'error');
          return null;
        }
      }
    }
    try {
      if (kind === 'settings') {
        deps.storeSettingsFolder(newPath);
        steps.settingsFolderStored?.(newPath);
        await deps.invoke('init_settings_structure', { path: newPath });
        await steps.settingsFolderSet(newPath);
      } else {
        await deps.invoke('init_workspace_structure', { path: newPath });
        await steps.workspaceSet(newPath);
      }
      deps.notify(`${kind} successfully updated to: ${newPath}`, 'success');
      return newPath;
    } catch (e) {
      deps.console.error(`Error in configurate dir ${kind}:`, e);
      deps.notify('Error initializing folder structure in the system.', 'error');
      return null;
    }
  }
  return { choose };
}
