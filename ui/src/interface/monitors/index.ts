export { SourceMonitor, sourceControlsOf } from './SourceMonitor';
export type { SourceMonitorProps, SourceControls } from './SourceMonitor';
export { ProgramMonitor } from './ProgramMonitor';
export type { ProgramMonitorProps } from './ProgramMonitor';
