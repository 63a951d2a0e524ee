// What lands where: the editor screen's handlers for pointer drops and browser drops on the
// timeline. They compute the time and target and leave the edit to the engine's operations.
import type React from 'react';
import type { EditorStore } from '../../engine/store';
import type { EffectCategory } from '../../engine/types';
import { knowTypeByAssetName } from '../../engine/model';
import { showNotify } from '../common/notify';
import type { DragPayload } from './dragCore';
import { timeFromAreaPointer } from '../timeline/timeAxis';

export const EFFECT_MIME = 'application/trimlark-effect';
export const TRANSITION_MIME = 'application/trimlark-transition';
export const HTML_EFFECT_REFUSED = 'Effect not availible for this type of clip';
/** Browser drops on empty space land only this far outside the rows (80 px each). */
export const EMPTY_DROP_MARGIN = 20;
export const EMPTY_DROP_ROW = 80;

/** A selection length of 0 or less from the source monitor means "no length given". */
export function usableLength(d: unknown): number | undefined {
  const n = typeof d === 'number' ? d : Number(d);
  return Number.isFinite(n) && n > 0 ? n : undefined;
}

function num(v: unknown): number | undefined {
  const n = typeof v === 'number' ? v : Number(v);
  return v === undefined || v === null || v === '' || !Number.isFinite(n) ? undefined : n;
}

/** The time under a pointer over the area, from the lanes' origin with the scroll taken in. */
export function areaDropTime(x: number, area: Element, pps: number): number {
  const r = area.getBoundingClientRect();
  return timeFromAreaPointer(x, r.left, (area as HTMLElement).scrollLeft ?? 0, pps);
}

export function pointerDropHandlers(store: EditorStore, pps: () => number) {
  const clearDragged = () => store.update({ draggedClipId: null });
  return {
    onDropOnTrack(payload: DragPayload, trackId: number, x: number, lane: Element) {
      const t = (x - lane.getBoundingClientRect().left) / pps();
      switch (payload.kind) {
        case 'clip': {
          const start = store.snapTime(Math.max(0, t - payload.clickOffset), payload.clipId, trackId);
          store.moveSelectedClips(payload.clipId, payload.anchorStart, trackId, start);
          clearDragged();
          break;
        }
        case 'asset':
          void store.addClipToTrack(payload.assetName, false, trackId, store.snapTime(Math.max(0, t), null, trackId));
          break;
        case 'text':
          void store.addClipToTrack(payload.font, true, trackId, store.snapTime(Math.max(0, t), null, trackId));
          break;
        default:
          break;
      }
    },
    onDropOnEmpty(payload: DragPayload, x: number, _y: number, area: Element | null) {
      if (!area) return;
      const t = areaDropTime(x, area, pps());
      switch (payload.kind) {
        case 'asset':
          void store.addClipOnNewTrack(payload.assetName, t);
          break;
        case 'text':
          void store.addClipOnNewTrack(payload.font, t, 0, 10, 'text');
          break;
        case 'clip':
          store.moveClipToNewTrack(payload.clipId, Math.max(0, t - payload.clickOffset));
          clearDragged();
          break;
        default:
          break;
      }
    },
    onDropOnClip(payload: DragPayload, clipId: string) {
      if (payload.kind === 'effect') store.addEffectToClip(clipId, payload.effectId, payload.category);
      else if (payload.kind === 'transition') store.addTransitionToClip(clipId, payload.transitionId, 0.5);
    },
  };
}

