// Links from remote data (the news feed) leave the window: only web addresses, opened in the
// system browser, never inside the editor's own window.
import type { EngineDeps } from '../../engine/deps';

export function isWebLink(link: unknown): link is string {
  if (typeof link !== 'string' || !link.trim()) return false;
  try {
    const u = new URL(link.trim());
    return u.protocol === 'http:' || u.protocol === 'https:';
  } catch {
    return false;
  }
}

export async function openExternal(deps: Pick<EngineDeps, 'openUrl'>, link: string): Promise<void> {
  if (!isWebLink(link)) return;
  try {
    await deps.openUrl(new URL(link.trim()).href);
  } catch (e) {
    console.error('Failed to open link:', e);
  }
}
