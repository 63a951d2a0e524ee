// Browser storage keys the interface reads and writes; they survive restarts.
import { SETTINGS_FOLDER_KEY } from '../../engine/store';

export { SETTINGS_FOLDER_KEY };
export const SPOTLIGHT_DATE_KEY = 'trimlark_spotlight_date';

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch (e) {
    console.error('Browser storage unavailable:', e);
  }
}

/** The settings folder's path, or null when none was chosen yet. */
export function storedSettingsFolder(): string | null {
  const v = read(SETTINGS_FOLDER_KEY);
  return v ? v : null;
}

export function storeSettingsFolder(path: string): void {
  write(SETTINGS_FOLDER_KEY, path);
}

export function storedSpotlightDate(): string | null {
  return read(SPOTLIGHT_DATE_KEY);
}

export function storeSpotlightDate(day: string): void {
  write(SPOTLIGHT_DATE_KEY, day);
}

/** Today's date in UTC as YYYY-MM-DD. */
export function utcToday(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}
