// Installs the window's key and wheel listeners once; they read the live screen state.
import { useEffect, useRef } from 'react';
import type { EditorStore } from '../../engine';
import { viewStateOf, zoomBy } from '../timeline/viewState';
import type { EditorActions } from './editorActions';
import { decideKey, decideWheel, isSourceRow, isTextTarget, type KeyTarget } from './keyMap';

export function useKeyMap(store: EditorStore, actions: EditorActions, screen: { editorShown: boolean; modalOpen: boolean }) {
  const live = useRef(screen);
  live.current = screen;

  useEffect(() => {
    const active = () => live.current.editorShown && !live.current.modalOpen;
    const target: KeyTarget = { store, startExport: () => void actions.startExport() };
    const onKey = (e: KeyboardEvent) => {
      const d = decideKey(e, {
        editorActive: active(),
        inTextField: isTextTarget(e.target),
        pointerOverSource: viewStateOf(store).get().pointerOverSource,
      });
      if (d.preventDefault) e.preventDefault();
      for (const r of d.actions) r.perform(target);
      // The source pane's keys are handled here once; nothing further down sees them.
      if (d.actions.some(isSourceRow)) e.stopPropagation();
    };
    const onWheel = (e: WheelEvent) => {
      const step = decideWheel(e, { editorActive: active() });
      if (step === null) return;
      e.preventDefault();
      zoomBy(store, step);
    };
    // Capture phase: the window map sees a key before any panel does.
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('wheel', onWheel, { passive: false });
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('wheel', onWheel);
    };
  }, [store, actions]);
}
