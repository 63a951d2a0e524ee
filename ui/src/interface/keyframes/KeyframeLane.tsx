// A clip's open keyframe lane, drawn over its block: the keyframes of one property as circles
// joined by a line, with a badge, a close button and a clear-all button.
import type React from 'react';
import { Brush, X } from 'lucide-react';
import type { Clip } from '../../engine/types';
import { useEditorStoreApi } from '../../engine/useEditorStore';
import { hideLaneTooltip, useLaneTooltip } from './laneTooltip';
import {
  clearLane,
  deleteKeyframe,
  keyframeTitle,
  laneCoords,
  laneEditable,
  laneOfValue,
  moveKeyframe,
  setActiveLane,
} from './laneMath';

export const CLEAR_LANE_QUESTION = 'Do you want to delete all keyframes for this property?';

type ClipsWriter = (fn: (clips: Clip[]) => Clip[]) => void;

interface Props {
  clip: Clip;
  pixelsPerSecond: number;
  /** height of the lane in pixels (the block's inner height) */
  height: number;
  setClips: ClipsWriter;
  /** adds a keyframe at the pointer, measured against the given element */
  onAddAtPointer: (e: React.MouseEvent, el: Element) => void;
}

function blockOf(el: Element): Element {
  return el.closest('[data-drop-target="clip"]') ?? el;
}

/** Moves a keyframe with the pointer until the button is released. */
export function dragKeyframe(e: React.PointerEvent, clipId: string, kfId: string, prop: string, pps: number, setClips: ClipsWriter) {
  e.preventDefault();
  e.stopPropagation();
  const block = blockOf(e.currentTarget as Element);
  const onMove = (ev: PointerEvent) => {
    const r = block.getBoundingClientRect();
    const { t, p } = laneCoords(ev.clientX, ev.clientY, r, pps);
    setClips((clips) => moveKeyframe(clips, clipId, kfId, prop, t, p));
  };
  const onUp = () => {
    document.removeEventListener('pointermove', onMove);
    document.removeEventListener('pointerup', onUp);
  };
  document.addEventListener('pointermove', onMove);
  document.addEventListener('pointerup', onUp);
}

export function KeyframeLane({ clip, pixelsPerSecond: pps, height, setClips, onAddAtPointer }: Props) {
  const store = useEditorStoreApi();
  const prop = clip.activeKeyframeView;
  if (!prop) return null;
  const list = clip.keyframes?.[prop] ?? [];
  const points = list.map((k) => ({ k, x: k.time * pps, y: (1 - laneOfValue(prop, k.value)) * height }));
  const editable = laneEditable(prop);

  const close = (e: React.MouseEvent) => {
    e.stopPropagation();
    setClips((clips) => setActiveLane(clips, clip.id, null));
  };
  const clearAll = async (e: React.MouseEvent) => {
    e.stopPropagation();
    let yes = false;
    try {
      yes = await store.deps.askDialog(CLEAR_LANE_QUESTION, { title: 'Keyframes', kind: 'warning' });
    } catch (err) {
      console.error('Question failed:', err);
    }
    if (yes) setClips((clips) => clearLane(clips, clip.id, prop));
  };

  return (
    <div
      data-testid="keyframe-lane"
      data-lane={prop}
      className="absolute inset-0 z-30"
      onDoubleClick={(e) => {
        e.stopPropagation();
        if (editable) onAddAtPointer(e, e.currentTarget);
      }}
    >
      <svg className="pointer-events-none absolute inset-0 overflow-visible" width="100%" height="100%">
        <line
          x1="0"
          x2="100%"
          y1={height / 2}
          y2={height / 2}
          stroke="white"
          strokeWidth={0.5}
          strokeDasharray="4 4"
          opacity={0.2}
        />
        {points.length > 0 && (
          <polyline
            points={points.map((p) => `${p.x},${p.y}`).join(' ')}
            fill="none"
            stroke="white"
            strokeWidth={2}
            style={{ filter: 'drop-shadow(0 0 3px rgba(255,255,255,0.7))' }}
          />
        )}
      </svg>
      {points.map(({ k, x, y }) => (
        <div
          key={k.id}
          data-keyframe={k.id}
          title={keyframeTitle(prop, k.value)}
          className="absolute h-[10px] w-[10px] cursor-grab rounded-full border-2 border-[#7c3aed] bg-white shadow-[0_0_6px_rgba(124,58,237,0.8)] hover:scale-125"
          style={{ left: x - 5, top: y - 5 }}
          onPointerDown={(e) => {
            if (editable) dragKeyframe(e, clip.id, k.id, prop, pps, setClips);
            else e.stopPropagation();
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            e.stopPropagation();
            setClips((clips) => deleteKeyframe(clips, clip.id, k.id, prop));
          }}
        />
      ))}
      <div className="pointer-events-none absolute left-1 top-0.5 rounded-sm bg-violet-600/80 px-1 text-[8px] font-bold uppercase leading-3 tracking-wider text-white">
        Editing {prop}
      </div>
      <div className="absolute bottom-0.5 left-1 flex gap-1" data-no-drag="">
        <button
          type="button"
          aria-label="Close keyframes"
          data-testid="lane-close"
          className="grid h-3.5 w-3.5 place-items-center rounded-full bg-black/70 text-white ring-1 ring-white/30 hover:bg-rose-600"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={close}
        >
          <X size={9} strokeWidth={3} />
        </button>
        <button
          type="button"
          title="Limpar todos os keyframes desta propriedade"
          data-testid="lane-clear"
          className="grid h-3.5 w-3.5 place-items-center rounded-full bg-black/70 text-white ring-1 ring-white/30 hover:bg-amber-600"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={clearAll}
        >
          <Brush size={8} strokeWidth={3} />
        </button>
      </div>
    </div>
  );
}

/** The floating value label that follows the pointer over a block with an open lane. */
export function LaneTooltip() {
  const tip = useLaneTooltip();
  if (!tip.visible) return null;
  return (
    <div
      data-testid="lane-tooltip"
      className="pointer-events-none fixed z-[9000] rounded border border-violet-400/40 bg-neutral-950/90 px-1.5 py-0.5 font-mono text-[10px] text-violet-100 shadow-lg"
      style={{ left: tip.x + 15, top: tip.y - 10 }}
    >
      {tip.text}
    </div>
  );
}

export { hideLaneTooltip };
