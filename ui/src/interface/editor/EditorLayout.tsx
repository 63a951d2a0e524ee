// The editor screen: header on top, then sidebar | source pane + program monitor | inspector,
// then the timeline panel along the bottom. The panes size themselves from the panels' view
// state (sidebar 256, source 320, timeline 300 at start) and carry their own resize strips.
import type { ReactNode } from 'react';
import type { EditorStore } from '../../engine';
import type { EngineAV } from '../../engine/render/engineAV';
import { LibrarySidebar } from '../library';
import { ProgramMonitor, SourceMonitor } from '../monitors';
import { Inspector } from '../inspector';
import { Timeline } from '../timeline';
import { useViewState, viewStateOf } from '../timeline/viewState';

export interface EditorLayoutProps {
  store: EditorStore;
  header: ReactNode;
  /** the picture and sound engine (program monitor, playback, export) */
  engine: EngineAV | null;
  /** installed font files, for the panels that offer fonts */
  availableFonts: string[];
  loadSystemFonts: () => void | Promise<void>;
}

export function EditorLayout({ store, header, engine, availableFonts, loadSystemFonts }: EditorLayoutProps) {
  const view = viewStateOf(store);
  const sourceWidth = useViewState(store, (s) => s.sourceWidth);
  return (
    <div className="flex h-full w-full flex-col bg-black" data-testid="editor-screen">
      {header}
      <div className="flex min-h-0 flex-1" data-testid="editor-row">
        <div className="relative flex h-full shrink-0" data-testid="pane-sidebar">
          <LibrarySidebar store={store} availableFonts={availableFonts} loadSystemFonts={loadSystemFonts} />
        </div>
        <div id="twopreview" className="flex min-w-0 flex-1" data-testid="pane-monitors">
          <div
            className="relative h-full shrink-0"
            style={{ width: sourceWidth }}
            data-testid="pane-source"
            onPointerEnter={() => view.set({ pointerOverSource: true })}
            onPointerLeave={() => view.set({ pointerOverSource: false })}
          >
            <SourceMonitor store={store} />
          </div>
          <div className="relative min-w-0 flex-1 bg-[#07080b]" data-testid="pane-program">
            <ProgramMonitor store={store} engine={engine} />
          </div>
        </div>
        <Inspector store={store} availableFonts={availableFonts} />
      </div>
      <div className="relative shrink-0" data-testid="pane-timeline">
        <Timeline store={store} />
      </div>
    </div>
  );
}
