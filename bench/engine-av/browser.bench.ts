// Picture and sound in Debian's chromium (software WebGL here): compositor frame time at 1080p,
// the export frame loop in frames per second, and the offline mix of a 10-minute timeline.
// Each figure is printed with the bare browser work it builds on, measured in the same run.
// Run: cd ui && npx vitest bench --run ../bench/engine-av/browser.bench.ts
import { bench, describe } from 'vitest';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from '@playwright/test';

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-background-networking',
  '--use-gl=angle',
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
  '--enable-precise-memory-info',
];

async function run() {
  const outDir = mkdtempSync(join(tmpdir(), 'trimlark-av-bench-'));
  await build({
    root: fileURLToPath(new URL('./page/', import.meta.url)),
    base: './',
    configFile: false,
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
    worker: { format: 'es' },
  });
  const server = createServer((req, res) => {
    const p = req.url === '/' ? '/index.html' : (req.url ?? '/');
    try {
      const body = readFileSync(join(outDir, p));
      res.writeHead(200, { 'content-type': extname(p) === '.js' ? 'text/javascript' : 'text/html' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const port = (server.address() as { port: number }).port;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('[page]', e));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => (window as unknown as { __ready?: boolean }).__ready === true);
  const call = <T>(fn: string, ...args: unknown[]): Promise<T> =>
    page.evaluate(([fn, args]) => (window as any)[fn as string](...(args as unknown[])), [fn, args] as const) as Promise<T>;

  const lines: string[] = [];
  const out = (s: string) => {
    lines.push(s);
    console.log(s);
  };
  const f1 = (v: number) => v.toFixed(1);
  const blur = [{ id: 'b', name: 'blur', category: 'video', instanceId: 'b', intensity: 20 }];
  const all = ['camera_shake', 'chromatic_aberration', 'blur', 'film_grain', 'glitch_flash', 'glitch_rgb'].map((name) => ({
    id: name, name, category: 'video', instanceId: name, intensity: 60, hIntensity: 5, vIntensity: 5, frequency: 2,
  }));
  if (only !== 'mix') {
  out('compositor at 1920x1080 (drawFrame + 1-pixel read; bare = render + read of the same scene)');
  const scenes: [string, Record<string, unknown>, number][] = [
    ['1 picture layer', { layers: 1, kind: 'picture' }, 20],
    ['4 picture layers', { layers: 4, kind: 'picture' }, 20],
    ['8 picture layers', { layers: 8, kind: 'picture' }, 20],
    ['8 picture layers + text', { layers: 8, kind: 'picture', text: true }, 20],
    ['1 video layer', { layers: 1, kind: 'video' }, 12],
    ['8 video layers', { layers: 8, kind: 'video' }, 6],
    ['4 layers with blur', { layers: 4, kind: 'picture', effects: blur }, 4],
    ['2 layers, six effects', { layers: 2, kind: 'picture', effects: all }, 4],
  ];
  for (const [label, scene, draws] of scenes) {
    const r = await call<{ draw: { p50: number; p95: number }; bare: { p50: number }; planes: number }>('benchCompositor', scene, 1920, 1080, draws);
    out(`  ${label.padEnd(26)} p50 ${f1(r.draw.p50).padStart(7)} ms  p95 ${f1(r.draw.p95).padStart(7)} ms  bare ${f1(r.bare.p50).padStart(7)} ms  ratio ${(r.draw.p50 / r.bare.p50).toFixed(2)}  (${r.planes} planes)`);
  }
  out('export frame loop (host saves answered at once; bare = draw, read, flip, toDataURL one by one)');
  for (const [W, H, frames] of [[640, 360, 60], [1920, 1080, 12]] as const) {
    const r = await call<{ fps: number; bareFps: number; saved: number }>('benchExport', { layers: 3, kind: 'video' }, W, H, frames);
    out(`  ${W}x${H}, 3 video layers: ${r.fps.toFixed(2)} frames/s (${r.saved} frames), bare ${r.bareFps.toFixed(2)} frames/s, ratio ${(r.fps / r.bareFps).toFixed(2)}`);
  }
  }
  out('offline mix, 10 minutes, 20 clips with volume curves, 2 pitch, 1 microphone');
  const m = await call<{ total: number; render: number; bareRender: number; decodeMs: number; encodeMs: number; base64Ms: number; realTime: number; wavBase64Chars: number; heapMB: number | null }>('benchMix');
  out(`  render ${f1(m.render)} ms = ${m.realTime.toFixed(0)}x real time; bare render ${f1(m.bareRender)} ms, ratio ${(m.render / m.bareRender).toFixed(2)}`);
  out(`  decode of the 20 sounds ${f1(m.decodeMs)} ms, encodeWav ${f1(m.encodeMs)} ms, Base64 ${f1(m.base64Ms)} ms`);
  out(`  whole mix (decode, render, WAV, Base64) ${f1(m.total)} ms, ${(m.wavBase64Chars / 1e6).toFixed(1)} M Base64 chars, heap ${m.heapMB?.toFixed(0) ?? '?'} MB`);

  await browser.close();
  await new Promise((r) => server.close(r));
  rmSync(outDir, { recursive: true, force: true });
  return lines;
}

const only = process.env.ENGINE_AV_BENCH; // "mix" runs the mix alone

describe('engine picture and sound in chromium', () => {
  bench('compositor, export loop and mix (figures printed above)', async () => {
    await run();
  }, { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0, timeout: 600_000 } as never);
});
