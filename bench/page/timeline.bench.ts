// The timeline with a large project in Debian's chromium, behind the page tests' fake host: the
// longest frame of each zoom step (16 Ctrl+= / Ctrl+- steps), frames a second while the lanes
// scroll (20 wheel steps), the page's CPU while nothing plays or loads, and the page's memory
// (the renderer's resident size) once opened and after the zooms and the scroll. Thumbnails are
// full-size 1920x1080 PNGs, as the host writes them. Each figure is printed against the same
// measurement of an empty timeline in the same run (an idle blank page for the CPU).
// Run: cd ui && npx vitest bench --run ../bench/page/timeline.bench.ts
// TIMELINE_BENCH_CLIPS (default 500) sets the clip count; TIMELINE_BENCH_TRACKS (default 10);
// TIMELINE_BENCH_UI another page folder to build (with its node_modules), for a before figure.
import { bench, describe } from 'vitest';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium, type Browser, type Page } from '@playwright/test';
import { configured, installWorkspace, js, WORKSPACE } from '../../ui/browser-tests/app-fixtures';
import { localAssetUrls } from '../../ui/browser-tests/timeline-fixtures';

const CLIPS = Number(process.env.TIMELINE_BENCH_CLIPS ?? 500);
const TRACKS = Number(process.env.TIMELINE_BENCH_TRACKS ?? 10);
const PROJECT = 'Bench';
const PROJECT_PATH = WORKSPACE + '/' + PROJECT;
const COLORS = ['bg-blue-600', 'bg-emerald-600', 'bg-violet-600', 'bg-amber-600', 'bg-rose-600', 'bg-cyan-600', 'bg-fuchsia-600'];
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--use-gl=angle',
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
];

/** n clips over `tracks` tracks (the last fifth of them audio), 6 s each with 1 s between. */
function project(n: number, tracks: number) {
  const audioTracks = Math.max(1, Math.floor(tracks / 5));
  const videos = Array.from({ length: 20 }, (_, i) => `v${i}.mp4`);
  const sounds = Array.from({ length: 5 }, (_, i) => `a${i}.mp3`);
  const assets = [
    ...videos.map((name) => ({ name, path: PROJECT_PATH + '/videos/' + name, duration: 60, type: 'video', thumbnailUrl: '', dimensions: { x: 1920, y: 1080 } })),
    ...sounds.map((name) => ({ name, path: PROJECT_PATH + '/videos/' + name, duration: 60, type: 'audio', thumbnailUrl: '' })),
  ];
  const clips = Array.from({ length: n }, (_, i) => {
    const track = i % tracks;
    const audio = track >= tracks - audioTracks;
    const name = audio ? sounds[i % sounds.length] : videos[i % videos.length];
    return {
      id: `clip-${i}`, name, start: Math.floor(i / tracks) * 7, duration: 6, originalduration: 6, beginmoment: (i % 7) * 2,
      color: COLORS[i % COLORS.length], trackId: track, maxduration: 60, dimensions: audio ? null : { x: 1920, y: 1080 }, scale: 1,
      ...(i % 9 === 0 ? { fadein: 1, fadeout: 0.5 } : {}),
    };
  });
  const trackList = Array.from({ length: tracks }, (_, id) => ({ id, type: id >= tracks - audioTracks ? 'audio' : 'video' }));
  return { projectName: PROJECT, assets, clips, tracks: trackList, lastModified: 1 };
}

async function openTimeline(browser: Browser, base: string, clipCount: number): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } });
  page.setDefaultTimeout(600_000);
  page.on('pageerror', (e) => console.error('[page]', e));
  const snap = project(clipCount, TRACKS);
  await page.addInitScript(localAssetUrls);
  await page.addInitScript(() => {
    // every animation frame's time while a figure is taken (frames asked for all the time
    // would keep the page painting, idle or not)
    const w = window as unknown as { __frames: number[]; __record(on: boolean): void };
    w.__frames = [];
    let on = false;
    const loop = (t: number) => {
      if (!on) return;
      w.__frames.push(t);
      requestAnimationFrame(loop);
    };
    w.__record = (v: boolean) => {
      if (v && !on) requestAnimationFrame(loop);
      on = v;
    };
  });
  await installWorkspace(
    page,
    configured({
      projects: [{ name: PROJECT, snapshots: { 'main1.project': JSON.stringify(snap) } }],
      extra: {
        list_assets: snap.assets.map((a) => a.name),
        list_fonts: [],
        get_duration: { duration: 60 },
        get_asset_dimensions: { x: 1920, y: 1080 },
        generate_thumbnail: js(`(args) => args.projectPath + '/thumbnails/' + args.fileName + '-' + args.timeSeconds + '.png'`),
        get_waveform_data: js(`(args) => Array.from({ length: args.samples }, (_, i) => 0.25 + 0.7 * Math.abs(Math.sin(i / 6)))`),
        get_video_frame: { __reject: 'no frames here' },
        extract_audio: js(`(args) => args.projectPath + '/extracted_audios/x.mp3'`),
      },
    }),
  );
  await page.goto(base);
  await page.getByTestId('project-card').first().click();
  await page.getByTestId('timeline').waitFor();
  if (clipCount > 0) await page.locator('[data-testid=clip]').first().waitFor();
  await page.mouse.move(800, 700);
  await settle(page);
  return page;
}

