export { Inspector } from './Inspector';
export type { InspectorProps } from './Inspector';
export { useLocalValue } from './useLocalValue';
export { EffectParamsEditor } from './EffectsPanel';
