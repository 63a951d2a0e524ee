// The engine's public API.
export * from './types';
export * from './model';
export * from './timeMath';
export * from './keyframes';
export * from './editing';
export * from './managers/history';
export * from './tracks';
export * from './effectList';
export {
  LAST_IMPORT_FOLDER_KEY,
  MEDIA_FILTER,
  DEFAULT_ASSET_DURATION,
  fileNameOf,
  folderOf,
  rebuildKindOf,
  completeAssetPatch,
} from './media';
export type { EngineHandle } from './media';
export * from './deps';
export * from './store';
export * from './useEditorStore';
