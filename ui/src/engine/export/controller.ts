// The user's export and abort actions around the frame loop: one export at a time, a failure
// told as a failure, an abort that stops the loop.
import type { Camera, Group, Scene } from 'three';
import type { Interpolate, Invoke, Logger } from '../render/context';
import type { Clip, Notify, ProjectSettings, Track } from '../types';
import { defaultExportName, exportClipList, exportFps } from './clipList';
import { renderExport, type ExportDeps, type ExportOutcome } from './renderExport';

export type ExportStatusValue = 'idle' | 'rendering' | 'success';

export const ALREADY_EXPORTING_MESSAGE = 'An export is already running.';
export const EXPORT_DONE_MESSAGE = 'Export finished';

/** Tells the preview to hold its draws while an export draws through the same scene. */
export class ExportGate {
  private _busy = false;
  private listeners = new Set<(busy: boolean) => void>();
  get busy() {
    return this._busy;
  }
  set(busy: boolean) {
    if (busy === this._busy) return;
    this._busy = busy;
    for (const l of [...this.listeners]) l(busy);
  }
  subscribe(cb: (busy: boolean) => void): () => void {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }
}

export interface ExportProject {
  currentProjectPath: string | null;
  projectConfig: ProjectSettings;
  clips: readonly Clip[];
  tracks: readonly Track[];
}

export interface ExportControllerDeps {
  getProject(): ExportProject;
  preview(): {
    sceneRef: { current: Scene | null };
    cameraRef: { current: Camera | null };
    groupsRef: { current: Map<string, Group> };
  };
  setStatus(status: ExportStatusValue): void;
  setProgress(percent: number): void;
  saveDialog(options: { title: string; defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
  invoke: Invoke;
  listen(event: string, cb: (payload: unknown) => void): Promise<() => void>;
  notify: Notify;
  log: Logger;
  interp: Interpolate;
  settingsFolder(): string | null;
  engine: Omit<ExportDeps, 'invoke' | 'log'>;
  gate?: ExportGate;
}

export interface ExportController {
  startExport(): Promise<void>;
  cancelExport(): Promise<void>;
  /** an export's loop, or the host's assembly it started, is still running */
  isBusy(): boolean;
  gate: ExportGate;
}

function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err);
}

export function createExportController(deps: ExportControllerDeps): ExportController {
  const gate = deps.gate ?? new ExportGate();
  let abort: AbortController | null = null;
  let running = false;

  async function startExport(): Promise<void> {
    if (running) {
      deps.notify(ALREADY_EXPORTING_MESSAGE, 'error');
      return;
    }
    running = true;
    gate.set(true);
    const controller = new AbortController();
    abort = controller;
    let hostWork: Promise<unknown> | null = null;
    let unlisten: (() => void) | null = null;
    let lastError = '';
    try {
      deps.setProgress(0);
      deps.setStatus('rendering');
      const project = deps.getProject();
      const folder = project.currentProjectPath;
      if (!folder) {
        deps.setStatus('idle');
        return;
      }
      const targetPath = await deps.saveDialog({
        title: 'Export Final Video',
        defaultPath: defaultExportName(folder),
        filters: [{ name: 'Video', extensions: ['mp4'] }],
      });
      if (!targetPath || controller.signal.aborted) {
        deps.setStatus('idle');
        return;
      }
      unlisten = await deps
        .listen('export-progress', (payload) => {
          if (controller.signal.aborted) return;
          const p = Number(payload);
          if (!Number.isFinite(p)) return;
          deps.setProgress(p);
        })
        .catch(() => null);
      const preview = deps.preview();
      const outcome: ExportOutcome = await renderExport(
        {
          targetPath,
          fps: exportFps(project.projectConfig.fps),
          projectConfig: project.projectConfig,
          currentProjectPath: folder,
          clips: exportClipList(project.clips, project.tracks, folder),
          sceneRef: preview.sceneRef,
          cameraRef: preview.cameraRef,
          groupsRef: preview.groupsRef,
          getInterpolatedValueWithFades: deps.interp,
          settingsFolder: deps.settingsFolder(),
          onProgress: (p) => {
            if (!controller.signal.aborted) deps.setProgress(p);
          },
          onError: (message) => {
            lastError = message;
            deps.log.error('Export Error:', message);
          },
          signal: controller.signal,
        },
        { ...deps.engine, invoke: deps.invoke, log: deps.log },
        (p) => (hostWork = p),
      );
      if (outcome === 'done') {
        deps.setProgress(100);
        deps.setStatus('success');
        deps.notify(EXPORT_DONE_MESSAGE, 'success');
      } else if (outcome === 'failed') {
        deps.setStatus('idle');
        deps.notify(lastError, 'error');
      } else {
        deps.setProgress(0);
        deps.setStatus('idle');
      }
    } catch (err) {
      deps.log.error('Export Error:', err);
      deps.setStatus('idle');
      deps.notify(messageOf(err), 'error');
    } finally {
      unlisten?.();
      if (abort === controller) abort = null;
      // The preview may draw again now; a new export waits for the host's assembly to end.
      gate.set(false);
      if (hostWork) await hostWork;
      running = false;
    }
  }

  async function cancelExport(): Promise<void> {
    abort?.abort();
    try {
      await deps.invoke('cancel_export');
      deps.setStatus('idle');
      deps.setProgress(0);
      deps.log.log('Export cancelled by user');
    } catch (err) {
      deps.log.error('Failed to cancel export:', err);
    }
  }

  return { startExport, cancelExport, isBusy: () => running, gate };
}
