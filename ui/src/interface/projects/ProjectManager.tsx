// The first screen: the workspace's projects as cards, with create, open and delete.
import { useState } from 'react';
import { motion } from 'motion/react';
import { Bell, Clock, FolderOpen, LayoutGrid, Plus, Settings, X } from 'lucide-react';
import type { ProjectListEntry } from '../../host';
import { useEditorStoreApi } from '../../engine/useEditorStore';
import logoUrl from '../app/logoTrimlark.png';

export type { ProjectListEntry };

export interface ProjectManagerProps {
  rootPath: string;
  projectList: ProjectListEntry[];
  hasNewNotifications: boolean;
  onOpenProject: (path: string) => void;
  onAskDelete: (entry: ProjectListEntry) => void;
  onNewProject: () => void;
  onOpenSettings: () => void;
  onBell: () => void;
}

export function ProjectManager(p: ProjectManagerProps) {
  return (
    <div className="flex h-full w-full flex-col bg-[#09090b]" data-testid="project-manager">
      <header className="flex h-16 shrink-0 items-center justify-between border-b border-zinc-800 bg-zinc-900 px-6">
        <div className="flex items-center gap-3">
          <img src={logoUrl} alt="Trimlark Logo" className="h-10 w-10 object-contain" draggable={false} />
          <h1 className="text-lg tracking-tight text-zinc-100">
            <span className="font-normal">{' Trim '}</span>
            <span className="font-bold">lark</span>{' '}
            <span className="ml-1 text-[11px] font-light tracking-[0.25em] text-zinc-500">MANAGER</span>
          </h1>
        </div>
        <div className="flex items-center gap-1">
          <button
            type="button"
            data-testid="manager-settings"
            title="Settings"
            onClick={p.onOpenSettings}
            className="rounded-lg p-2 text-zinc-400 transition-colors hover:bg-zinc-800 hover:text-white"
          >
            <Settings size={19} />
          </button>
          <button
            type="button"
            data-testid="bell"
            data-lit={p.hasNewNotifications ? 'true' : 'false'}
            onClick={p.onBell}
            className={
              'relative rounded-lg p-2 transition-colors hover:bg-zinc-800 hover:text-white ' +
              (p.hasNewNotifications ? 'text-cyan-400' : 'text-zinc-400')
            }
          >
            <Bell size={19} />
            {p.hasNewNotifications && (
              <span data-testid="bell-dot" className="absolute top-1.5 right-1.5 h-2 w-2 animate-pulse rounded-full bg-red-500" />
            )}
          </button>
        </div>
      </header>

      <div className="flex min-h-0 flex-1">
        <aside className="w-64 shrink-0 border-r border-zinc-800/80 bg-zinc-950 p-4">
          <button
            type="button"
            className="flex w-full items-center gap-3 rounded-lg border border-cyan-500/20 bg-cyan-500/10 px-3 py-2 text-sm font-medium text-cyan-300"
          >
            <Clock size={16} /> Recent
          </button>
        </aside>

        <main className="min-w-0 flex-1 overflow-y-auto px-10 py-8">
          <div className="mb-8 flex items-end justify-between gap-6">
            <div className="min-w-0">
              <h2 className="text-2xl font-bold tracking-tight text-white">Your Productions</h2>
              <p
                data-testid="workspace-path"
                className="mt-1.5 flex items-center gap-1.5 truncate font-mono text-[11px] tracking-wide text-zinc-500 uppercase"
              >
                <FolderOpen size={12} className="shrink-0" />
                <span className="truncate">{p.rootPath ? p.rootPath : 'Select a workspace'}</span>
              </p>
            </div>
            <motion.button
              type="button"
              data-testid="new-project"
              onClick={p.onNewProject}
              whileHover={{ scale: 1.02 }}
              className="group relative shrink-0 rounded-xl bg-gradient-to-r from-cyan-500 to-fuchsia-500 p-px shadow-lg shadow-fuchsia-500/10 transition-shadow hover:shadow-fuchsia-500/40"
            >
              <span className="flex items-center gap-2 rounded-[11px] bg-black px-5 py-2.5 text-sm font-semibold text-white">
                <Plus size={16} /> New Project
              </span>
            </motion.button>
          </div>

          {p.projectList.length === 0 ? (
            <div className="flex h-64 flex-col items-center justify-center rounded-2xl border border-dashed border-zinc-800 text-zinc-600">
              <LayoutGrid size={28} />
            </div>
          ) : (
            <div className="grid grid-cols-1 gap-6 md:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4" data-testid="project-grid">
              {p.projectList.map((entry) => (
                <ProjectCard
                  key={entry.path}
                  entry={entry}
                  onOpen={() => p.onOpenProject(entry.path)}
                  onDelete={() => p.onAskDelete(entry)}
                />
              ))}
            </div>
          )}
        </main>
      </div>
    </div>
  );
}

function ProjectCard({ entry, onOpen, onDelete }: { entry: ProjectListEntry; onOpen: () => void; onDelete: () => void }) {
  const [broken, setBroken] = useState<string | null>(null);
  const store = useEditorStoreApi();
  const thumb = entry.thumbnail && broken !== entry.thumbnail ? entry.thumbnail : null;
  return (
    <motion.div
      data-testid="project-card"
      data-path={entry.path}
      role="button"
      tabIndex={0}
      onClick={onOpen}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onOpen();
      }}
      whileHover={{ scale: 1.02 }}
      className="group relative cursor-pointer overflow-hidden rounded-xl border border-zinc-800 bg-zinc-900 transition-colors hover:border-fuchsia-500/70 hover:shadow-xl hover:shadow-fuchsia-950/40"
    >
      <div className="relative aspect-video overflow-hidden bg-zinc-950">
        {thumb ? (
          <img
            src={store.deps.convertFileSrc(thumb)}
            alt="Preview"
            className="h-full w-full object-cover"
            draggable={false}
            onError={() => setBroken(thumb)}
          />
        ) : (
          <div className="flex h-full w-full items-center justify-center bg-[radial-gradient(circle_at_50%_40%,#27272a_0%,#09090b_75%)]">
            <LayoutGrid data-testid="card-placeholder" size={30} className="text-zinc-700" />
          </div>
        )}
        <div className="pointer-events-none absolute inset-x-0 bottom-0 h-10 bg-gradient-to-t from-zinc-900/80 to-transparent" />
        <button
          type="button"
          data-testid="delete-project"
          title="Delete project"
          onClick={(e) => {
            e.stopPropagation();
            onDelete();
          }}
          className="absolute top-2 right-2 rounded-md bg-black/70 p-1.5 text-zinc-300 opacity-0 backdrop-blur transition-opacity group-hover:opacity-100 hover:bg-red-600 hover:text-white"
        >
          <X size={14} />
        </button>
      </div>
      <div className="flex items-center justify-between gap-2 px-4 py-3">
        <span className="truncate text-sm font-bold tracking-wide text-zinc-100 uppercase" data-testid="card-name">
          {entry.name}
        </span>
      </div>
    </motion.div>
  );
}
