// The settings dialog: the open project's configuration, its snapshot history with restore,
// the graphics adapter, and the settings and workspace folders.
import { type ReactNode, useEffect, useRef, useState } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { FadeLayer } from '../common/FadeLayer';
import {
  AlertTriangle,
  Cpu,
  Film,
  Folder,
  HardDrive,
  History,
  Monitor,
  Music,
  PanelsTopLeft,
  RotateCcw,
  X,
} from 'lucide-react';
import { useEditorStoreApi } from '../../engine/useEditorStore';
import type { AppSettings, ProjectSettings } from '../../engine/types';
import { storedSettingsFolder, storeSettingsFolder } from '../common/storage';
import { isSafeProjectName, BAD_PROJECT_NAME_MESSAGE, pathsNested } from '../common/paths';
import type { ToastKind } from '../common/notify';
import { emptyAppSettings, historyLabel, readAppSettings, writeAppSettings } from './appSettings';

export type SettingsTab = 'project' | 'history' | 'trimlark';

const TABS: { id: SettingsTab; label: string; icon: typeof Cpu; active: string }[] = [
  { id: 'project', label: 'Project', icon: PanelsTopLeft, active: 'bg-blue-500/15 text-blue-400 ring-1 ring-blue-500/40' },
  { id: 'history', label: 'History', icon: History, active: 'bg-purple-500/15 text-purple-400 ring-1 ring-purple-500/40' },
  { id: 'trimlark', label: 'System', icon: Cpu, active: 'bg-cyan-500/15 text-cyan-400 ring-1 ring-cyan-500/40' },
];

export const FORMAT_PRESETS = [
  { label: '4K Ultra HD', width: 3840, height: 2160 },
  { label: '1080p Full HD', width: 1920, height: 1080 },
  { label: 'TikTok / Shorts', width: 1080, height: 1920 },
  { label: 'Instagram Square', width: 1080, height: 1080 },
] as const;

const FPS_CHOICES = [
  { label: '23.976 fps', value: 23.976 },
  { label: '24 fps', value: 24 },
  { label: '30 fps', value: 30 },
  { label: '60 fps', value: 60 },
];

const RATE_CHOICES = [
  { label: '44100 Hz', value: 44100 },
  { label: '48000 Hz', value: 48000 },
];

const SETTINGS_NAME = 'trimlark_settings';
const WORKSPACE_NAME = 'project_trimlark';

export const SIZE_TOO_SMALL_MESSAGE = 'Width and height must be at least 1 pixel.';

export interface SettingsModalProps {
  isOpen: boolean;
  onClose: () => void;
  currentProjectSettings: ProjectSettings;
  onSaveProject: (config: ProjectSettings) => void | Promise<unknown>;
  isProjectLoaded: boolean;
  showNotify: (message: string, kind: ToastKind) => void;
  currentProjectPath: string | null;
  /** answers whether the snapshot text was applied */
  onLoadHistoryVersion: (text: string) => boolean | Promise<boolean>;
  checkConfig: () => Promise<void> | void;
}

/** Leading whole number of a text, 0 when it does not start with one. */
function wholeNumber(text: string): number {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? 0 : n;
}

