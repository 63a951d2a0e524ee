// The one floating lane tooltip of the timeline.
import { useSyncExternalStore } from 'react';

export interface LaneTooltipState {
  x: number;
  y: number;
  text: string;
  visible: boolean;
}

let tip: LaneTooltipState = { x: 0, y: 0, text: '', visible: false };
const subs = new Set<() => void>();

export function showLaneTooltip(x: number, y: number, text: string) {
  tip = { x, y, text, visible: true };
  subs.forEach((s) => s());
}

export function hideLaneTooltip() {
  if (!tip.visible) return;
  tip = { ...tip, visible: false };
  subs.forEach((s) => s());
}

export function useLaneTooltip(): LaneTooltipState {
  return useSyncExternalStore(
    (cb) => {
      subs.add(cb);
      return () => subs.delete(cb);
    },
    () => tip,
  );
}
