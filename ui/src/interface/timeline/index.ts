export { Timeline } from './Timeline';
export type { TimelineProps } from './Timeline';
export { formatTime } from './timeAxis';
export { viewStateOf, useViewState, zoomBy } from './viewState';
export { seek, togglePlay, jumpToEdge, movePlayhead } from './playback';
