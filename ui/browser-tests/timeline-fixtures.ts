// Opens a project in the editor through the fake host, with media that has durations, sizes,
// thumbnails and waveforms, so the panels can be driven and measured.
import { expect, type Page } from '@playwright/test';
import { calls, configured, installWorkspace, js, WORKSPACE, type WorkspaceSeed } from './app-fixtures';
import type { Handlers } from './fake-host';

export const PROJECT = 'Demo';
export const PROJECT_PATH = WORKSPACE + '/' + PROJECT;

/** Two small pictures that stand in for thumbnails and frames. */
export const PNG_A = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAGAAAAA2CAIAAAC3LQuFAAAACXBIWXMAAAABAAAAAQBPJcTWAAACeklEQVR4nO2aP2tUQRTF7wdQGwtRIRb+AS0WhVVsNoVFsBFBErskCCmUQPQDaFxFIiaiTRKrYJHSUgTBPl1SpFTSKIRUki+wSc561sfdvDfru08Jqx44xcyZy52ZH9y9s8vaY9spVMusULYTU6sVU3QD7BCS7e7GJEClAA3Y4D4NmhWq2E2r0YgpukEwfaN9s5AESIAE6MAA1e0wtNW8CG03T0E3zDLR+TJ3Ejp9yaDUsbnKyM2ZY9DIFctEx/spQCfsEPTtaT0THe9/n65BN+0IlILCVUZ+fnEBOlM/molOyt8P6NOzedC5Yzb5g8j6kwnSwQBTmPeOt2++sHy7NyAEIAzBM+faRD4sDpEFBpjC9H4PQO9ml0DhlhmEAaakk/kPzHDt1YcvewNCAMIQfH/AcO3Xb6dJAQNMYab8TvPmidjh/WV95/clRofjobP28c1VCIP8Ks/o8/ize2eqZmuvaivP7162zjadPO5EPo8vsU6eBCC/ysLpyuMKqsAXoDCgUbOvzWvQaDcg+gThEeTFVYLDnXFzn4cgvJ8qMa6CF6gRnM9Df+PR2PhPvzcghCH4/fzw9fNdeTCFmfIFKA4oWmLsWb6vVSsxforzM7ivS6wCIPQs39cqA0JTY5/qU0C+nZdv83lA1dp8HlC1Ns9SYun94TbvH4TlH4r5Eqv2UMyXWLWHYiGg6g9FD6iMAqGuxMorukEwffyrhgAJkAAJkAAJ0F8FSG3+14CKH4oCRCW/agiQAAUAFfzcIUACpBIToAMApDavh+LvAeqSAAmQAAmQAPU9oPL67/7EKUACJEACJEACJEACJEACJEACJEACJEAC9G8B2gMp3hr9pSfUsAAAAABJRU5ErkJggg==';
export const PNG_B = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAGAAAAA2CAIAAAC3LQuFAAAACXBIWXMAAAABAAAAAQBPJcTWAAABEUlEQVR4nO3QIWgCYRjG8fdEFi5o2eqiLJunzW5dHzOtal5eXl5d0iAIwmGVtWE0LC0sWSzChBMeFz5Q3vuOITj4/3nSwcfx/uwhoplb9n7hrL7InNU+q85GNnU2tMSZ2cRZzNX7DCCAAAIIIIAAAggggAACCCCAAAIIIIAAAggggAACCCCAAAIIIIAAAggggP4x0FW+LZy1es58vvOsYuvIAQTQsQAqqATQT54Wrm19ZxaUqFRdqmt1o5rqVnVUV92pe/WoBupJPasX9are1Fhlaq4+1FJ9qZXaqDzo25LIAQQQQKcFakRkJcv/UNl/VYPC72nQ4auYq39vBwgggAACCCCAAAIIIIAAAgigcwPaARiAEXHUfIA4AAAAAElFTkSuQmCC';

export interface MediaSeed {
  duration?: number;
  dims?: { x: number; y: number };
}

export interface EditorSeed {
  clips?: unknown[];
  tracks?: unknown[];
  /** media files in the project's videos folder: name -> duration and size */
  media?: Record<string, MediaSeed>;
  config?: Record<string, unknown>;
  workspace?: WorkspaceSeed;
  fonts?: string[];
  extra?: Handlers;
}

export function clip(over: Record<string, unknown>) {
  return {
    id: 'c1',
    name: 'clip.mp4',
    start: 0,
    duration: 4,
    originalduration: 4,
    beginmoment: 0,
    color: 'bg-blue-600',
    trackId: 0,
    maxduration: 10,
    dimensions: { x: 1920, y: 1080 },
    scale: 1,
    ...over,
  };
}

