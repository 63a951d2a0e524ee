export { Inspector, useLocalValue, EffectParamsEditor } from './Inspector';
export type { InspectorProps } from './Inspector';