/**
 * Waits until the page has stopped loading: no new thumbnail call and no new picture fetched
 * for 3 s (the thumbnails of every clip are asked for one after another, and their small copies
 * made as blocks show them).
 */
async function settle(page: Page) {
  let last = '';
  let same = 0;
  for (let i = 0; i < 1200 && same < 6; i++) {
    await page.waitForTimeout(500);
    const now = await page.evaluate(
      () => (window as any).__FAKE_HOST__.log.length + ' ' + performance.getEntriesByType('resource').length,
    );
    same = now === last ? same + 1 : 0;
    last = now;
  }
}

const frames = (page: Page): Promise<number[]> => page.evaluate(() => (window as any).__frames.slice());

/** Longest animation-frame gap in (from, to], ms. */
function longest(ts: number[], from: number, to: number): number {
  let worst = 0;
  for (let i = 1; i < ts.length; i++) if (ts[i] > from && ts[i - 1] < to) worst = Math.max(worst, ts[i] - ts[i - 1]);
  return worst;
}

async function zoomSteps(page: Page) {
  const worst: number[] = [];
  const keys = [...Array(8).fill('Control+Equal'), ...Array(8).fill('Control+Minus')];
  await page.evaluate(() => (window as any).__record(true));
  for (const k of keys) {
    const t0 = await page.evaluate(() => performance.now());
    await page.keyboard.press(k);
    await page.waitForTimeout(400);
    const t1 = await page.evaluate(() => performance.now());
    worst.push(longest(await frames(page), t0, t1));
  }
  await page.evaluate(() => (window as any).__record(false));
  worst.sort((a, b) => a - b);
  return { max: worst[worst.length - 1], median: worst[Math.floor(worst.length / 2)] };
}

async function scrollSteps(page: Page) {
  const area = (await page.getByTestId('timeline-area').boundingBox())!;
  await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2);
  const t0 = await page.evaluate(() => {
    (window as any).__record(true);
    return performance.now();
  });
  for (let i = 0; i < 20; i++) {
    await page.mouse.wheel(120, 0);
    await page.waitForTimeout(50);
  }
  const t1 = await page.evaluate(() => {
    (window as any).__record(false);
    return performance.now();
  });
  const ts = (await frames(page)).filter((t) => t > t0 && t <= t1);
  return { fps: (ts.length - 1) / ((ts[ts.length - 1] - ts[0]) / 1000), longest: longest(ts, t0, t1), scrolled: await page.getByTestId('timeline-area').evaluate((e) => e.scrollLeft) };
}

