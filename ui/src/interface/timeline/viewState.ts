// View state of the editor screen's panels that is not document data: the timeline zoom and
// panel height, the sidebar, and the source monitor's asset and marks. It lives as long as the
// page and is kept per editor store, so two stores (tests) never share it.
import { useSyncExternalStore } from 'react';
import type { Asset } from '../../engine/types';
import { DEFAULT_PANEL_HEIGHT, DEFAULT_PIXELS_PER_SECOND, clampZoom } from './timeAxis';

export interface PanelViewState {
  pixelsPerSecond: number;
  panelHeight: number;
  sidebarWidth: number;
  isResizingSidebar: boolean;
  searchQuery: string;
  sourceAsset: Asset | null;
  inPoint: number;
  outPoint: number;
  /** the source monitor's shown time */
  currentTime2: number;
  sourceWidth: number;
  pointerOverSource: boolean;
}

export interface ViewStore {
  get(): PanelViewState;
  set(patch: Partial<PanelViewState> | ((s: PanelViewState) => Partial<PanelViewState>)): void;
  subscribe(cb: () => void): () => void;
}

function createViewStore(): ViewStore {
  let state: PanelViewState = {
    pixelsPerSecond: DEFAULT_PIXELS_PER_SECOND,
    panelHeight: DEFAULT_PANEL_HEIGHT,
    sidebarWidth: 256,
    isResizingSidebar: false,
    searchQuery: '',
    sourceAsset: null,
    inPoint: 0,
    outPoint: 0,
    currentTime2: 0,
    sourceWidth: 320,
    pointerOverSource: false,
  };
  const subs = new Set<() => void>();
  return {
    get: () => state,
    set(patch) {
      const p = typeof patch === 'function' ? patch(state) : patch;
      const next = { ...state, ...p };
      if (p.pixelsPerSecond !== undefined) next.pixelsPerSecond = clampZoom(p.pixelsPerSecond);
      state = next;
      subs.forEach((s) => s());
    },
    subscribe(cb) {
      subs.add(cb);
      return () => subs.delete(cb);
    },
  };
}

const stores = new WeakMap<object, ViewStore>();

/** The panel view state that belongs to an editor store. */
export function viewStateOf(editorStore: object): ViewStore {
  let v = stores.get(editorStore);
  if (!v) {
    v = createViewStore();
    stores.set(editorStore, v);
  }
  return v;
}

export function useViewState<T>(editorStore: object, select: (s: PanelViewState) => T): T {
  const v = viewStateOf(editorStore);
  return useSyncExternalStore(v.subscribe, () => select(v.get()));
}

/** Zoom step applied by the window's keys and Alt+wheel; clamped to 1..200. */
export function zoomBy(editorStore: object, step: number): void {
  const v = viewStateOf(editorStore);
  v.set((s) => ({ pixelsPerSecond: s.pixelsPerSecond + step }));
}
