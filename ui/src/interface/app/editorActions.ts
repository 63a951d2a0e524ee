// The export, as the header, the overlay and the key map start and stop it: the picture engine
// provides it once it is made.
import type { EditorStore } from '../../engine';

/** The export actions, provided by the picture engine once it is made. */
export interface PlaybackHooks {
  startExport?: () => Promise<void>;
  cancelExport?: () => Promise<void>;
  isExporting?: () => boolean;
}

export interface EditorActions {
  startExport(): Promise<void>;
  cancelExport(): Promise<void>;
  exporting(): boolean;
  /** Adds or replaces operations provided by panels. */
  provide(hooks: PlaybackHooks): void;
  hooks: PlaybackHooks;
}

export function createEditorActions(store: EditorStore): EditorActions {
  const hooks: PlaybackHooks = {};
  const exporting = () => store.getState().exportStatus === 'rendering' || Boolean(hooks.isExporting?.());

  const actions: EditorActions = {
    hooks,
    provide(h) {
      Object.assign(hooks, h);
    },
    exporting,
    async startExport() {
      if (exporting()) return;
      await hooks.startExport?.();
    },
    async cancelExport() {
      await hooks.cancelExport?.();
    },
  };
  return actions;
}
