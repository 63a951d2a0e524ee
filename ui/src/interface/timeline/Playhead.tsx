// The playhead line and its knob. It follows the playback clock on its own, so the store's
// clock updates while playing (ten a second) draw the line again and not the whole timeline.
import type React from 'react';
import { useRef } from 'react';
import type { EditorStore } from '../../engine/store';
import { useEditorStore } from '../../engine/useEditorStore';
import { playheadX, usePlayheadMover } from './playback';

export function Playhead({ store, pps, onKnobDown }: { store: EditorStore; pps: number; onKnobDown: (e: React.PointerEvent) => void }) {
  const playbackClock = useEditorStore((s) => s.playbackClock, store);
  const playheadRef = useRef<HTMLDivElement>(null);
  const ppsRef = useRef(pps);
  ppsRef.current = pps;
  usePlayheadMover(store, playheadRef, ppsRef, playheadX(playbackClock, pps));
  return (
    <div
      ref={playheadRef}
      data-playhead=""
      data-testid="playhead"
      className="pointer-events-none absolute top-0 z-30 h-full w-0.5 bg-rose-500 shadow-[0_0_6px_rgba(244,63,94,0.7)]"
    >
      <div
        data-testid="playhead-knob"
        className="pointer-events-auto absolute -left-[7px] top-0 h-4 w-4 cursor-ew-resize rounded-b-[5px] rounded-t-sm border border-rose-300/60 bg-rose-500 shadow-md"
        style={{ clipPath: 'polygon(0 0, 100% 0, 100% 60%, 50% 100%, 0 60%)' }}
        onPointerDown={onKnobDown}
      />
    </div>
  );
}
