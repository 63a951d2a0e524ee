import { describe, expect, it } from 'vitest';
import type { ProjectSettings } from '../types';
import { fakeDeps } from '../test-support/fakeDeps';
import type { FakeDeps } from '../test-support/fakeDeps';
import { createProjects } from './projects';

const config: ProjectSettings = { name: 'Trip', width: 1280, height: 720, fps: 30, backgroundColor: '#000000', sampleRate: 48000 };

function harness(d: FakeDeps, current: string | null = '/ws/Trip') {
  const seen: unknown[][] = [];
  const projects = createProjects({
    invoke: d.invoke,
    notify: d.showNotify,
    messageDialog: (m) => d.messageDialog(m),
    console: d.console,
    currentPath: () => current,
    created: (...a) => void seen.push(['created', ...a]),
    deleted: (...a) => void seen.push(['deleted', ...a]),
    configSaved: (...a) => void seen.push(['saved', ...a]),
  });
  return { projects, seen };
}

describe('projects', () => {
  it('lists the workspace; a failed listing answers null and is logged', async () => {
    const entry = { name: 'Trip', path: '/ws/Trip', thumbnail: null };
    const d = fakeDeps({ list_projects: (a) => (a.rootPath === '/ws' ? [entry] : Promise.reject('No such file or directory (os error 2)')) });
    const { projects } = harness(d);
    expect(await projects.list('/ws')).toEqual([entry]);
    expect(await projects.list('/gone')).toBeNull();
    expect(await projects.list('')).toBeNull();
    expect(d.calls).toHaveLength(2);
    expect(d.logs.at(-1)?.args).toEqual(['No such file or directory (os error 2)']);
  });

  it.each([
    { title: 'created', name: 'Trip', answer: () => '/ws/Trip', path: '/ws/Trip', toast: 'Project Created!', calls: 1 },
    { title: 'an existing folder', name: 'Trip', answer: () => Promise.reject('File exists (os error 17)'), path: null, toast: 'Error creating project structure', calls: 1 },
    { title: 'a name with a path part', name: '../x', answer: () => '/x', path: null, toast: 'A project name cannot contain "/", "\\" or "..".', calls: 0 },
    { title: 'an empty name', name: '', answer: () => '/x', path: null, toast: null, calls: 0 },
  ])('create: $title', async ({ name, answer, path, toast, calls }) => {
    const d = fakeDeps({ create_project_setup: answer });
    const h = harness(d);
    expect(await h.projects.create('/ws', name, config)).toBe(path);
    expect(d.calls).toHaveLength(calls);
    expect(d.toasts.map((t) => t.message)).toEqual(toast ? [toast] : []);
    expect(h.seen).toEqual(path ? [['created', path, name, config]] : []);
  });

  it.each([
    { title: 'deleted', answer: () => null, ok: true, toast: 'Project deleted' },
    { title: 'refused', answer: () => Promise.reject('Project folder not found'), ok: false, toast: 'Error deleting project' },
  ])('delete: $title', async ({ answer, ok, toast }) => {
    const d = fakeDeps({ delete_project: answer });
    const h = harness(d);
    expect(await h.projects.remove('/ws/Old')).toBe(ok);
    expect(d.toasts.map((t) => t.message)).toEqual([toast]);
    expect(h.seen).toEqual(ok ? [['deleted', '/ws/Old']] : []);
  });

  it.each([
    { title: 'a rename moves the folder', answer: () => '/ws/Beta', want: '/ws/Beta', seen: [['saved', config, '/ws/Beta', true]] },
    { title: 'the same name keeps it', answer: () => '/ws/Trip', want: '/ws/Trip', seen: [['saved', config, '/ws/Trip', false]] },
    { title: 'a refusal shows the host\'s text', answer: () => Promise.reject('Already exist a project with this name!'), want: null, seen: [] },
  ])('save configuration: $title', async ({ answer, want, seen }) => {
    const d = fakeDeps({ save_project_config: answer });
    const h = harness(d);
    expect(await h.projects.saveConfig(config)).toBe(want);
    expect(d.calls[0].args).toEqual({ path: '/ws/Trip', config });
    expect(h.seen).toEqual(seen);
    expect(d.messages.map((m) => m.message)).toEqual(want ? [] : ['Already exist a project with this name!']);
  });
});
