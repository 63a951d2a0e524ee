import { Clock, Magnet, Scissors, ZoomIn, ZoomOut, ArrowLeftToLine, ArrowRightToLine } from 'lucide-react';
import type { EditorStore } from '../../engine/store';
import { useEditorStore } from '../../engine/useEditorStore';
import { showNotify } from '../common/notify';
import { MAX_PIXELS_PER_SECOND, MIN_PIXELS_PER_SECOND, TOOLBAR_HEIGHT, formatTime } from './timeAxis';
import { useViewState, viewStateOf, zoomBy } from './viewState';

export function TimelineToolbar({ store }: { store: EditorStore }) {
  const snap = useEditorStore((s) => s.magneticSnap, store);
  const currentTime = useEditorStore((s) => s.currentTime, store);
  const pps = useViewState(store, (s) => s.pixelsPerSecond);
  const view = viewStateOf(store);

  const toggleSnap = () => {
    const next = !store.getState().magneticSnap;
    store.update({ magneticSnap: next });
    showNotify('Snap: ' + (next ? 'ON' : 'OFF'), 'success');
  };

  const tool =
    'flex h-7 items-center gap-1.5 rounded-md border border-white/10 bg-white/[0.04] px-2.5 text-[11px] font-medium text-neutral-300 transition hover:border-white/20 hover:bg-white/10 hover:text-white active:scale-[0.98]';

  // Not a contained box of its own: it is laid out with the lanes, in the timeline's box (see
  // Timeline), so that a zoom step's changes to both are one layout in place.
  return (
    <div
      data-testid="timeline-toolbar"
      className="flex shrink-0 items-center gap-2 border-b border-white/[0.07] bg-[#10131a] px-3"
      style={{ height: TOOLBAR_HEIGHT }}
    >
      <button type="button" className={tool} data-testid="split" onClick={() => store.splitAtPlayhead()}>
        <Scissors size={13} /> Split (S)
      </button>
      <button
        type="button"
        title="Snap (Ctrl + T)"
        data-testid="snap"
        aria-pressed={snap}
        className={`${tool} ${snap ? 'animate-pulse border-red-500/70 bg-red-600/25 text-red-300 hover:bg-red-600/35' : ''}`}
        onClick={toggleSnap}
      >
        <Magnet size={13} /> Snap
      </button>
      <div className="mx-1 h-5 w-px bg-white/10" />
      <div className="flex items-center gap-1.5 text-neutral-400">
        <button type="button" title="Zoom out" className="rounded p-1 hover:bg-white/10 hover:text-white" onClick={() => zoomBy(store, -10)}>
          <ZoomOut size={14} />
        </button>
        <input
          type="range"
          data-testid="zoom"
          min={MIN_PIXELS_PER_SECOND}
          max={MAX_PIXELS_PER_SECOND}
          value={pps}
          onChange={(e) => view.set({ pixelsPerSecond: Number(e.target.value) })}
          className="h-1 w-28 cursor-pointer accent-cyan-500"
        />
        <span data-testid="zoom-value" className="w-7 text-right font-mono text-[10px] tabular-nums text-neutral-400">
          {pps}
        </span>
        <button type="button" title="Zoom in" className="rounded p-1 hover:bg-white/10 hover:text-white" onClick={() => zoomBy(store, 10)}>
          <ZoomIn size={14} />
        </button>
      </div>
      <div className="mx-1 h-5 w-px bg-white/10" />
      <div className="flex items-center gap-1.5 rounded-md bg-black/40 px-2.5 py-1 ring-1 ring-white/10">
        <Clock size={12} className="text-cyan-400" />
        <span data-testid="timecode" className="font-mono text-[12px] font-semibold tabular-nums text-cyan-100">
          {formatTime(currentTime)}
        </span>
      </div>
      <div className="flex-1" />
      <button type="button" title="Split and Select Left (Ctrl+Q)" className={tool} onClick={() => store.splitAllAndSelect('left')}>
        <ArrowLeftToLine size={13} /> Sel Left
      </button>
      <button type="button" title="Split and Select Right (Ctrl+W)" className={tool} onClick={() => store.splitAllAndSelect('right')}>
        Sel Right <ArrowRightToLine size={13} />
      </button>
    </div>
  );
}