export function SettingsModal(props: SettingsModalProps) {
  const { isOpen, onClose, currentProjectSettings, isProjectLoaded, showNotify, currentProjectPath } = props;
  const store = useEditorStoreApi();
  const [tab, setTab] = useState<SettingsTab>(isProjectLoaded ? 'project' : 'trimlark');
  const [draft, setDraft] = useState<ProjectSettings>(currentProjectSettings);
  const [settings, setSettings] = useState<AppSettings>(emptyAppSettings);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const [gpus, setGpus] = useState<string[]>([]);
  const [history, setHistory] = useState<string[]>([]);
  const [historyLoading, setHistoryLoading] = useState(false);
  const [restoreTarget, setRestoreTarget] = useState<string | null>(null);
  const [settingsFolder, setSettingsFolder] = useState<string | null>(storedSettingsFolder());

  const reading = useRef<Promise<void>>(Promise.resolve());
  const refreshSettings = () => {
    const run = async () => {
      setSettingsFolder(storedSettingsFolder());
      if (!storedSettingsFolder()) return;
      try {
        const next = await readAppSettings(store.deps.invoke);
        settingsRef.current = next;
        setSettings(next);
      } catch (e) {
        console.error(e);
      }
    };
    reading.current = run();
    return reading.current;
  };

  // Opening: fresh working copy, fresh settings and adapter list.
  useEffect(() => {
    if (!isOpen) return;
    setDraft(currentProjectSettings);
    void refreshSettings();
    store.deps.invoke('get_system_gpus')
      .then((list) => setGpus(Array.isArray(list) ? list : []))
      .catch(() => setGpus([]));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen]);

  const firstLoaded = useRef(true);
  useEffect(() => {
    if (firstLoaded.current) {
      firstLoaded.current = false;
      return;
    }
    if (isProjectLoaded) setTab('project');
    else setTab((t) => (t === 'project' || t === 'history' ? 'trimlark' : t));
  }, [isProjectLoaded]);

  // The history is read again on every visit to its tab.
  useEffect(() => {
    if (!isOpen || tab !== 'history' || !currentProjectPath) return;
    let live = true;
    setHistoryLoading(true);
    store.deps.invoke('list_project_files', { projectPath: currentProjectPath })
      .then((names) => {
        if (live) setHistory([...(names ?? [])].reverse());
      })
      .catch((e) => {
        console.error('Failed to load project history:', e);
        showNotify('Error loading history logs', 'error');
      })
      .finally(() => {
        if (live) setHistoryLoading(false);
      });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen, tab, currentProjectPath]);

  const storeAndWrite = (next: AppSettings) => {
    setSettings(next);
    settingsRef.current = next;
    writeAppSettings(store.deps.invoke, next).catch(() => {});
  };

  const chooseFolder = async (kind: 'settings' | 'workspace') => {
    const own = kind === 'settings' ? SETTINGS_NAME : WORKSPACE_NAME;
    const other = kind === 'settings' ? WORKSPACE_NAME : SETTINGS_NAME;
    let picked: string | string[] | null;
    try {
      picked = await store.deps.openDialog({ directory: true, multiple: false });
    } catch (e) {
      console.error(e);
      return;
    }
    if (Array.isArray(picked)) picked = picked[0] ?? null;
    if (!picked) return;
    // The old workspace comes from the settings file: never decide on a transfer before it is read.
    await reading.current;
    if (picked.includes(other)) {
      void store.deps.messageDialog(`Hierarchy Error: You cannot select a location that contains or is within "${other}".`);
      return;
    }
    const newPath = picked.endsWith(own) ? picked : picked + '/' + own;
    const oldPath = kind === 'settings' ? storedSettingsFolder() : settingsRef.current.workspace;
    if (oldPath && oldPath !== newPath) {
      // Moving a tree into itself (or its own parent into it) would lose data.
      if (pathsNested(oldPath, newPath)) {
        void store.deps.messageDialog(
          `Hierarchy Error: The new location cannot be inside the current one, or contain it:\n${oldPath}\n${newPath}`,
        );
        return;
      }
      let yes = false;
      try {
        yes = await store.deps.askDialog(`Do you want to transfer data from:\n${oldPath}\nFor the new location:\n${newPath}?`);
      } catch (e) {
        console.error(e);
        return;
      }
      if (yes) {
        try {
          await store.deps.invoke('transfer_folder_content', { oldPath, newPath });
        } catch (e) {
          showNotify('File migration failed: ' + String(e), 'error');
          return;
        }
      }
    }
    try {
      if (kind === 'settings') {
        storeSettingsFolder(newPath);
        setSettingsFolder(newPath);
        await store.deps.invoke('init_settings_structure', { path: newPath });
        await refreshSettings();
      } else {
        const next: AppSettings = { ...settingsRef.current, workspace: newPath };
        await store.deps.invoke('init_workspace_structure', { path: newPath });
        setSettings(next);
        settingsRef.current = next;
        await writeAppSettings(store.deps.invoke, next);
        await props.checkConfig();
      }
      showNotify(`${kind} successfully updated to: ${newPath}`, 'success');
    } catch (e) {
      console.error(`Error in configurate dir ${kind}:`, e);
      showNotify('Error initializing folder structure in the system.', 'error');
    }
  };

  const apply = () => {
    if (tab === 'project' && isProjectLoaded) {
      if (!isSafeProjectName(draft.name)) {
        showNotify(BAD_PROJECT_NAME_MESSAGE, 'error');
        return;
      }
      if (!(draft.width >= 1) || !(draft.height >= 1)) {
        showNotify(SIZE_TOO_SMALL_MESSAGE, 'error');
        return;
      }
      void props.onSaveProject(draft);
    }
    void props.checkConfig();
    onClose();
  };

  const confirmRestore = async () => {
    const name = restoreTarget;
    if (!name || !currentProjectPath) return;
    let text: string;
    try {
      text = await store.deps.invoke('read_specific_file', { projectPath: currentProjectPath, fileName: name });
    } catch (e) {
      console.error('Failed to read history file:', e);
      showNotify('Failed to restore this version.', 'error');
      setRestoreTarget(null);
      return;
    }
    const applied = await props.onLoadHistoryVersion(text);
    if (applied) showNotify('Project version restored successfully!', 'success');
    setRestoreTarget(null);
    onClose();
  };

  const tabs = TABS.filter((t) => isProjectLoaded || t.id === 'trimlark');
  const gpuMissing = settings.gpu === null || settings.gpu === '' || settings.gpu === 'null';

  return (
    <AnimatePresence>
      {isOpen && (
        <FadeLayer
          key="settings"
          data-testid="settings-dialog"
          className="fixed inset-0 z-[400] flex items-center justify-center bg-black/80 p-6 backdrop-blur-md"
          duration={0.15}
        >
          <motion.div
            initial={{ y: 24, opacity: 0 }}
            animate={{ y: 0, opacity: 1 }}
            exit={{ y: 12, opacity: 0 }}
            transition={{ duration: 0.22, ease: 'easeOut' }}
            className="relative flex h-[750px] max-h-full w-full max-w-2xl overflow-hidden rounded-2xl border border-zinc-800 bg-zinc-950 shadow-2xl shadow-black"
          >
            <nav className="flex w-[60px] shrink-0 flex-col items-center gap-2 border-r border-zinc-800 bg-zinc-900/60 py-4">
              {tabs.map((t) => {
                const Icon = t.icon;
                return (
                  <button
                    key={t.id}
                    type="button"
                    title={t.label}
                    aria-label={t.label}
                    data-testid={`tab-${t.id}`}
                    data-active={tab === t.id ? 'true' : 'false'}
                    onClick={() => setTab(t.id)}
                    className={
                      'flex h-10 w-10 items-center justify-center rounded-xl transition-colors ' +
                      (tab === t.id ? t.active : 'text-zinc-500 hover:bg-zinc-800 hover:text-zinc-200')
                    }
                  >
                    <Icon size={18} />
                  </button>
                );
              })}
              <div className="flex-1" />
              <button
                type="button"
                data-testid="settings-close"
                aria-label="Close"
                onClick={onClose}
                className="flex h-10 w-10 items-center justify-center rounded-xl text-zinc-500 transition-colors hover:bg-red-500/10 hover:text-red-400"
              >
                <X size={18} />
              </button>
            </nav>

            <div className="flex min-w-0 flex-1 flex-col">
              <div className="border-b border-zinc-800/80 px-8 pt-6 pb-4">
                <div className="font-mono text-[10px] tracking-[0.3em] text-zinc-500 uppercase" data-testid="settings-crumb">
                  trimlark / {tab}
                </div>
              </div>

              <div className="min-h-0 flex-1 overflow-y-auto px-8 py-6">
                {tab === 'project' && isProjectLoaded && <ProjectTab draft={draft} setDraft={setDraft} />}
                {tab === 'history' && isProjectLoaded && (
                  <HistoryTab loading={historyLoading} names={history} onPick={setRestoreTarget} />
                )}
                {tab === 'trimlark' && (
                  <SystemTab
                    settings={settings}
                    gpus={gpus}
                    gpuMissing={gpuMissing}
                    settingsFolder={settingsFolder}
                    onGpu={(gpu) => storeAndWrite({ ...settingsRef.current, gpu })}
                    onChoose={(k) => void chooseFolder(k)}
                  />
                )}
              </div>

              <div className="flex justify-end gap-2 border-t border-zinc-800/80 bg-zinc-900/40 px-8 py-4">
                <button
                  type="button"
                  onClick={onClose}
                  className="rounded-lg px-4 py-2 text-sm font-medium text-zinc-400 transition-colors hover:bg-zinc-800 hover:text-white"
                >
                  Dismiss
                </button>
                <button
                  type="button"
                  data-testid="settings-apply"
                  onClick={apply}
                  className="rounded-lg bg-white px-5 py-2 text-sm font-semibold text-black transition-colors hover:bg-zinc-200"
                >
                  Apply Changes
                </button>
              </div>
            </div>

            <AnimatePresence>
              {restoreTarget && (
                <FadeLayer
                  key="restore"
                  data-testid="restore-confirm"
                  className="absolute inset-0 z-10 flex items-center justify-center bg-black/80 p-8 backdrop-blur-sm"
                >
                  <motion.div
                    initial={{ scale: 0.95 }}
                    animate={{ scale: 1 }}
                    className="w-full max-w-sm rounded-2xl border border-red-500/30 bg-zinc-900 p-6 shadow-2xl shadow-red-950/30"
                  >
                    <AlertTriangle className="mb-3 animate-pulse text-red-500" size={30} />
                    <h4 className="text-lg font-semibold text-white">Confirm Version Restore</h4>
                    <p className="mt-2 text-sm leading-relaxed text-zinc-400">
                      Are you sure you want to roll back the project to this state? Any unsaved changes in your current
                      timeline session will be permanently lost.
                    </p>
                    <p className="mt-3 truncate rounded-md bg-black/50 px-3 py-2 font-mono text-[11px] text-zinc-400">
                      Target: {restoreTarget}
                    </p>
                    <div className="mt-5 grid grid-cols-2 gap-2">
                      <button
                        type="button"
                        data-testid="restore-confirm-yes"
                        onClick={() => void confirmRestore()}
                        className="rounded-lg bg-red-600 px-4 py-2 text-sm font-semibold text-white transition-colors hover:bg-red-500"
                      >
                        Confirm Restore
                      </button>
                      <button
                        type="button"
                        onClick={() => setRestoreTarget(null)}
                        className="rounded-lg border border-zinc-700 px-4 py-2 text-sm font-medium text-zinc-300 transition-colors hover:bg-zinc-800"
                      >
                        Cancel
                      </button>
                    </div>
                  </motion.div>
                </FadeLayer>
              )}
            </AnimatePresence>
          </motion.div>
        </FadeLayer>
      )}
    </AnimatePresence>
  );
}

