// Files dropped on the window that are still being copied and measured. They are shown at once
// (a placeholder on the timeline where the clip will land, a card in the library), since the
// host's answers can take seconds on a busy machine, and a drop that shows nothing invites a
// second one. Kept per editor store, beside the panels' view state; never saved.
import { useSyncExternalStore } from 'react';

export interface PendingDrop {
  id: number;
  projectPath: string;
  /** the file's name in the project's media folder */
  name: string;
  /** on the timeline: where the clip is expected; null for a drop outside the timeline */
  at: { time: number; trackId: number | null } | null;
}

export interface PendingDrops {
  list(): readonly PendingDrop[];
  add(entry: Omit<PendingDrop, 'id'>): number;
  remove(id: number): void;
  subscribe(cb: () => void): () => void;
  /**
   * The copy of `path` into the project, shared while it runs: a second drop of the same file
   * meanwhile waits for that copy instead of writing the file again under the first one's
   * readers.
   */
  importOnce(projectPath: string, path: string, run: () => Promise<unknown>): Promise<unknown>;
}

function createPendingDrops(): PendingDrops {
  let entries: readonly PendingDrop[] = [];
  let nextId = 1;
  const subs = new Set<() => void>();
  const imports = new Map<string, Promise<unknown>>();
  const changed = () => subs.forEach((s) => s());
  return {
    list: () => entries,
    add(entry) {
      const id = nextId++;
      entries = [...entries, { ...entry, id }];
      changed();
      return id;
    },
    remove(id) {
      if (!entries.some((e) => e.id === id)) return;
      entries = entries.filter((e) => e.id !== id);
      changed();
    },
    subscribe(cb) {
      subs.add(cb);
      return () => subs.delete(cb);
    },
    importOnce(projectPath, path, run) {
      const key = projectPath + '\n' + path;
      const running = imports.get(key);
      if (running) return running;
      const p = run().finally(() => imports.delete(key));
      imports.set(key, p);
      return p;
    },
  };
}

const stores = new WeakMap<object, PendingDrops>();

export function pendingDropsOf(editorStore: object): PendingDrops {
  let p = stores.get(editorStore);
  if (!p) {
    p = createPendingDrops();
    stores.set(editorStore, p);
  }
  return p;
}

/** The pending drops of the open project. */
export function usePendingDrops(editorStore: object, projectPath: string | null): readonly PendingDrop[] {
  const p = pendingDropsOf(editorStore);
  const all = useSyncExternalStore(p.subscribe, p.list);
  return projectPath ? all.filter((e) => e.projectPath === projectPath) : [];
}