function kindOf(name: string) {
  const ext = name.split('.').pop()!.toLowerCase();
  if (['mp3', 'wav', 'ogg'].includes(ext)) return 'audio';
  if (['png', 'jpg', 'jpeg', 'webp'].includes(ext)) return 'image';
  return 'video';
}

/** In the page: asset-protocol URLs of pictures and fetches go to the test server's /__asset/. */
export function localAssetUrls() {
  const rewrite = (v: unknown) =>
    typeof v === 'string' && v.startsWith('asset://localhost/') ? '/__asset/' + v.slice('asset://localhost/'.length) : v;
  const set = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (n: string, v: string) {
    return set.call(this, n, (n === 'src' ? rewrite(v) : v) as string);
  };
  const d = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src')!;
  Object.defineProperty(HTMLImageElement.prototype, 'src', {
    ...d,
    set(v: string) {
      d.set!.call(this, rewrite(v) as string);
    },
  });
  const f = window.fetch.bind(window);
  window.fetch = ((input: RequestInfo | URL, init?: RequestInit) =>
    f(typeof input === 'string' ? (rewrite(input) as string) : input, init)) as typeof fetch;
}

export async function openEditor(page: Page, seed: EditorSeed = {}) {
  const media = seed.media ?? { 'clip.mp4': { duration: 8, dims: { x: 1920, y: 1080 } } };
  const assets = Object.entries(media).map(([name, m]) => ({
    name,
    path: PROJECT_PATH + '/videos/' + name,
    duration: m.duration ?? 10,
    type: kindOf(name),
    thumbnailUrl: '',
    ...(m.dims ? { dimensions: m.dims } : {}),
  }));
  const snapshot = JSON.stringify({ projectName: PROJECT, assets, clips: seed.clips ?? [], tracks: seed.tracks ?? [], lastModified: 1 });
  const mediaJson = JSON.stringify(media);
  // Local-file URLs are answered by the test server from the two fixture pictures.
  await page.addInitScript(localAssetUrls);
  await page.route('**/__asset/**', (route) => {
    const url = decodeURIComponent(route.request().url());
    const png = /end|-[1-9]/.test(url.split('/').pop() ?? '') ? PNG_B : PNG_A;
    return route.fulfill({ contentType: 'image/png', body: Buffer.from(png.split(',')[1], 'base64') });
  });
  const m = (body: string) => js(`(args, state) => { const M = ${mediaJson}; const base = (p) => p.split('/').pop(); ${body} }`);
  await installWorkspace(
    page,
    configured({
      ...(seed.workspace ?? {}),
      projects: [{ name: PROJECT, config: seed.config, snapshots: { 'main1.project': snapshot } }],
      extra: {
        list_assets: Object.keys(media),
        list_fonts: seed.fonts ?? [],
        get_duration: m(`const e = M[base(args.path)]; if (!e) throw 'ffprobe failed'; return { duration: e.duration ?? 10 };`),
        get_asset_dimensions: m(`const e = M[base(args.path)]; if (!e || !e.dims) throw 'no size'; return e.dims;`),
        generate_thumbnail: m(`return args.projectPath + '/thumbnails/' + args.fileName + '-' + args.timeSeconds + '.png';`),
        get_waveform_data: js(`(args) => Array.from({ length: args.samples }, (_, i) => 0.25 + 0.7 * Math.abs(Math.sin(i / 6)))`),
        get_video_frame: js(`() => ${JSON.stringify(PNG_A)}`),
        import_asset: js(`(args) => args.projectPath + '/videos/' + args.filePath.split('/').pop()`),
        extract_audio: js(`(args) => args.projectPath + '/extracted_audios/x.mp3'`),
        ...(seed.extra ?? {}),
      },
    }),
  );
  await page.goto('/');
  await page.getByTestId('project-card').first().click();
  await expect(page.getByTestId('editor-screen')).toBeVisible();
  await expect(page.getByTestId('timeline')).toBeVisible();
}

/** Left edge of the lanes' time axis in page pixels (the first lane's box). */
export async function laneLeft(page: Page): Promise<number> {
  const box = await page.getByTestId('lane').first().boundingBox();
  return box!.x;
}

/** Clip list as last sent to save_project_data. */
export async function savedClips(page: Page): Promise<any[]> {
  const saves = await calls(page, 'save_project_data');
  if (saves.length === 0) return [];
  return JSON.parse(saves[saves.length - 1].args.data).clips;
}

export async function blockBox(page: Page, id: string) {
  return (await page.locator(`[data-clip-id="${id}"]`).boundingBox())!;
}