const cardCls = 'rounded-xl border border-zinc-800/80 bg-zinc-900/40 p-4';
const labelCls = 'mb-2 flex items-center gap-1.5 text-[11px] font-semibold tracking-wider text-zinc-400 uppercase';
const inputCls =
  'w-full rounded-lg border border-zinc-800 bg-zinc-950 px-3 py-2.5 text-sm text-white outline-none transition-colors focus:border-blue-500 focus:ring-2 focus:ring-blue-500/20';

function ProjectTab({ draft, setDraft }: { draft: ProjectSettings; setDraft: (f: (d: ProjectSettings) => ProjectSettings) => void }) {
  return (
    <div className="space-y-7">
      <div>
        <label className={labelCls} htmlFor="st-name">
          Project Name
        </label>
        <input
          id="st-name"
          data-testid="st-name"
          className={inputCls}
          value={draft.name}
          onChange={(e) => {
            const name = e.target.value;
            setDraft((d) => ({ ...d, name }));
          }}
        />
      </div>

      <div>
        <div className={labelCls}>
          <Monitor size={13} /> Format Presets
        </div>
        <div className="grid grid-cols-2 gap-2">
          {FORMAT_PRESETS.map((f) => {
            const on = draft.width === f.width && draft.height === f.height;
            return (
              <button
                key={f.label}
                type="button"
                data-testid="preset"
                data-active={on ? 'true' : 'false'}
                onClick={() => setDraft((d) => ({ ...d, width: f.width, height: f.height }))}
                className={
                  'flex flex-col items-start rounded-xl border px-4 py-3 text-left transition-colors ' +
                  (on
                    ? 'border-blue-500 bg-blue-500/10 text-blue-300'
                    : 'border-zinc-800 bg-zinc-900 text-zinc-300 hover:border-zinc-600')
                }
              >
                <span className="text-sm font-semibold">{f.label}</span>
                <span className="mt-0.5 font-mono text-[11px] text-zinc-500">
                  {f.width}x{f.height}
                </span>
              </button>
            );
          })}
        </div>
      </div>

      <div className="grid grid-cols-2 gap-4">
        <PixelField draft={draft} setDraft={setDraft} field="width" label="Width" />
        <PixelField draft={draft} setDraft={setDraft} field="height" label="Height" />
      </div>

      <div className="grid grid-cols-2 gap-4">
        <ChoiceField
          id="st-fps"
          label={
            <>
              <Film size={13} /> Frame Rate
            </>
          }
          value={draft.fps}
          unit="fps"
          choices={FPS_CHOICES}
          onChange={(fps) => setDraft((d) => ({ ...d, fps }))}
        />
        <ChoiceField
          id="st-rate"
          label={
            <>
              <Music size={13} /> Sample Rate
            </>
          }
          value={draft.sampleRate}
          unit="Hz"
          choices={RATE_CHOICES}
          onChange={(sampleRate) => setDraft((d) => ({ ...d, sampleRate }))}
        />
      </div>
    </div>
  );
}

