// One pointer drag for the whole page. Library cards, the source monitor and clip blocks start
// it; the timeline registers the drop handlers, which are read when the drag ends.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import {
  type DragPayload,
  type DropHandlers,
  dispatchDrop,
  dragLabel,
  passedThreshold,
  pressStartsDrag,
  resolveDropTarget,
} from './dragCore';

interface DragState {
  active: boolean;
  payload: DragPayload | null;
  pressX: number;
  pressY: number;
  label: HTMLElement | null;
}

const state: DragState = { active: false, payload: null, pressX: 0, pressY: 0, label: null };
let handlers: DropHandlers | null = null;
let cancelCurrent: (() => void) | null = null;
const subscribers = new Set<() => void>();

function notify() {
  subscribers.forEach((s) => s());
}

function makeLabel(text: string): HTMLElement {
  const el = document.createElement('div');
  el.setAttribute('data-drag-label', '');
  el.textContent = text.toUpperCase();
  Object.assign(el.style, {
    position: 'fixed',
    left: '0px',
    top: '0px',
    zIndex: '99999',
    pointerEvents: 'none',
    font: 'bold 10px monospace',
    color: 'rgb(6, 182, 212)',
    background: 'rgba(6, 182, 212, 0.15)',
    border: '1px solid rgba(6, 182, 212, 0.5)',
    borderRadius: '6px',
    padding: '4px 10px',
    letterSpacing: '0.05em',
    whiteSpace: 'nowrap',
    backdropFilter: 'blur(4px)',
    boxShadow: '0 4px 24px rgba(0,0,0,0.6)',
  } satisfies Partial<CSSStyleDeclaration>);
  document.body.appendChild(el);
  return el;
}

function placeLabel(el: HTMLElement, x: number, y: number) {
  const r = el.getBoundingClientRect();
  el.style.transform = `translate(${x - r.width / 2}px, ${y - r.height * 1.2}px)`;
}

function clearState() {
  state.label?.remove();
  state.active = false;
  state.payload = null;
  state.label = null;
  document.documentElement.style.cursor = '';
  document.body.style.cursor = '';
  notify();
}

/**
 * The release that ends a drag also makes a click on whatever lies under both ends (a lane, a
 * block, the ruler). It belongs to the drag: it must not seek, select or add a keyframe.
 */
function swallowNextClick() {
  const swallow = (ev: MouseEvent) => {
    ev.stopPropagation();
    ev.preventDefault();
    done();
  };
  const done = () => {
    window.removeEventListener('click', swallow, true);
    clearTimeout(timer);
  };
  window.addEventListener('click', swallow, true);
  // The click comes in the same task as the release, when it comes at all.
  const timer = setTimeout(done, 0);
}

/**
 * Starts following a press. Nothing happens until the pointer has moved 4 px; a release before
 * that is a plain click. A browser drag that starts from the same press cancels this one, so a
 * gesture never drops twice.
 */
export function startDrag(e: { button: number; clientX: number; clientY: number; target: EventTarget | null }, payload: DragPayload, label?: string): void {
  if (!pressStartsDrag(e.button, e.target as HTMLElement | null)) return;
  cancelCurrent?.();
  const pressX = e.clientX;
  const pressY = e.clientY;
  const text = dragLabel(payload, label);

  const onMove = (ev: PointerEvent) => {
    if (!state.active) {
      if (!passedThreshold(pressX, pressY, ev.clientX, ev.clientY)) return;
      state.active = true;
      state.payload = payload;
      state.pressX = pressX;
      state.pressY = pressY;
      state.label = makeLabel(text);
      document.documentElement.style.cursor = 'grabbing';
      document.body.style.cursor = 'grabbing';
      notify();
    }
    if (state.label) placeLabel(state.label, ev.clientX, ev.clientY);
  };
  const stop = () => {
    document.removeEventListener('pointermove', onMove);
    document.removeEventListener('pointerup', onUp);
    document.removeEventListener('pointercancel', cancel);
    document.removeEventListener('dragstart', cancel, true);
    if (cancelCurrent === cancel) cancelCurrent = null;
  };
  const cancel = () => {
    stop();
    clearState();
  };
  const onUp = (ev: PointerEvent) => {
    stop();
    if (!state.active) {
      clearState();
      return;
    }
    const label = state.label;
    if (label) label.style.display = 'none';
    const under = document.elementFromPoint(ev.clientX, ev.clientY);
    if (label) label.style.display = '';
    const p = state.payload!;
    const target = resolveDropTarget(under, p.kind === 'clip' ? p.clipId : null);
    clearState();
    swallowNextClick();
    if (handlers) dispatchDrop(target, p, ev.clientX, ev.clientY, handlers);
  };
  document.addEventListener('pointermove', onMove);
  document.addEventListener('pointerup', onUp);
  document.addEventListener('pointercancel', cancel);
  document.addEventListener('dragstart', cancel, true);
  cancelCurrent = cancel;
}

export function isDragging(): boolean {
  return state.active;
}

export function getDragPayload(): DragPayload | null {
  return state.payload;
}

function subscribe(cb: () => void) {
  subscribers.add(cb);
  return () => subscribers.delete(cb);
}

export interface PointerDragOptions extends DropHandlers {
  pixelsPerSecond: number;
}

/** Registers the timeline's drop handlers; the newest ones are used when a drag ends. */
export function usePointerDrag(options: PointerDragOptions) {
  const ref = useRef(options);
  ref.current = options;
  useEffect(() => {
    const h: DropHandlers = {
      onDropOnTrack: (...a) => ref.current.onDropOnTrack(...a),
      onDropOnEmpty: (...a) => ref.current.onDropOnEmpty(...a),
      onDropOnClip: (...a) => ref.current.onDropOnClip(...a),
    };
    handlers = h;
    return () => {
      if (handlers === h) handlers = null;
    };
  }, []);
  const dragging = useSyncExternalStore(subscribe, isDragging);
  return { startDrag, isDragging: dragging, getDragPayload };
}

/** Whether a pointer drag is active, for components that only need to know. */
export function useIsDragging(): boolean {
  return useSyncExternalStore(subscribe, isDragging);
}
