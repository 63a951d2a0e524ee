// The new-project dialog: built afresh on every opening, it creates exactly what it shows.
import { useState } from 'react';
import { motion } from 'motion/react';
import { Clapperboard, Film, Monitor, Type } from 'lucide-react';
import type { ProjectSettings } from '../../engine/types';
import { DEFAULT_PROJECT_NAME } from '../../engine/types';

export const RESOLUTIONS = [
  { label: '1080p (16:9)', width: 1920, height: 1080 },
  { label: 'TikTok (9:16)', width: 1080, height: 1920 },
  { label: '4K Ultra HD', width: 3840, height: 2160 },
  { label: 'Square (1:1)', width: 1080, height: 1080 },
] as const;

export const FRAME_RATES = [
  { label: '24 FPS', fps: 24 },
  { label: '30 FPS', fps: 30 },
  { label: '60 FPS', fps: 60 },
] as const;

export interface NewProjectDialogProps {
  baseConfig: ProjectSettings;
  onCancel: () => void;
  /** the folder name and the configuration, whose `name` is the same text */
  onCreate: (projectName: string, config: ProjectSettings) => void;
}

export function NewProjectDialog({ baseConfig, onCancel, onCreate }: NewProjectDialogProps) {
  const [name, setName] = useState<string>(DEFAULT_PROJECT_NAME);
  const [res, setRes] = useState(0);
  const [rate, setRate] = useState(0);

  const create = () => {
    const r = RESOLUTIONS[res];
    onCreate(name, {
      ...baseConfig,
      name,
      width: r.width,
      height: r.height,
      fps: FRAME_RATES[rate].fps,
    });
  };

  return (
    <div className="fixed inset-0 z-[300] flex items-center justify-center bg-black/95 backdrop-blur-sm" data-testid="new-project-dialog">
      <motion.div
        initial={{ opacity: 0, y: 16, scale: 0.98 }}
        animate={{ opacity: 1, y: 0, scale: 1 }}
        transition={{ duration: 0.2, ease: 'easeOut' }}
        className="w-full max-w-md overflow-hidden rounded-2xl border border-zinc-800 bg-zinc-900 shadow-2xl shadow-black"
      >
        <div className="h-0.5 bg-gradient-to-r from-cyan-500 via-fuchsia-500 to-cyan-500" />
        <div className="flex items-center gap-3 border-b border-zinc-800 px-6 py-4">
          <div className="rounded-lg bg-fuchsia-500/10 p-2 text-fuchsia-400">
            <Clapperboard size={18} />
          </div>
          <h3 className="text-base font-semibold text-white">New Project</h3>
        </div>

        <form
          className="space-y-5 px-6 py-5"
          onSubmit={(e) => {
            e.preventDefault();
            create();
          }}
        >
          <Field label="Project Name" icon={<Type size={13} />}>
            <input
              autoFocus
              data-testid="np-name"
              value={name}
              placeholder="My Awesome Project"
              onChange={(e) => setName(e.target.value)}
              className="w-full rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-2.5 text-sm text-white outline-none placeholder:text-zinc-600 focus:border-cyan-500 focus:ring-2 focus:ring-cyan-500/20"
            />
          </Field>
          <div className="grid grid-cols-2 gap-4">
            <Field label="Resolution" icon={<Monitor size={13} />}>
              <select
                data-testid="np-resolution"
                value={res}
                onChange={(e) => setRes(Number(e.target.value))}
                className="w-full rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-2.5 text-sm text-white outline-none focus:border-cyan-500"
              >
                {RESOLUTIONS.map((r, i) => (
                  <option key={r.label} value={i}>
                    {r.label}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="Frame Rate" icon={<Film size={13} />}>
              <select
                data-testid="np-fps"
                value={rate}
                onChange={(e) => setRate(Number(e.target.value))}
                className="w-full rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-2.5 text-sm text-white outline-none focus:border-cyan-500"
              >
                {FRAME_RATES.map((r, i) => (
                  <option key={r.label} value={i}>
                    {r.label}
                  </option>
                ))}
              </select>
            </Field>
          </div>
          <div className="flex justify-end gap-2 pt-2">
            <button
              type="button"
              onClick={onCancel}
              className="rounded-lg px-4 py-2 text-sm font-medium text-zinc-400 transition-colors hover:bg-zinc-800 hover:text-white"
            >
              Cancel
            </button>
            <button
              type="submit"
              data-testid="np-create"
              className="rounded-lg bg-cyan-500 px-4 py-2 text-sm font-semibold text-black shadow-lg shadow-cyan-500/20 transition-colors hover:bg-cyan-400"
            >
              Create Project
            </button>
          </div>
        </form>
      </motion.div>
    </div>
  );
}

function Field({ label, icon, children }: { label: string; icon: React.ReactNode; children: React.ReactNode }) {
  return (
    <label className="block">
      <span className="mb-1.5 flex items-center gap-1.5 text-[11px] font-semibold tracking-wider text-zinc-400 uppercase">
        <span className="text-zinc-500">{icon}</span>
        {label}
      </span>
      {children}
    </label>
  );
}
