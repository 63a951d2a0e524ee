// Starters of the browser's own drag: the typed data each library card or the source monitor
// puts on the drag.
import type React from 'react';
import { EFFECT_MIME, TRANSITION_MIME } from './drops';

type DragStartEvent = React.DragEvent | DragEvent;

function dt(e: DragStartEvent): DataTransfer | null {
  return e.dataTransfer ?? null;
}

/** A media card: the asset's name (never a timeline clip). */
export function handleDragStart(e: DragStartEvent, assetName: string) {
  const d = dt(e);
  if (!d) return;
  d.setData('assetName', assetName);
  d.setData('isTimelineClip', 'false');
  d.setData('clickOffset', '0');
}

/** An installed font card: a text clip in that font. */
export function handleDragStartText(e: DragStartEvent, font: string, path: string) {
  const d = dt(e);
  if (!d) return;
  d.setData('application/json', JSON.stringify({ type: 'text', font, path, isTimelineClip: false }));
  d.setData('assetName', font);
  d.setData('fontPath', path);
  d.setData('isTimelineClip', 'false');
  d.setData('clickOffset', '0');
  d.effectAllowed = 'copy';
}

export function handleDragStartEffect(e: DragStartEvent, effectId: string, category: 'video' | 'audio') {
  const d = dt(e);
  if (!d) return;
  d.setData(EFFECT_MIME, JSON.stringify({ type: 'effect', effectId, category }));
  d.effectAllowed = 'copy';
}

export function handleDragStartTransition(e: DragStartEvent, transitionId: string) {
  const d = dt(e);
  if (!d) return;
  d.setData(TRANSITION_MIME, JSON.stringify({ type: 'transition', transitionId, duration: 0.5 }));
  d.effectAllowed = 'link';
}

/** The source monitor: the asset with the marked in-point and length. */
export function handleDragStartSource(e: DragStartEvent, name: string, inPoint: number, outPoint: number, uuid: () => string) {
  const d = dt(e);
  if (!d) return;
  d.setData('application/json', JSON.stringify({ name, beginmoment: inPoint, duration: outPoint - inPoint, id: uuid() }));
}
