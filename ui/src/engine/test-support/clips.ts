// Small clip builders for the picture and sound tests.
import type { Clip } from '../types';

let n = 0;
export function clip(over: Partial<Clip> = {}): Clip {
  n++;
  return {
    id: over.id ?? `c${n}`,
    name: 'v.mp4',
    start: 0,
    duration: 5,
    originalduration: 5,
    beginmoment: 0,
    color: 'bg-blue-600',
    trackId: 0,
    maxduration: 10,
    dimensions: null,
    scale: 1,
    ...over,
  };
}

export function speedKeyframes(...pairs: [number, number][]) {
  return { speed: pairs.map(([time, value], i) => ({ id: `s${i}`, time, value })) };
}
