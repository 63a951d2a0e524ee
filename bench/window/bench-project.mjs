// A project for the window benchmarks, laid on disk as the editor keeps one (settings folder,
// workspace, project folder with its media, extracted sound and a snapshot), and the editor
// opened on it in the real window.
import { spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir, waitFor } from '../../tests/window/lib.mjs';
import { run } from '../../tests/window/road-lib.mjs';

export const W = 1920, H = 1080, FPS = 30;

/**
 * A detailed, moving 1920x1080 30 fps picture with a little grain (as camera footage has; a clean
 * synthetic picture would flatter every encoder) and a tone, keyframes every 60 frames with
 * B-frames between.
 */
export function makeClip(file, seconds) {
  run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `mandelbrot=size=${W}x${H}:rate=${FPS},noise=alls=2:allf=t`,
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-t', String(seconds), '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '18', '-g', '60', '-bf', '2',
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', file]);
}

/**
 * Lays out {base, settingsDir, project, clips: [paths]}: `layers` clips of `seconds` stacked on
 * tracks 0.. from time 0, each its own file (a copy of `source` or of one made by makeClip).
 * `veil` lays a fully transparent picture over them all, so that every frame is drawn and read
 * back although it shows the clips alone.
 */
export function makeProject({ seconds, layers = 1, source, veil = false, prefix = 'trimlark-window-bench-' }) {
  const base = tempDir(prefix);
  const settingsDir = join(base, 'settings');
  const workspace = join(base, 'ws', 'project_trimlark');
  const project = join(workspace, 'Bench');
  for (const d of [settingsDir, join(project, 'videos'), join(project, 'extracted_audios'), join(project, 'thumbnails'), join(project, 'exports'), join(base, 'out')])
    mkdirSync(d, { recursive: true });
  for (const d of ['fonts', 'effects', 'transitions', 'presets']) mkdirSync(join(settingsDir, d), { recursive: true });
  writeFileSync(join(settingsDir, 'trimlark_settings.json'), JSON.stringify({ workspace, gpu: null, shortcuts: '' }));
  const first = join(project, 'videos', 'clip0.mp4');
  if (source) cpSync(source, first);
  else makeClip(first, seconds);
  const files = [first];
  for (let i = 1; i < layers; i++) {
    files.push(join(project, 'videos', `clip${i}.mp4`));
    cpSync(first, files[i]);
  }
  const names = files.map((_, i) => `clip${i}.mp4`);
  for (const n of names)
    run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-i', join(project, 'videos', n), '-vn', '-c:a', 'libmp3lame', '-q:a', '2',
      join(project, 'extracted_audios', n.replace(/\.mp4$/, '.mp3'))]);
  const veilClips = [];
  const veilAssets = [];
  if (veil) {
    const name = 'veil.png';
    run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `color=c=black@0:size=${W}x${H},format=rgba`, '-frames:v', '1',
      join(project, 'videos', name)]);
    veilAssets.push({ name, path: join(project, 'videos', name), duration: seconds, type: 'image', thumbnailUrl: '', dimensions: { x: W, y: H } });
    veilClips.push({ id: '6f1c0d52-1d7e-4a39-9a43-2d1f0e9b7cff', name, start: 0, duration: seconds, originalduration: seconds, beginmoment: 0,
      color: '#3b82f6', trackId: layers, maxduration: seconds, dimensions: { x: W, y: H }, type: 'image' });
  }
  writeFileSync(join(project, 'projectConfig.json'), JSON.stringify({ name: 'Bench', width: W, height: H, fps: FPS, backgroundColor: '#000000', sampleRate: 48000 }));
  const now = Date.now();
  writeFileSync(join(project, `main${now}.project`), JSON.stringify({
    projectName: 'Bench',
    assets: [...names.map((name, i) => ({ name, path: files[i], duration: seconds, type: 'video', thumbnailUrl: '', dimensions: { x: W, y: H } })), ...veilAssets],
    clips: names.map((name, i) => ({
      id: `6f1c0d52-1d7e-4a39-9a43-2d1f0e9b7c1${i}`, name, start: 0, duration: seconds, originalduration: seconds,
      beginmoment: 0, color: '#3b82f6', trackId: i, maxduration: seconds, dimensions: { x: W, y: H }, type: 'video',
      // the upper layers let the lower ones through, so every layer counts in the picture
      ...(i > 0 ? { keyframes: { opacity: [{ id: `o${i}`, time: 0, value: 0.5 }] } } : {}),
    })).concat(veilClips),
    tracks: [...names.map((_, i) => ({ id: i, type: 'video' })), ...veilClips.map((c) => ({ id: c.trackId, type: 'video' }))],
    lastModified: now,
  }));
  return { base, settingsDir, project, clips: files };
}

/** Points the opened page at the settings folder, opens the project and waits for its clips. */
export async function openProject(session, road, settingsDir, { before } = {}) {
  await session.execute('localStorage.setItem("trimlark_settings_folder", arguments[0]); location.reload();', [settingsDir]);
  await waitFor(async () => (await session.execute('return document.readyState')) === 'complete', { what: 'the reload' });
  await road.captureConsole();
  if (before) await session.execute(before);
  await road.waitVisible('[data-testid=project-card]', { timeout: 30000 });
  await road.click('[data-testid=project-card]');
  await road.waitVisible('[data-testid=editor-screen]', { timeout: 30000 });
  await waitFor(async () => (await road.count('[data-testid=clip]')) > 0, { timeout: 30000, what: 'the clips on the timeline' });
}

/** A process and all its descendants (the editor's page and network processes), recursively. */
export function processTree(pid) {
  const out = [pid];
  for (let i = 0; i < out.length; i++) {
    const r = spawnSync('pgrep', ['-P', String(out[i])], { encoding: 'utf8' });
    out.push(...r.stdout.trim().split('\n').filter(Boolean).map(Number));
  }
  return out;
}
