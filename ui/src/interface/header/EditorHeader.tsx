// The editor's top bar: back to the manager, the project's name, download, settings, export.
import { ChevronLeft, Settings, Share2, SquarePlay, Upload } from 'lucide-react';

export interface EditorHeaderProps {
  projectName: string;
  exporting: boolean;
  onBack: () => void;
  onOpenDownloader: () => void;
  onOpenSettings: () => void;
  onExport: () => void;
}

const iconBtn =
  'flex h-8 w-8 items-center justify-center rounded-md text-zinc-400 transition-colors hover:bg-zinc-800 hover:text-white';

export function EditorHeader(p: EditorHeaderProps) {
  return (
    <header
      data-testid="editor-header"
      className="relative flex h-12 shrink-0 items-center justify-between border-b border-zinc-800 bg-zinc-950 px-3 select-none"
    >
      <div className="flex min-w-0 items-center gap-3">
        <button
          type="button"
          data-testid="back"
          onClick={p.onBack}
          className="flex items-center gap-1 rounded-md border border-zinc-800 bg-zinc-900 py-1 pr-3 pl-1.5 text-[11px] font-bold tracking-widest text-zinc-300 transition-colors hover:border-zinc-600 hover:text-white"
        >
          <ChevronLeft size={14} />
          BACK
        </button>
        <div className="h-5 w-px bg-zinc-800" />
      </div>

      <div className="pointer-events-none absolute inset-x-0 flex justify-center">
        <span
          data-testid="project-title"
          className="max-w-[40%] truncate text-xs font-bold tracking-[0.2em] text-zinc-200 uppercase"
        >
          {p.projectName}
        </span>
      </div>

      <div className="flex items-center gap-1.5">
        <button
          type="button"
          data-testid="open-downloader"
          onClick={p.onOpenDownloader}
          className="flex items-center gap-1.5 rounded-md bg-rose-600 px-3 py-1.5 text-xs font-semibold text-white shadow-md shadow-rose-900/40 transition-colors hover:bg-rose-500"
        >
          <SquarePlay size={14} /> Download
        </button>
        <div className="mx-1 h-5 w-px bg-zinc-800" />
        <button type="button" title="Post in social media" data-testid="share" className={iconBtn}>
          <Share2 size={16} />
        </button>
        <button type="button" title="Settings" data-testid="editor-settings" onClick={p.onOpenSettings} className={iconBtn}>
          <Settings size={16} />
        </button>
        <button
          type="button"
          title="Export video"
          data-testid="export"
          onClick={p.onExport}
          disabled={p.exporting}
          className="ml-1 flex h-8 w-8 items-center justify-center rounded-md bg-cyan-500 text-black shadow-md shadow-cyan-900/40 transition-colors hover:bg-cyan-400 disabled:opacity-50"
        >
          <Upload size={16} />
        </button>
      </div>
    </header>
  );
}
