// Picture and sound of the editor, wired for the page: the program monitor's driver, the live
// sound on Tone.js, and the export actions. The interface calls only this.
import { createLiveAudio, type LiveAudio } from '../audio/live';
import { toneToolkit } from '../audio/tone';
import { createExportController, ExportGate, type ExportController } from '../export/controller';
import { browserExportEngine } from '../export/surface';
import { getInterpolatedValueWithFades } from '../keyframes';
import type { EditorStore } from '../store';
import type { Clip } from '../types';
import { loadEngine, setLiveAudio } from './browser';
import type { Invoke } from './context';
import { createPreviewDriver, type PreviewDriver } from './preview';
import { createPreviewView, resizePreviewView, disposeGroup, type PreviewView } from './scene';

export const SETTINGS_FOLDER_KEY = 'trimlark_settings_folder';

export interface EngineAVOptions {
  /** moves the timeline's playhead line (t × pixels per second) without a React render */
  movePlayhead?(t: number): void;
  settingsFolder?(): string | null;
  invoke?: Invoke;
}

export interface EngineAV {
  /**
   * makes the renderer on the monitor's canvas, and one without samples on `plainCanvas` (laid
   * over it) for the frames samples do not change; the returned function releases them
   */
  attachCanvas(canvas: HTMLCanvasElement, plainCanvas?: HTMLCanvasElement): () => void;
  requestDraw(time?: number, audios?: readonly Clip[] | null): void;
  seek(t: number): void;
  togglePlay(): void;
  jumpToEdge(direction: -1 | 1): void;
  playbackClock(): number;
  startExport(): Promise<void>;
  cancelExport(): Promise<void>;
  exportBusy(): boolean;
  dispose(): void;
}

export function createEngineAV(store: EditorStore, options: EngineAVOptions = {}): EngineAV {
  const invoke: Invoke = options.invoke ?? store.deps.invoke;
  const settingsFolder =
    options.settingsFolder ?? (() => (typeof localStorage !== 'undefined' ? localStorage.getItem(SETTINGS_FOLDER_KEY) : null));
  let live: LiveAudio | null = null;
  try {
    live = createLiveAudio(toneToolkit(), store.deps.convertFileSrc);
    setLiveAudio(live.syncLiveAudio);
  } catch (err) {
    console.error('Live audio unavailable:', err);
  }
  const gate = new ExportGate();
  const drawFrame = loadEngine();
  const driver: PreviewDriver = createPreviewDriver({
    store,
    drawFrame,
    invoke,
    interp: getInterpolatedValueWithFades,
    settingsFolder,
    now: () => performance.now(),
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    clearTimeout: (h) => window.clearTimeout(h as number),
    requestAnimationFrame: (cb) => window.requestAnimationFrame(cb),
    cancelAnimationFrame: (h) => window.cancelAnimationFrame(h as number),
    movePlayhead: options.movePlayhead,
    gate,
  });
  const exporter: ExportController = createExportController({
    getProject: () => store.getState(),
    preview: () => {
      const v = driver.view();
      return {
        sceneRef: { current: v?.scene ?? null },
        cameraRef: { current: v?.camera ?? null },
        groupsRef: { current: v?.groups ?? new Map() },
      };
    },
    setStatus: (exportStatus) => store.update({ exportStatus }),
    setProgress: (exportProgress) => store.update({ exportProgress }),
    saveDialog: (o) => store.deps.saveDialog(o),
    invoke,
    listen: (event, cb) => store.deps.listen(event, cb),
    notify: (m, k) => store.deps.showNotify(m, k),
    log: console,
    interp: getInterpolatedValueWithFades,
    settingsFolder,
    engine: browserExportEngine(store.deps.convertFileSrc),
    gate,
  });

  let sizeSeen = '';
  const unsubscribe = store.subscribe(() => {
    const v = driver.view();
    const { width, height } = store.getState().projectConfig;
    const key = width + 'x' + height;
    if (v && key !== sizeSeen) {
      sizeSeen = key;
      resizePreviewView(v, width, height);
      driver.requestDraw();
    }
  });

  return {
    attachCanvas(canvas, plainCanvas) {
      const { width, height } = store.getState().projectConfig;
      const view: PreviewView = createPreviewView(canvas, width, height, plainCanvas);
      sizeSeen = width + 'x' + height;
      driver.setView(view);
      store.update({ renderer: view.renderer, scene: view.scene, camera: view.camera, groupsRef: view.groups });
      return () => {
        if (driver.view() !== view) return;
        driver.setView(null);
        for (const g of view.groups.values()) disposeGroup(g);
        view.groups.clear();
        for (const r of [view.renderer, view.plain]) {
          if (!r) continue;
          r.dispose();
          // The context's drawing buffers (the project's frame size, multisampled, tens of MB on
          // software GL) live until the collector finds the canvas, which it does not hurry to:
          // every opening of a project would add another set. A 1 x 1 canvas lets them go now and
          // keeps the context usable should the same canvas be attached again.
          r.domElement.width = 1;
          r.domElement.height = 1;
        }
        store.update({ renderer: null, scene: null, camera: null, groupsRef: new Map() });
      };
    },
    requestDraw: driver.requestDraw,
    seek: driver.seek,
    togglePlay: driver.togglePlay,
    jumpToEdge: (d) => driver.jumpToEdge(d),
    playbackClock: driver.playbackClock,
    startExport: exporter.startExport,
    cancelExport: exporter.cancelExport,
    exportBusy: exporter.isBusy,
    dispose() {
      unsubscribe();
      driver.dispose();
      live?.dispose();
    },
  };
}
