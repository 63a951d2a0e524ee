// The settings dialog's "System" tab: the graphics adapter and the two folders.
import { AlertTriangle, Cpu, Folder, HardDrive } from 'lucide-react';
import type { AppSettings } from '../../engine/types';
import type { FolderKind } from '../../engine/managers/folders';
import { cardCls, inputCls, labelCls } from './settingsStyles';

export function SystemTab(p: {
  settings: AppSettings;
  gpus: string[];
  gpuMissing: boolean;
  settingsFolder: string | null;
  onGpu: (gpu: string | null) => void;
  onChoose: (k: FolderKind) => void;
}) {
  const NONE = '__none__';
  const gpuValue = p.settings.gpu === null ? NONE : String(p.settings.gpu);
  return (
    <div className="space-y-4">
      <section className={cardCls}>
        <div className={labelCls}>
          <Cpu size={13} /> Hardware
        </div>
        <select
          data-testid="gpu-select"
          className={inputCls.replace('focus:border-blue-500', 'focus:border-cyan-500')}
          value={gpuValue}
          onChange={(e) => p.onGpu(e.target.value === NONE ? null : e.target.value)}
        >
          <option value={NONE}> None </option>
          {p.settings.gpu !== null && !p.gpus.includes(String(p.settings.gpu)) && (
            <option value={String(p.settings.gpu)}>{String(p.settings.gpu)}</option>
          )}
          {p.gpus.map((g) => (
            <option key={g} value={g}>
              {g}
            </option>
          ))}
        </select>
        {p.gpuMissing && (
          <div
            data-testid="gpu-warning"
            className="mt-3 flex gap-3 rounded-xl border border-yellow-500/30 bg-yellow-500/10 px-4 py-3 text-xs leading-relaxed text-yellow-200/90"
          >
            <AlertTriangle size={16} className="mt-0.5 shrink-0 text-yellow-400" />
            <span>
              Warning: Without hardware acceleration, advanced tools like "Background Removal" and "Vocal Extraction" will be
              disabled or significantly slower.
            </span>
          </div>
        )}
      </section>

      <section className={cardCls}>
        <div className={labelCls}>
          <Folder size={13} /> Settings Folder
        </div>
        <FolderButton testId="pick-settings" value={p.settingsFolder} empty="Set folder..." onClick={() => p.onChoose('settings')} />
      </section>

      <section className={cardCls}>
        <div className={labelCls}>
          <HardDrive size={13} /> Workspace Root
        </div>
        <FolderButton
          testId="pick-workspace"
          value={p.settings.workspace}
          empty="Set workspace..."
          onClick={() => p.onChoose('workspace')}
        />
      </section>
    </div>
  );
}

function FolderButton({ value, empty, onClick, testId }: { value: string | null; empty: string; onClick: () => void; testId: string }) {
  return (
    <button
      type="button"
      data-testid={testId}
      onClick={onClick}
      title={value || empty}
      className="flex w-full items-center gap-3 rounded-lg border border-zinc-800 bg-zinc-950 px-3 py-2.5 text-left transition-colors hover:border-cyan-500/60 hover:bg-zinc-900/60"
    >
      <Folder size={16} className="shrink-0 text-cyan-400" />
      <span className={'truncate font-mono text-xs ' + (value ? 'text-zinc-200' : 'text-zinc-500')}>{value || empty}</span>
    </button>
  );
}
