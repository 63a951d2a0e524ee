// The workspace's projects: listing them for the manager, creating one, deleting one, and
// saving the open project's configuration (a new name renames its folder).
import type { HostInvoke, ProjectListEntry } from '../../host';
import type { NotifyKind, ProjectSettings } from '../types';
import { BAD_PROJECT_NAME_MESSAGE, isSafeProjectName } from '../paths';

export interface ProjectsDeps {
  invoke: HostInvoke;
  notify(message: string, kind: NotifyKind): void;
  messageDialog(message: string): Promise<unknown>;
  console: { log(...args: unknown[]): void; error(...args: unknown[]): void };
  /** The open project's folder. */
  currentPath(): string | null;
  /** A project was created: it is the one in work (not opened). */
  created(path: string, name: string, config: ProjectSettings): void;
  /** A project was deleted: the editor's lists are emptied. */
  deleted(path: string): void;
  /** The open project's configuration was saved; its folder is now `path`. */
  configSaved(config: ProjectSettings, path: string, moved: boolean): void;
}

export interface Projects {
  /** The workspace's projects; null when the listing failed (logged). */
  list(rootPath: string): Promise<ProjectListEntry[] | null>;
  /** Creates a project; answers its folder, or null (said in a toast, or nothing to do). */
  create(rootPath: string, name: string, config: ProjectSettings): Promise<string | null>;
  /** Deletes a project's folder; false when the host refused (said in a toast). */
  remove(path: string): Promise<boolean>;
  /** Saves the open project's configuration; answers the folder after a rename, or null. */
  saveConfig(config: ProjectSettings): Promise<string | null>;
}

export function createProjects(deps: ProjectsDeps): Projects {
  return {
    async list(rootPath) {
      if (!rootPath) return null;
      try {
        const list = await deps.invoke('list_projects', { rootPath });
        return Array.isArray(list) ? list : [];
      } catch (e) {
        deps.console.error(e);
        return null;
      }
    },
    async create(rootPath, name, config) {
      deps.console.log('handle finished', rootPath, name);
      if (!rootPath || !name) return null;
      if (!isSafeProjectName(name)) {
        deps.notify(BAD_PROJECT_NAME_MESSAGE, 'error');
        return null;
      }
      try {
        const path = await deps.invoke('create_project_setup', { rootPath, projectName: name, config });
        deps.created(path, name, config);
        deps.notify('Project Created!', 'success');
        return path;
      } catch (e) {
        deps.console.error(e);
        deps.notify('Error creating project structure', 'error');
        return null;
      }
    },
    async remove(path) {
      try {
        await deps.invoke('delete_project', { path });
      } catch (e) {
        deps.console.error(e);
        deps.notify('Error deleting project', 'error');
        return false;
      }
      deps.deleted(path);
      deps.notify('Project deleted', 'success');
      return true;
    },
    async saveConfig(config) {
      const oldPath = deps.currentPath();
      try {
        const newPath = await deps.invoke('save_project_config', { path: oldPath as string, config });
        deps.configSaved(config, newPath, newPath !== oldPath);
        deps.console.log('Project saved and renamed to:', newPath);
        return newPath;
      } catch (e) {
        deps.console.error('Save failed:', e);
        void deps.messageDialog(String(e));
        return null;
      }
    },
  };
}
