export { LibrarySidebar } from './LibrarySidebar';
export type { LibrarySidebarProps } from './LibrarySidebar';
export { LIBRARY_TABS, VIDEO_EFFECT_LIST, AUDIO_EFFECT_LIST, TRANSITION_LIST } from './libraryData';
