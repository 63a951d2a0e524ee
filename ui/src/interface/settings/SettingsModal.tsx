// The settings dialog: the open project's configuration, its snapshot history with restore,
// the graphics adapter, and the settings and workspace folders.
import { useEffect, useRef, useState } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { FadeLayer } from '../common/FadeLayer';
import { Cpu, History, PanelsTopLeft, X } from 'lucide-react';
import { useEditorStoreApi } from '../../engine/useEditorStore';
import type { AppSettings, ProjectSettings } from '../../engine/types';
import { storedSettingsFolder } from '../common/storage';
import type { FolderKind } from '../../engine/managers/folders';
import { isSafeProjectName, BAD_PROJECT_NAME_MESSAGE } from '../../engine/paths';
import type { ToastKind } from '../common/notify';
import { emptyAppSettings, readAppSettings, writeAppSettings } from './appSettings';
import { HistoryTab } from './HistoryTab';
import { FRAME_SIZE_MESSAGE, ProjectTab, renderableFrameSide } from './ProjectTab';
import { SystemTab } from './SystemTab';
import { RestoreConfirm } from './RestoreConfirm';

export { FORMAT_PRESETS, FRAME_SIZE_MESSAGE, MAX_FRAME_SIDE, renderableFrameSide } from './ProjectTab';

export type SettingsTab = 'project' | 'history' | 'trimlark';

const TABS: { id: SettingsTab; label: string; icon: typeof Cpu; active: string }[] = [
  { id: 'project', label: 'Project', icon: PanelsTopLeft, active: 'bg-blue-500/15 text-blue-400 ring-1 ring-blue-500/40' },
  { id: 'history', label: 'History', icon: History, active: 'bg-purple-500/15 text-purple-400 ring-1 ring-purple-500/40' },
  { id: 'trimlark', label: 'System', icon: Cpu, active: 'bg-cyan-500/15 text-cyan-400 ring-1 ring-cyan-500/40' },
];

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

export function SettingsModal(props: SettingsModalProps) {
  const { isOpen, onClose, currentProjectSettings, isProjectLoaded, showNotify, currentProjectPath } = props;
  const store = useEditorStoreApi();
  const [tab, setTab] = useState<SettingsTab>(isProjectLoaded ? 'project' : 'trimlark');
  const [draft, setDraft] = useState<ProjectSettings>(currentProjectSettings);
  const [settings, setSettings] = useState<AppSettings>(emptyAppSettings);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const [gpus, setGpus] = useState<string[]>([]);
  // null until this visit's listing has come (or failed): a visit never draws the last one's list.
  const [history, setHistory] = useState<string[] | null>(null);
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
        if (live) {
          setHistory((h) => h ?? []);
          setHistoryLoading(false);
        }
      });
    return () => {
      live = false;
      setHistory(null);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen, tab, currentProjectPath]);

  const storeAndWrite = (next: AppSettings) => {
    setSettings(next);
    settingsRef.current = next;
    writeAppSettings(store.deps.invoke, next).catch(() => {});
  };

  const chooseFolder = (kind: FolderKind) =>
    store.folders.choose(kind, {
      workspace: () => settingsRef.current.workspace,
      settled: () => reading.current,
      settingsFolderStored: setSettingsFolder,
      settingsFolderSet: () => refreshSettings(),
      async workspaceSet(path) {
        const next: AppSettings = { ...settingsRef.current, workspace: path };
        setSettings(next);
        settingsRef.current = next;
        await writeAppSettings(store.deps.invoke, next);
        await props.checkConfig();
      },
    });

  const apply = () => {
    if (tab === 'project' && isProjectLoaded) {
      if (!isSafeProjectName(draft.name)) {
        showNotify(BAD_PROJECT_NAME_MESSAGE, 'error');
        return;
      }
      if (!renderableFrameSide(draft.width) || !renderableFrameSide(draft.height)) {
        showNotify(FRAME_SIZE_MESSAGE, 'error');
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
          className="fixed inset-0 z-[400] flex items-center justify-center bg-black/80 p-6"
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
                  <HistoryTab
                    loading={historyLoading || (history === null && !!currentProjectPath)}
                    names={history ?? []}
                    onPick={setRestoreTarget}
                  />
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

            <RestoreConfirm target={restoreTarget} onConfirm={() => void confirmRestore()} onCancel={() => setRestoreTarget(null)} />
          </motion.div>
        </FadeLayer>
      )}
    </AnimatePresence>
  );
}
