// The export driver.
export * from './clipList';
export * from './pixels';
export * from './encoder';
export * from './renderExport';
export * from './controller';
export { browserExportEngine, createExportSurface, createFrameEncoder } from './surface';
