// The pointer drag: the page follows the mouse itself, shows a floating label and finds the
// drop target under the pointer by the timeline's data-drop-target attributes.

export type DragPayload =
  | { kind: 'asset'; assetName: string }
  | { kind: 'text'; font: string; path: string }
  | { kind: 'effect'; effectId: string; category: 'video' | 'audio' }
  | { kind: 'transition'; transitionId: string }
  | { kind: 'clip'; clipId: string; anchorStart: number; clickOffset: number; trackId: number; assetName: string };

export type DropTargetKind = 'timeline-track' | 'timeline-empty' | 'clip' | 'none';

export interface DropTarget {
  target: DropTargetKind | string;
  trackId: number | null;
  clipId: string | null;
  element: Element | null;
}

/** The drag becomes active once the pointer is this far (straight line) from the press. */
export const DRAG_THRESHOLD = 4;

export function passedThreshold(pressX: number, pressY: number, x: number, y: number): boolean {
  return Math.hypot(x - pressX, y - pressY) >= DRAG_THRESHOLD;
}

export function dragLabel(payload: DragPayload, label?: string): string {
  if (label) return label;
  switch (payload.kind) {
    case 'clip':
    case 'asset':
      return payload.assetName;
    case 'text':
      return payload.font;
    case 'effect':
      return payload.effectId;
    case 'transition':
      return payload.transitionId;
    default:
      return 'drag';
  }
}

/** Presses that never start a pointer drag: secondary buttons and form fields. */
export function pressStartsDrag(button: number, target: { tagName?: string } | null): boolean {
  if (button !== 0) return false;
  const tag = target?.tagName?.toUpperCase();
  return tag !== 'INPUT' && tag !== 'TEXTAREA' && tag !== 'SELECT';
}

interface TargetNode {
  getAttribute(name: string): string | null;
  parentElement: TargetNode | null;
}

/**
 * Walks from the element under the pointer up to the first ancestor carrying data-drop-target.
 * The block of the clip being dragged is not a target: a short move is released over the clip's
 * own old place, and means its lane.
 */
export function resolveDropTarget(el: TargetNode | null, draggedClipId: string | null = null): DropTarget {
  for (let n = el; n; n = n.parentElement) {
    const target = n.getAttribute('data-drop-target');
    if (target === null) continue;
    if (target === 'clip' && draggedClipId !== null && n.getAttribute('data-clip-id') === draggedClipId) continue;
    const rawTrack = n.getAttribute('data-track-id');
    const parsed = rawTrack === null ? NaN : parseInt(rawTrack, 10);
    return {
      target,
      trackId: Number.isNaN(parsed) ? null : parsed,
      clipId: n.getAttribute('data-clip-id'),
      element: n as unknown as Element,
    };
  }
  return { target: 'none', trackId: null, clipId: null, element: null };
}

export interface DropHandlers {
  onDropOnTrack(payload: DragPayload, trackId: number, x: number, lane: Element): void;
  onDropOnEmpty(payload: DragPayload, x: number, y: number, area: Element | null): void;
  onDropOnClip(payload: DragPayload, clipId: string): void;
}

/** Sends a finished drag to the handler its target calls for. */
export function dispatchDrop(t: DropTarget, payload: DragPayload, x: number, y: number, h: DropHandlers): void {
  if (t.target === 'timeline-track' && t.trackId !== null && t.element) {
    h.onDropOnTrack(payload, t.trackId, x, t.element);
  } else if (t.target === 'timeline-empty') {
    h.onDropOnEmpty(payload, x, y, t.element);
  } else if (t.target === 'clip' && t.clipId) {
    h.onDropOnClip(payload, t.clipId);
  } else if (payload.kind !== 'clip') {
    h.onDropOnEmpty(payload, x, y, null);
  }
}
