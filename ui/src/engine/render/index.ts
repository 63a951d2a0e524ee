// The preview compositor and video effects.
export * from './context';
export * from './scene';
export * from './blend';
export * from './text';
export * from './frames';
export * from './compose';
export * from './effects';
export * from './drawFrame';
export * from './preview';
export { loadEngine, setLiveAudio, browserRenderDeps, decodeDataUrl } from './browser';
export { createEngineAV, SETTINGS_FOLDER_KEY } from './engineAV';
export type { EngineAV, EngineAVOptions } from './engineAV';