function parseJson(text: string): Record<string, unknown> | null {
  if (!text) return null;
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function hasFiles(dt: DataTransfer): boolean {
  return Array.from(dt.types ?? []).includes('Files');
}

/** Browser drop on the area that no lane or block took. */
export function handleDropOnEmpty(store: EditorStore, e: React.DragEvent, area: Element, pps: number) {
  e.preventDefault();
  const dt = e.dataTransfer;
  if (hasFiles(dt)) return;
  const payload = parseJson(dt.getData('application/json'));
  const name = dt.getData('assetName') || (typeof payload?.name === 'string' ? payload.name : '');
  if (!name && !payload) return;
  const t = areaDropTime(e.clientX, area, pps);
  const top = area.getBoundingClientRect().top;
  const rows = store.getState().tracks.length;
  const outside = e.clientY < top - EMPTY_DROP_MARGIN || e.clientY > top + rows * EMPTY_DROP_ROW + EMPTY_DROP_MARGIN;
  if (!outside) return;
  const isText = payload?.type === 'text';
  const label = isText ? (typeof payload?.font === 'string' && payload.font) || 'New Text' : name;
  if (!label) return;
  void store.addClipOnNewTrack(label, t, num(payload?.beginmoment) ?? 0, usableLength(payload?.duration), isText ? 'text' : undefined);
}

/** Browser drop on a lane: the time under the pointer, snapped, on that track. */
export function handleDropOnTrack(store: EditorStore, e: React.DragEvent, trackId: number, pps: number) {
  e.preventDefault();
  e.stopPropagation();
  const dt = e.dataTransfer;
  const s = store.getState();
  const track = s.tracks.find((t) => Number(t.id) === trackId);
  if (track?.lock) return;
  if (hasFiles(dt)) return;
  const lane = e.currentTarget as Element;
  const offset = num(dt.getData('clickOffset')) ?? 0;
  const raw = (e.clientX - lane.getBoundingClientRect().left) / pps - offset;
  const t = store.snapTime(raw, null, trackId);
  const payload = parseJson(dt.getData('application/json'));
  const name = dt.getData('assetName') || (typeof payload?.name === 'string' ? payload.name : '');
  if (payload?.type === 'text' && typeof payload.font === 'string') {
    void store.addClipToTrack(payload.font, true, trackId, t);
  } else if (name) {
    void store.addClipToTrack(name, false, trackId, t, num(payload?.beginmoment), usableLength(payload?.duration));
  }
  store.update({ draggedClipId: null });
}

/** Browser drop on a block: effects and transitions stay here, anything else goes on to the lane. */
export function handleDropOnClip(store: EditorStore, e: React.DragEvent, clipId: string) {
  const dt = e.dataTransfer;
  const effectText = dt.getData(EFFECT_MIME);
  const transitionText = dt.getData(TRANSITION_MIME);
  if (!effectText && !transitionText) return;
  e.preventDefault();
  e.stopPropagation();
  try {
    dt.clearData();
  } catch {
    // read-only during drop in some engines
  }
  const clip = store.getState().clips.find((c) => c.id === clipId);
  if (!clip) return;
  if (effectText) {
    try {
      const fx = JSON.parse(effectText) as { effectId: string; category: EffectCategory };
      const kind = knowTypeByAssetName(clip.name, false, store.getState().clips);
      if ((kind === 'image' && fx.category === 'audio') || (kind === 'audio' && fx.category === 'video')) {
        showNotify(HTML_EFFECT_REFUSED, 'error');
        return;
      }
      store.addEffectToClip(clipId, fx.effectId, fx.category);
    } catch (err) {
      console.error('Erro ao processar drop de efeito:', err);
    }
  }
  if (transitionText) {
    try {
      const tr = JSON.parse(transitionText) as { transitionId: string; duration?: number };
      store.addTransitionToClip(clipId, tr.transitionId, num(tr.duration) ?? 0.5);
    } catch (err) {
      console.error('Erro ao processar drop de transição:', err);
    }
  }
}

/**
 * The drop effect shown over a target: "copy", except for a drag that allows only "link" (a
 * transition), which a "copy" would turn into a refused drop.
 */
export function dropEffectFor(dt: DataTransfer): 'copy' | 'link' {
  return dt.effectAllowed === 'link' || Array.from(dt.types ?? []).includes(TRANSITION_MIME) ? 'link' : 'copy';
}

/**
 * Lanes, blocks and the area accept browser drags, on dragenter as well as dragover: WebKit
 * decides a drop over a newly entered element from its dragenter alone.
 */
export function acceptDrag(e: React.DragEvent, stop = false) {
  e.preventDefault();
  if (stop) e.stopPropagation();
  try {
    e.dataTransfer.dropEffect = dropEffectFor(e.dataTransfer);
  } catch {
    // some engines refuse a drop effect the source did not allow
  }
}