/** A number picked from a list; a stored value outside the list stays shown as it is. */
function ChoiceField(p: {
  id: string;
  label: ReactNode;
  value: number;
  unit: string;
  choices: readonly { label: string; value: number }[];
  onChange: (value: number) => void;
}) {
  return (
    <div>
      <label className={labelCls} htmlFor={p.id}>
        {p.label}
      </label>
      <select id={p.id} data-testid={p.id} className={inputCls} value={String(p.value)} onChange={(e) => p.onChange(Number(e.target.value))}>
        {!p.choices.some((c) => c.value === p.value) && (
          <option value={String(p.value)}>
            {p.value} {p.unit}
          </option>
        )}
        {p.choices.map((c) => (
          <option key={c.value} value={String(c.value)}>
            {c.label}
          </option>
        ))}
      </select>
    </div>
  );
}

/** One of the frame's sizes, in whole pixels. */
function PixelField(p: {
  draft: ProjectSettings;
  setDraft: (f: (d: ProjectSettings) => ProjectSettings) => void;
  field: 'width' | 'height';
  label: string;
}) {
  const id = `st-${p.field}`;
  return (
    <div>
      <label className={labelCls} htmlFor={id}>
        {p.label}
      </label>
      <input
        id={id}
        data-testid={id}
        type="number"
        className={inputCls}
        value={p.draft[p.field]}
        onChange={(e) => {
          const value = wholeNumber(e.target.value);
          p.setDraft((d) => ({ ...d, [p.field]: value }));
        }}
      />
    </div>
  );
}

