// The page's root: the start-up check, the two screens (project manager and editor) and every
// dialog above them, the toasts and the window-wide key map.
import { useCallback, useEffect, useRef, useState } from 'react';
import { createEditorStore, useEditorStore, EditorStoreProvider, defaultProjectSettings } from '../engine';
import type { EditorStore, ProjectSettings } from '../engine';
import { showNotify, ToastHost } from './common/notify';
import { storedSettingsFolder } from './common/storage';
import { loadSystemFonts } from './app/fonts';
import { useKeyMap } from './app/useKeyMap';
import { createEditorActions, type EditorActions } from './app/editorActions';
import { createPageEngine, type PageEngine } from './app/pageEngine';
import { browserRestartEnv, rememberOpenProject, restartOfThisPage, VIEW_RESTARTED_MESSAGE } from './app/restart';
import { ProjectManager, type ProjectListEntry } from './projects/ProjectManager';
import { NewProjectDialog } from './projects/NewProjectDialog';
import { DeleteProjectDialog } from './projects/DeleteProjectDialog';
import { SettingsModal } from './settings/SettingsModal';
import { SETTINGS_FILE } from './settings/appSettings';
import { EditorLayout } from './editor/EditorLayout';
import { EditorHeader } from './header/EditorHeader';
import { DownloaderDialog } from './downloader/DownloaderDialog';
import { ExportOverlay } from './export/ExportOverlay';
import { NotificationCenter, type NotificationCenterHandle } from './notifications/NotificationCenter';

