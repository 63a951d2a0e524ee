// trimlark_settings.json: read whole, written whole as two-space JSON, keys kept in order.
import type { HostInvoke } from '../../host';
import type { AppSettings } from '../../engine/types';
import { storedSettingsFolder } from '../common/storage';

export const SETTINGS_FILE = 'trimlark_settings.json';
/** The settings folder's own name, appended to the place the person picks. */
export const SETTINGS_FOLDER_NAME = 'trimlark_settings';

export function emptyAppSettings(): AppSettings {
  return { workspace: '', gpu: null, shortcuts: '' };
}

export function settingsFilePath(folder: string): string {
  return folder + '/' + SETTINGS_FILE;
}

/** The settings text exactly as stored: two-space indent, no final line break. */
export function settingsText(s: AppSettings): string {
  return JSON.stringify(s, null, 2);
}

/** Reads the stored folder's settings file; rejects when there is no folder, file or valid JSON. */
export async function readAppSettings(invoke: HostInvoke, folder: string | null = storedSettingsFolder()): Promise<AppSettings> {
  if (!folder) throw new Error('No settings folder');
  const text = await invoke('read_settings_file', { path: settingsFilePath(folder) });
  const parsed = JSON.parse(text);
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error('Settings file is not an object');
  return parsed as AppSettings;
}

/** Writes the settings file of the stored folder; does nothing without a folder. */
export async function writeAppSettings(invoke: HostInvoke, s: AppSettings): Promise<void> {
  const folder = storedSettingsFolder();
  if (!folder) return;
  await invoke('save_settings_file', { path: settingsFilePath(folder), content: settingsText(s) });
}

export { historyLabel } from '../../engine/snapshots';