function HistoryTab({ loading, names, onPick }: { loading: boolean; names: string[]; onPick: (n: string) => void }) {
  return (
    <div>
      <h3 className="flex items-center gap-2 text-base font-semibold text-white">
        <History size={17} className="text-purple-400" /> Backup History Logs
      </h3>
      <p className="mt-1.5 mb-5 text-sm leading-relaxed text-zinc-500">
        Select a historical auto-save version below to restore the timeline and configurations to that specific state.
      </p>
      {loading ? (
        <div className="rounded-xl border border-zinc-800 bg-zinc-900/50 px-4 py-8 text-center text-sm text-zinc-500" data-testid="history-loading">
          Reading backup filesystem...
        </div>
      ) : names.length === 0 ? (
        <div className="rounded-xl border border-dashed border-zinc-800 px-4 py-8 text-center text-sm text-zinc-500" data-testid="history-empty">
          No history files found for this project.
        </div>
      ) : (
        <div className="max-h-[450px] space-y-1.5 overflow-y-auto pr-1" data-testid="history-list">
          {names.map((n) => (
            <button
              key={n}
              type="button"
              data-testid="history-item"
              data-name={n}
              onClick={() => onPick(n)}
              className="group flex w-full items-center justify-between gap-3 rounded-xl border border-zinc-800 bg-zinc-900 px-4 py-3 text-left transition-colors hover:border-purple-500/50 hover:bg-purple-500/5"
            >
              <span className="min-w-0">
                <span className="block truncate text-sm font-bold text-zinc-100">{historyLabel(n)}</span>
                <span className="mt-0.5 block truncate font-mono text-[10px] text-zinc-500">{n}</span>
              </span>
              <span className="flex shrink-0 items-center gap-1 rounded-full border border-purple-500/30 bg-purple-500/10 px-2.5 py-1 text-[10px] font-semibold text-purple-300 opacity-70 transition-opacity group-hover:opacity-100">
                <RotateCcw size={11} /> Restore Version
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function SystemTab(p: {
  settings: AppSettings;
  gpus: string[];
  gpuMissing: boolean;
  settingsFolder: string | null;
  onGpu: (gpu: string | null) => void;
  onChoose: (k: 'settings' | 'workspace') => void;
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