/** The browser's processes: pid -> [type, cpu ticks, resident KB]. */
function processes(root: number): Map<number, [string, number, number]> {
  const out = new Map<number, [string, number, number]>();
  const parent = new Map<number, number>();
  for (const d of readdirSync('/proc')) {
    const pid = Number(d);
    if (!Number.isInteger(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(pid, Number(f[1]));
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const type = /--type=([a-z-]+)/.exec(cmd)?.[1] ?? 'browser';
      const rss = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
      out.set(pid, [type, Number(f[11]) + Number(f[12]), rss]);
    } catch {
      /* gone */
    }
  }
  const keep = new Map<number, [string, number, number]>();
  for (const [pid, v] of out) {
    let p: number | undefined = pid;
    while (p && p !== root && p > 1) p = parent.get(p);
    if (p === root) keep.set(pid, v);
  }
  return keep;
}

function browserPid(marker: string): number | undefined {
  for (const d of readdirSync('/proc')) {
    try {
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0');
      if (cmd.includes(marker) && !cmd.some((a) => a.startsWith('--type='))) return Number(d);
    } catch {
      /* gone */
    }
  }
  return undefined;
}

/** Fraction of a core used by all the browser's processes over `ms`. */
async function cpuShare(page: Page, root: number, ms: number): Promise<number> {
  const ticks = () => [...processes(root).values()].reduce((s, v) => s + v[1], 0);
  const a = ticks();
  const t = Date.now();
  await page.waitForTimeout(ms);
  const b = ticks();
  return (b - a) / 100 / ((Date.now() - t) / 1000);
}

/** Resident MB of the renderers (the page) and of the GPU process. */
function memory(root: number) {
  let renderer = 0;
  let gpu = 0;
  for (const [type, , rss] of processes(root).values()) {
    if (type === 'renderer') renderer += rss;
    if (type === 'gpu-process') gpu += rss;
  }
  return { renderer: renderer / 1024, gpu: gpu / 1024 };
}

async function run() {
  // TIMELINE_BENCH_UI: another page source to build (an older version, for a before figure)
  const ui = process.env.TIMELINE_BENCH_UI ?? fileURLToPath(new URL('../../ui/', import.meta.url));
  const work = mkdtempSync(join(tmpdir(), 'trimlark-timeline-bench-'));
  const outDir = join(work, 'dist');
  // vitest runs with NODE_ENV=test, which would give the page React's development build
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  await build({ mode: 'production', root: ui, configFile: join(ui, 'vite.config.ts'), logLevel: 'warn', build: { outDir, emptyOutDir: true } });
  process.env.NODE_ENV = nodeEnv;
  const thumb = join(work, 'thumb.png');
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=1920x1080', '-frames:v', '1', thumb]);
  const thumbBytes = readFileSync(thumb);
  const types: Record<string, string> = { '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html', '.svg': 'image/svg+xml', '.woff2': 'font/woff2' };
  const server = createServer((req, res) => {
    const url = decodeURIComponent(req.url ?? '/');
    if (url.startsWith('/__asset/')) {
      res.writeHead(200, { 'content-type': 'image/png', 'cache-control': 'no-store' }).end(thumbBytes);
      return;
    }
    const p = url === '/' ? '/index.html' : url.split('?')[0];
    try {
      const body = readFileSync(join(outDir, p));
      res.writeHead(200, { 'content-type': types[extname(p)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${(server.address() as { port: number }).port}/`;
  const lines: string[] = [];
  const out = (s: string) => {
    lines.push(s);
    console.log(s);
  };
  const f1 = (v: number) => v.toFixed(1);
  out(`timeline, ${CLIPS} clips on ${TRACKS} tracks, 1920x1080 thumbnails; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);

  const figures = async (clipCount: number) => {
    // a flag of no meaning tells this browser's main process among the machine's
    const marker = `--trimlark-timeline-bench=${process.pid}-${clipCount}`;
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: [...CHROMIUM_ARGS, marker] });
    const root = browserPid(marker);
    try {
      const blank = await browser.newPage();
      await blank.goto('about:blank');
      const blankCpu = root ? await cpuShare(blank, root, 3000) : NaN;
      await blank.close();
      const page = await openTimeline(browser, base, clipCount);
      const mounted = await page.locator('[data-testid=clip]').count();
      const opened = root ? memory(root) : { renderer: NaN, gpu: NaN };
      const idle = root ? await cpuShare(page, root, 5000) : NaN;
      const zoom = await zoomSteps(page);
      const scroll = await scrollSteps(page);
      await settle(page);
      const after = root ? memory(root) : { renderer: NaN, gpu: NaN };
      return { mounted, opened, idle, blankCpu, zoom, scroll, after };
    } finally {
      await browser.close();
    }
  };
  const empty = await figures(0);
  const full = await figures(CLIPS);
  out(`zoom step, longest frame: ${f1(full.zoom.max)} ms (median step ${f1(full.zoom.median)} ms); empty timeline ${f1(empty.zoom.max)} ms (median ${f1(empty.zoom.median)}); ratio ${(full.zoom.max / empty.zoom.max).toFixed(2)}`);
  out(`scroll: ${f1(full.scroll.fps)} frames/s, longest frame ${f1(full.scroll.longest)} ms (scrolled ${full.scroll.scrolled} px); empty timeline ${f1(empty.scroll.fps)} frames/s; ratio ${(full.scroll.fps / empty.scroll.fps).toFixed(2)}`);
  out(`idle: ${full.idle.toFixed(3)} of a core (all the browser's processes); empty timeline ${empty.idle.toFixed(3)}; blank page ${full.blankCpu.toFixed(3)}`);
  out(`page memory (renderer resident): ${full.opened.renderer.toFixed(0)} MB opened, ${full.after.renderer.toFixed(0)} MB after zooms and scroll (GPU process ${full.after.gpu.toFixed(0)} MB); empty timeline ${empty.after.renderer.toFixed(0)} MB; ratio ${(full.after.renderer / empty.after.renderer).toFixed(2)}`);
  out(`clip blocks in the page once opened: ${full.mounted} of ${CLIPS}`);
  await new Promise((r) => server.close(r));
  rmSync(work, { recursive: true, force: true });
  return lines;
}

describe('timeline with a large project in chromium', () => {
  bench('zoom, scroll, idle and memory (figures printed above)', async () => {
    await run();
  }, { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0, timeout: 3_600_000 } as never);
});
