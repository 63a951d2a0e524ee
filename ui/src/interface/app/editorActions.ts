// What the header and the key map do in the editor, gathered in one place so the key map is a
// plain table of names.
import type { EditorStore } from '../../engine';
import { zoomBy } from '../timeline/viewState';
import { jumpToEdge, seek, togglePlay } from '../timeline/playback';
import { sourceControlsOf } from '../monitors';
import { showNotify } from '../common/notify';
import type { KeyAction } from './keyMap';

/** The export actions, provided by the picture engine once it is made. */
export interface PlaybackHooks {
  startExport?: () => Promise<void>;
  cancelExport?: () => Promise<void>;
  isExporting?: () => boolean;
}

export interface EditorActions {
  run(action: KeyAction): void;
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
    run(a) {
      switch (a.type) {
        case 'deleteSelection':
          store.deleteSelection();
          break;
        case 'startExport':
          void actions.startExport();
          break;
        case 'undo':
          store.undo();
          break;
        case 'redo':
          store.redo();
          break;
        case 'toggleSnap': {
          const on = !store.getState().magneticSnap;
          store.update({ magneticSnap: on });
          showNotify('Magnetic Snap: ' + (on ? 'ON' : 'OFF'), 'success');
          break;
        }
        case 'splitAtPlayhead':
          store.splitAtPlayhead();
          break;
        case 'splitAllAndSelect':
          store.splitAllAndSelect(a.side);
          break;
        case 'copyClips':
          store.copyClips();
          break;
        case 'pasteClips':
          store.pasteClips();
          break;
        case 'jumpToEdge':
          jumpToEdge(store, a.direction);
          break;
        case 'nudge':
          seek(store, store.getState().playbackClock + a.seconds);
          break;
        case 'togglePlay':
          togglePlay(store);
          break;
        case 'zoom':
          zoomBy(store, a.step);
          break;
        case 'sourceTogglePlay':
          sourceControlsOf(store)?.togglePlay();
          break;
        case 'sourceInPoint':
          sourceControlsOf(store)?.markIn();
          break;
        case 'sourceOutPoint':
          sourceControlsOf(store)?.markOut();
          break;
      }
    },
  };
  return actions;
}
