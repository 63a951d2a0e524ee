// Live preview sound and the export's offline mix.
export * from './sources';
export * from './live';
export * from './mix';
export * from './wav';
export { toneToolkit } from './tone';