export default function App() {
  const [availableFonts, setAvailableFonts] = useState<string[]>([]);
  const fontsRef = useRef<() => Promise<void>>(async () => {});
  const [store] = useState<EditorStore>(() =>
    createEditorStore({ showNotify, loadSystemFonts: () => fontsRef.current() }),
  );
  const [actions] = useState<EditorActions>(() => createEditorActions(store));
  const [engine] = useState<PageEngine | null>(() => createPageEngine(store, actions));
  // Read before any effect runs: the effect below forgets the open project while none is shown.
  const [restartEnv] = useState(browserRestartEnv);
  const [restart] = useState(() => restartOfThisPage(restartEnv));

  const editorShown = useEditorStore((s) => s.editorShown, store);
  const projectLoaded = useEditorStore((s) => s.projectLoaded, store);
  const projectName = useEditorStore((s) => s.projectName, store);
  const projectConfig = useEditorStore((s) => s.projectConfig, store);
  const currentProjectPath = useEditorStore((s) => s.currentProjectPath, store);
  const exportStatus = useEditorStore((s) => s.exportStatus, store);
  const exportProgress = useEditorStore((s) => s.exportProgress, store);
  const showManager = !editorShown;

  const [rootPath, setRootPath] = useState('');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [projectList, setProjectList] = useState<ProjectListEntry[]>([]);
  const [newProjectOpen, setNewProjectOpen] = useState(false);
  const [projectToDelete, setProjectToDelete] = useState<ProjectListEntry | null>(null);
  const [hasNewNotifications, setHasNewNotifications] = useState(false);
  const [dlOpen, setDlOpen] = useState(false);
  const [dlUrl, setDlUrl] = useState('');
  const [dlBusy, setDlBusy] = useState(false);
  const centre = useRef<NotificationCenterHandle>(null);
  const rootRef = useRef(rootPath);
  rootRef.current = rootPath;

  const refreshFonts = useCallback(async () => {
    const paths = await loadSystemFonts(store.deps);
    if (paths !== null) setAvailableFonts(paths);
  }, []);
  fontsRef.current = refreshFonts;

  const listProjects = useCallback(async (path?: string) => {
    const list = await store.projects.list(path ?? rootRef.current);
    if (list) setProjectList(list);
  }, []);

  const workspaceKnown = useRef(false);
  const checkConfig = useCallback(async () => {
    const folder = storedSettingsFolder();
    console.log('entrou em check configs', folder);
    workspaceKnown.current = false;
    if (!folder) {
      setSettingsOpen(true);
      return;
    }
    let settings: Record<string, unknown>;
    try {
      const text = await store.deps.invoke('read_settings_file', { path: folder + '/' + SETTINGS_FILE });
      const parsed: unknown = JSON.parse(text);
      if (!parsed || typeof parsed !== 'object') throw new Error('not an object');
      settings = parsed as Record<string, unknown>;
    } catch (e) {
      console.error('Falha ao ler trimlark_settings.json', e);
      setSettingsOpen(true);
      return;
    }
    const workspace = typeof settings.workspace === 'string' ? settings.workspace : '';
    if (!workspace) {
      console.warn('Workspace não definido nas configurações.');
      setSettingsOpen(true);
    }
    console.log('workspace:', workspace);
    console.log('rootPath está como', workspace);
    workspaceKnown.current = workspace !== '';
    setRootPath(workspace);
  }, []);

  // Start-up: one check; the fonts once a settings folder is known.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void checkConfig().then(async () => {
      // Back from a restart of the view: the project that was open, then the word why.
      if (restart.reopen && workspaceKnown.current) await store.openProject(restart.reopen);
      if (restart.restarted) showNotify(VIEW_RESTARTED_MESSAGE, 'error');
    });
    void refreshFonts();
  }, [checkConfig, refreshFonts, restart, store]);

  useEffect(() => {
    rememberOpenProject(restartEnv.storage, editorShown ? currentProjectPath : null);
  }, [restartEnv, editorShown, currentProjectPath]);

  useEffect(() => {
    if (rootPath) void listProjects(rootPath);
  }, [rootPath, listProjects]);

  // Closing the window must not drop the last half second of work.
  useEffect(() => {
    const flush = () => store.flushAutosave();
    window.addEventListener('pagehide', flush);
    return () => window.removeEventListener('pagehide', flush);
  }, [store]);

  const createProject = async (name: string, config: ProjectSettings) => {
    if (!(await store.projects.create(rootPath, name, config))) return;
    setNewProjectOpen(false);
    void listProjects(rootPath);
  };

  const deleteProject = async () => {
    const target = projectToDelete;
    if (!target || !(await store.projects.remove(target.path))) return;
    setProjectToDelete(null);
    void listProjects();
  };

  const openProject = (path: string) => {
    void store.openProject(path);
  };

  const onSaveProject = async (config: ProjectSettings) => {
    if ((await store.projects.saveConfig(config)) === null) return;
    void listProjects();
    setSettingsOpen(false);
  };

  const goBack = () => {
    store.leaveEditor();
  };

  const fetchMedia = async () => {
    const s = store.getState();
    const url = dlUrl;
    if (!url || !s.projectLoaded || !s.currentProjectPath) return;
    setDlBusy(true);
    showNotify('Downloading...', 'success');
    try {
      await store.deps.invoke('download_youtube_video', {
        projectPath: s.currentProjectPath,
        settingsFolder: storedSettingsFolder() ?? '',
        url,
      });
      showNotify('Download Complete!', 'success');
      setDlOpen(false);
      setDlUrl('');
      await store.loadAssets();
    } catch (e) {
      void store.deps.messageDialog(String(e));
      showNotify('YT-DLP Error: Check your JS Runtime', 'error');
    } finally {
      setDlBusy(false);
    }
  };

  const rendering = exportStatus === 'rendering';
  const modalOpen = settingsOpen || newProjectOpen || projectToDelete !== null || dlOpen || rendering;
  useKeyMap(store, actions, { editorShown, modalOpen });

  return (
    <EditorStoreProvider store={store}>
      <div className="h-full w-full overflow-hidden bg-black font-sans text-zinc-300 select-none" data-testid="app">
        {showManager ? (
          <ProjectManager
            rootPath={rootPath}
            projectList={projectList}
            hasNewNotifications={hasNewNotifications}
            onOpenProject={openProject}
            onAskDelete={setProjectToDelete}
            onNewProject={() => setNewProjectOpen(true)}
            onOpenSettings={() => setSettingsOpen(true)}
            onBell={() => {
              centre.current?.toggle();
              setHasNewNotifications(false);
            }}
          />
        ) : (
          <EditorLayout
            store={store}
            engine={engine}
            availableFonts={availableFonts}
            loadSystemFonts={refreshFonts}
            header={
              <EditorHeader
                projectName={projectName}
                exporting={rendering}
                onBack={goBack}
                onOpenDownloader={() => setDlOpen(true)}
                onOpenSettings={() => setSettingsOpen(true)}
                onExport={() => void actions.startExport()}
              />
            }
          />
        )}

        {newProjectOpen && (
          <NewProjectDialog
            baseConfig={defaultProjectSettings()}
            onCancel={() => setNewProjectOpen(false)}
            onCreate={(name, config) => void createProject(name, config)}
          />
        )}
        {projectToDelete && (
          <DeleteProjectDialog
            name={projectToDelete.name}
            onCancel={() => setProjectToDelete(null)}
            onDelete={() => void deleteProject()}
          />
        )}
        <DownloaderDialog
          open={dlOpen}
          url={dlUrl}
          busy={dlBusy}
          onUrl={setDlUrl}
          onFetch={() => void fetchMedia()}
          onClose={() => setDlOpen(false)}
        />
        <SettingsModal
          isOpen={settingsOpen}
          onClose={() => setSettingsOpen(false)}
          currentProjectSettings={projectConfig}
          onSaveProject={onSaveProject}
          isProjectLoaded={projectLoaded}
          showNotify={showNotify}
          currentProjectPath={currentProjectPath}
          onLoadHistoryVersion={(text) => store.applyProjectData(text)}
          checkConfig={checkConfig}
        />
        <ToastHost />
        <ExportOverlay rendering={rendering} progress={exportProgress} onAbort={() => void actions.cancelExport()} />
        <NotificationCenter ref={centre} onNewNotifications={setHasNewNotifications} />
      </div>
    </EditorStoreProvider>
  );
}
