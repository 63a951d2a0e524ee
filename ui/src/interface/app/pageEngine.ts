// The picture and sound engine of the page, made once with the root: the program monitor's
// drawing, playback, live sound and the export actions.
import { createEngineAV, type EngineAV } from '../../engine/render/engineAV';
import type { EditorStore } from '../../engine';
import { storedSettingsFolder } from '../common/storage';
import { movePlayhead } from '../timeline';
import type { EditorActions } from './editorActions';

export type PageEngine = EngineAV;

export function createPageEngine(store: EditorStore, actions: EditorActions): PageEngine | null {
  let engine: EngineAV;
  try {
    // The playhead follows every seek and playback step at once, not only the store's
    // slower updates.
    engine = createEngineAV(store, { settingsFolder: storedSettingsFolder, movePlayhead: (t) => movePlayhead(store, t) });
  } catch (e) {
    console.error('Preview engine unavailable:', e);
    return null;
  }
  // The panels' playback calls look for these on the store.
  Object.assign(store, { seek: engine.seek, togglePlay: engine.togglePlay, jumpToEdge: engine.jumpToEdge });
  actions.provide({
    startExport: () => engine.startExport(),
    cancelExport: () => engine.cancelExport(),
    isExporting: () => engine.exportBusy(),
  });
  return engine;
}
