// Pixels of the compositor in chromium (software WebGL), the export's frames against the preview,
// and the offline mix's samples. The engine is bundled on its own with a fake host.
import { expect, test, type Page } from '@playwright/test';
import { createServer, type Server } from 'node:http';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const root = fileURLToPath(new URL('./compositor/', import.meta.url));
let outDir = '';
// One bundle and one server for the file: the tests share them in one worker.
test.describe.configure({ mode: 'serial' });
let server: Server;
let base = '';
let shared: Page;
let filesRoot = '';
const pageErrors: string[] = [];

test.beforeAll(async ({ browser }) => {
  test.setTimeout(180_000); // the bundle, the browser and its software WebGL start here
  outDir = mkdtempSync(join(tmpdir(), 'trimlark-compositor-'));
  await build({
    root,
    base: './',
    configFile: false,
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true, minify: false },
    worker: { format: 'es' },
  });
  const types: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    if (url.pathname.startsWith('/files/')) {
      // sound files of the end-to-end project, for the mix's fetch
      const file = decodeURIComponent(url.pathname.slice('/files/'.length));
      if (!filesRoot || !normalize(file).startsWith(filesRoot + '/')) return void res.writeHead(403).end();
      try {
        return void res.writeHead(200).end(readFileSync(file));
      } catch {
        return void res.writeHead(404).end();
      }
    }
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = path === '/' || path === '\\' ? 'index.html' : path;
    try {
      const body = readFileSync(join(outDir, file));
      res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const addr = server.address();
  base = `http://127.0.0.1:${typeof addr === 'object' && addr ? addr.port : 0}/`;
  // One page for all: a new page costs seconds of WebGL start-up and shader compiling here.
  shared = await browser.newPage();
  shared.on('pageerror', (e) => pageErrors.push(String(e)));
  shared.on('console', (m) => process.env.TRIMLARK_PW_VERBOSE && console.log('[page]', m.text()));
  await shared.goto(base);
  await shared.waitForFunction(() => (window as unknown as { __ready?: boolean }).__ready === true);
});

test.afterAll(async () => {
  await shared?.close();
  await new Promise((r) => server?.close(r));
  if (outDir) rmSync(outDir, { recursive: true, force: true });
  if (filesRoot) rmSync(filesRoot, { recursive: true, force: true });
});

async function open(_page?: Page): Promise<string[]> {
  pageErrors.length = 0;
  return pageErrors;
}

type RGBA = [number, number, number, number];
const near = (got: RGBA, want: number[], tol = 3) =>
  want.forEach((v, i) => expect(Math.abs(got[i] - v), `channel ${i} of ${got} vs ${want}`).toBeLessThanOrEqual(tol));

const base0 = { originalduration: 10, color: 'bg-blue-600', maxduration: 10, scale: 1, dimensions: null, beginmoment: 0 };
const c = (o: Record<string, unknown>) => ({ ...base0, start: 0, duration: 10, trackId: 0, ...o });

test('places pictures by size and position, track 0 on top', async () => {
  const page = shared;
  await open();
  const clips = [
    // a square picture keeps its size (100 × 100), centred 80 px right of the frame's centre
    c({ id: 'small', name: 'lime_100x100.png', trackId: 0, keyframes: { position: [{ id: 'p', time: 0, value: { x: 80, y: 0 } }] } }),
    // same aspect as the frame: fills it
    c({ id: 'under', name: 'red_160x90.png', trackId: 1 }),
  ];
  const px = await page.evaluate(
    (clips) => (window as any).previewPixels(clips, 1, [[40, 90], [240, 90], [195, 45], [185, 90], [240, 35], [5, 175]]),
    clips,
  );
  near(px[0], [255, 0, 0, 255]);
  near(px[1], [0, 255, 0, 255]);
  near(px[2], [0, 255, 0, 255]);
  near(px[3], [255, 0, 0, 255]);
  near(px[4], [255, 0, 0, 255]);
  near(px[5], [255, 0, 0, 255]);
});

test('blend modes over a grey picture', async () => {
  const page = shared;
  await open();
  const under = c({ id: 'under', name: 'gray_320x180.png', trackId: 1 });
  const over = (blendmode: string, opacity: number) =>
    c({ id: 'over', name: 'blue_320x180.png', trackId: 0, blendmode, keyframes: { opacity: [{ id: 'o', time: 0, value: opacity }] } });
  const read = (clips: unknown[]) => page.evaluate((clips) => (window as any).previewPixels(clips, 1, [[160, 90]]), clips).then((p: RGBA[]) => p[0]);
  // CSS "gray" is 128; "blue" is (0, 0, 255)
  near(await read([over('normal', 1), under]), [0, 0, 255, 255]);
  near(await read([over('normal', 0.5), under]), [64, 64, 192, 255], 4);
  near(await read([over('add', 1), under]), [128, 128, 255, 255]);
  near(await read([over('multiply', 1), under]), [0, 0, 128, 255]);
  // screen is not weighted by opacity: still brightens at 0
  near(await read([over('screen', 0), under]), [128, 128, 255, 255]);
  near(await read([over('multiply', 0), under]), [128, 128, 128, 255]);
});

test('a video clip shows the frame of its source time', async () => {
  const page = shared;
  await open();
  const v = c({ id: 'v', name: 'clip.mp4', beginmoment: 0.5 });
  const at = (t: number) => page.evaluate(([v, t]) => (window as any).previewPixels([v], t, [[10, 10]]), [v, t] as const).then((p: RGBA[]) => p[0]);
  near(await at(0.2), [0, 255, 255, 255]);
  near(await at(0.6), [255, 0, 255, 255]);
});

test("a video frame's colours are decoded as ffmpeg decodes its JPEG, sharp at a colour's edge", async () => {
  await open();
  // Two colours side by side in a 4:2:0 JPEG, as get_video_frame answers: the decoder interpolates
  // the half-resolution colour across their border unless it is put back.
  const dir = mkdtempSync(join(tmpdir(), 'trimlark-frame-jpeg-'));
  try {
    const jpeg = join(dir, 'frame.jpg');
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=0x30a040:s=32x32[a];color=c=0xa03090:s=32x32[b];[a][b]hstack',
      '-frames:v', '1', '-pix_fmt', 'yuvj420p', '-c:v', 'mjpeg', '-q:v', '1', jpeg]);
    const rgb = execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-i', jpeg, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
    const points: [number, number][] = [29, 30, 31, 32, 33, 34].flatMap((x) => [[x, 3], [x, 20]] as [number, number][]);
    const got: RGBA[] = await shared.evaluate(([b64, p]) => (window as any).videoFramePixels(b64, p), [readFileSync(jpeg).toString('base64'), points] as const);
    points.forEach(([x, y], k) => near(got[k], [...rgb.subarray((y * 64 + x) * 3, (y * 64 + x) * 3 + 3), 255], 4));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('text is drawn centred in its colour', async () => {
  const page = shared;
  await open();
  const t = c({ id: 't', name: '██', type: 'text', font: 'sans-serif', font_size: 10, font_color: '#ffff00', bg_dimetions: { x: 320, y: 180 } });
  const px = await page.evaluate((t) => (window as any).previewPixels([t], 1, [[160, 90], [5, 5]]), t);
  near(px[0], [255, 255, 0, 255], 10);
  expect(px[1][3]).toBe(0); // transparent around the text
});

test('text is drawn at font size × 4 pixels with lines 1.2 × that apart, unstretched and whole, in the preview and the export', async () => {
  const page = shared;
  const errors = await open();
  const box = (b: { left: number; top: number; right: number; bottom: number } | null) => b && { ...b, width: b.right - b.left, height: b.bottom - b.top };
  for (const [lines, size, w, h] of [
    [['Text'], 120, 1920, 1080], // 480 px glyphs: wider than the 1024 px the text canvas starts with
    [['HI', 'there'], 20, 640, 360],
    [['A title wider than the box'], 25, 1920, 1080], // cut off at 1024 px, had its box not grown
  ] as const) {
    const t = c({ id: 't', name: lines.join('\n'), type: 'text', font: 'sans-serif', font_size: size, font_color: '#ffffff', dimensions: null, duration: 0.1 });
    const want = box(await page.evaluate(([l, px, w, h]) => (window as any).referenceTextBox(l, 'sans-serif', px, w, h), [lines, size * 4, w, h] as const));
    const shown = box(await page.evaluate(([t, w, h]) => (window as any).previewLitBox([t], 0.05, w, h), [t, w, h] as const));
    const exported = box(await page.evaluate(([t, w, h]) => (window as any).exportLitBox([t], w, h), [t, w, h] as const));
    if (process.env.TRIMLARK_PW_VERBOSE) console.log(JSON.stringify({ lines, size, want, shown, exported }));
    expect(want && want.height).toBeGreaterThan(size);
    for (const got of [shown, exported]) {
      for (const k of ['left', 'top', 'width', 'height'] as const) expect(Math.abs(got![k] - want![k]), `${k}: ${JSON.stringify(got)} vs ${JSON.stringify(want)}`).toBeLessThanOrEqual(4);
    }
  }
  expect(errors).toEqual([]);
});

test('blur: off while its intensity is unset (as dropped on a clip), a smear to the right once it is set', async () => {
  const page = shared;
  await open();
  // a white square 40 px wide in the middle of a black frame (140..180)
  const square = (effects: unknown[]) => c({ id: 'sq', name: 'white_40x40.png', effects, duration: 0.1 });
  const row = (clip: unknown) =>
    page.evaluate((clip) => (window as any).previewPixels([clip], 0.05, [[160, 90], [200, 90], [230, 90], [270, 90], [300, 90]]), clip);
  const blur = (extra: Record<string, unknown>) => ({ id: 'b', name: 'blur', category: 'video', instanceId: 'b1', ...extra });
  const plain = await row(square([]));
  const dropped = await row(square([blur({})]));
  const zero = await row(square([blur({ intensity: 0 })]));
  const set = await row(square([blur({ intensity: 20 })]));
  expect(dropped).toEqual(plain);
  expect(zero).toEqual(plain);
  // intensity 20 smears 100 px to the right: lit up to x 280, fading, nothing beyond
  expect(plain[2][0]).toBe(0);
  expect(set[1][0]).toBeGreaterThan(100);
  expect(set[2][0]).toBeGreaterThan(30);
  expect(set[2][0]).toBeLessThan(set[1][0]);
  expect(set[4][0]).toBe(0);
  // the export draws the same smear
  const points = [[160, 90], [200, 90], [230, 90], [270, 90], [300, 90]];
  const out = await page.evaluate(([clip, p]) => (window as any).exportPixels([clip], 10, p), [square([blur({ intensity: 20 })]), points] as const);
  expect(out.errors).toEqual([]);
  out.frames[0].forEach((px: RGBA, k: number) => near(px, set[k].slice(0, 3).concat(255), 6));
});

test('exported frames match the preview, in order, as PNG', async () => {
  const page = shared;
  const errors = await open();
  const clips = [
    // top of the stack first, as the preview's visual set lists them
    c({ id: 'half', name: 'blue_100x100.png', trackId: 0, duration: 0.3, keyframes: { opacity: [{ id: 'o', time: 0, value: 0.5 }] } }),
    c({ id: 'v', name: 'clip.mp4', trackId: 1, duration: 0.3, beginmoment: 0.85 }),
  ];
  const points: [number, number][] = [[10, 10], [160, 90]];
  const preview: RGBA[][] = [];
  for (const t of [0, 0.1, 0.2]) preview.push(await page.evaluate(([clips, t, p]) => (window as any).previewPixels(clips, t, p), [clips, t, points] as const));
  const out = await page.evaluate(([clips, p]) => (window as any).exportPixels(clips, 10, p), [clips, points] as const);
  expect(out.errors).toEqual([]);
  expect(out.outcome).toBe('done');
  expect(out.pngPrefix).toBe('data:image/png;base64,');
  expect(out.cmds.filter((x: string) => x.startsWith('save') || x.startsWith('assemble'))).toEqual(['save_export_frame', 'save_export_frame', 'save_export_frame', 'save_export_audio', 'assemble_exported_video']);
  expect(out.frames.length).toBe(3);
  expect(out.progress).toEqual([0, 23, 46, 70, 85, 100]);
  if (process.env.TRIMLARK_PW_VERBOSE) console.log(JSON.stringify({ preview, frames: out.frames }));
  out.frames.forEach((frame: RGBA[], i: number) => frame.forEach((px, k) => near(px, preview[i][k].slice(0, 3).concat(255), 3)));
  // 0.85 + 0.1 is before the cut, 0.85 + 0.2 after it
  near(out.frames[1][0], [0, 255, 255, 255]);
  near(out.frames[2][0], [255, 0, 255, 255]);
  expect(errors).toEqual([]);
});

test('a frame that is one picture drawn one to one is taken as the picture, what drawing it gives', async () => {
  for (const [w, h] of [[320, 180], [1920, 1080], [161, 91]]) {
    const r = await shared.evaluate(([w, h]) => (window as any).directAgainstDrawn(w, h), [w, h] as const);
    expect(r.direct, `${w} x ${h}`).toBe(true);
    // Its texels land on pixels, so each is read alone: drawn, the picture is its own pixels.
    expect(r.largest, `${w} x ${h}`).toBe(0);
    expect(r.differing, `${w} x ${h}`).toBe(0);
  }
});

test('the monitor draws a frame the samples cannot change without them, to the same pixels, and shows that canvas', async () => {
  const full = { w: 320, h: 180 };
  const cases: [string, { w: number; h: number; keyframes?: unknown; blendmode?: string }[], boolean][] = [
    ['a picture filling the frame', [full], false],
    ['four stacked, faded and blended', [full, { ...full, blendmode: 'screen' }, { ...full, blendmode: 'multiply' }, { ...full, blendmode: 'add' }], false],
    ['a smaller picture on whole pixels', [full, { w: 160, h: 90 }], false],
    ['a picture turned in the frame', [full, { ...full, keyframes: { rotation3d: [{ id: 'r', time: 0, value: { rot: 30, rot3d: 0 } }] } }], true],
  ];
  for (const [name, layers, needs] of cases) {
    const r = await shared.evaluate(([layers]) => (window as any).plainAgainstSampled(320, 180, layers), [layers] as const);
    expect(r.plain, name).toBe(true);
    expect(r.needs, name).toBe(needs);
    expect(r.shown, name).toBe(needs ? 'sampled' : 'plain');
    expect(r.underLit, name).toBe(needs);
    // A turned picture's edges differ. Where the samples change nothing the two drawings are the
    // same but for a rare step of rounding where the diagonal between a plane's two triangles
    // crosses a pixel: the samples there take each triangle's own, very slightly different,
    // interpolation of the texture's place.
    if (needs) expect(r.largest, name).toBeGreaterThan(8);
    else {
      expect(r.largest, name).toBeLessThanOrEqual(1);
      expect(r.differing / (320 * 180 * 4), name).toBeLessThan(1e-4);
    }
  }
});

test('the offline mix places, fades and scales each clip', async () => {
  const page = shared;
  await open();
  const clips = [
    c({ id: 'a', name: 'a.wav', start: 0, duration: 1, beginmoment: 0 }),
    c({ id: 'b', name: 'b.wav', start: 1, duration: 1, beginmoment: 0.5, keyframes: { volume: [{ id: 'v', time: 0, value: -6.0206 }] } }),
    c({ id: 'fast', name: 'a.wav', start: 3, duration: 1, keyframes: { speed: [{ id: 's', time: 0, value: 2 }] } }),
  ];
  const r = await page.evaluate(
    ([clips]) => (window as any).mixSamples(clips, 4.5, { 'a.wav': [2, 440, 0.5], 'b.wav': [2, 440, 0.8] }, [0.5, 1.5, 2.5, 3.1, 3.9, 4.2]),
    [clips] as const,
  );
  expect([r.rate, r.channels, r.bits, r.frames]).toEqual([44100, 2, 16, Math.ceil(4.5 * 44100)]);
  const [p05, p15, p25, p31, p39, p42] = r.peaks;
  for (const [l, rr] of [p05]) {
    expect(l).toBeCloseTo(0.5, 1);
    expect(rr).toBeCloseTo(0.5, 1);
  }
  expect(p15[0]).toBeCloseTo(0.4, 1); // 0.8 at −6 dB
  expect(p25[0]).toBeLessThan(0.01); // nothing between the clips
  // a clip at speed 2 sounds for its whole second on the timeline (2 s of its sound)
  expect(p31[0]).toBeCloseTo(0.5, 1);
  expect(p39[0]).toBeCloseTo(0.5, 1);
  expect(p42[0]).toBeLessThan(0.01);
});

test('the offline mix starts an MP3 extracted by ffmpeg at its place, whether or not the decoder cut the priming, at speed 1 and 2', async () => {
  test.setTimeout(120_000);
  const page = shared;
  await open();
  const dir = mkdtempSync(join(tmpdir(), 'trimlark-clicks-'));
  try {
    // clicks at 0.5 s and 1.5 s of the sound; the first clip is cut from 0.2 s and placed at 0.3 s
    const clips = [
      c({ id: 'one', name: 'click.mp4', start: 0.3, duration: 1.5, beginmoment: 0.2 }),
      c({ id: 'two', name: 'click.mp4', start: 2, duration: 0.9, keyframes: { speed: [{ id: 's', time: 0, value: 2 }] } }),
    ];
    const at = [0.6, 1.6, 2.25, 2.75];
    for (const rate of [32000, 44100, 48000]) {
      const mp3 = join(dir, `${rate}.mp3`);
      const bare = join(dir, `${rate}-bare.mp3`);
      const click = `aevalsrc=if(eq(n\\,${rate / 2})+eq(n\\,${(3 * rate) / 2})\\,0.9\\,0):s=${rate}:d=2`;
      ffmpeg('-f', 'lavfi', '-i', click, '-acodec', 'libmp3lame', '-q:a', '2', mp3);
      ffmpeg('-f', 'lavfi', '-i', click, '-acodec', 'libmp3lame', '-q:a', '2', '-write_xing', '0', bare);
      const b64 = (f: string) => readFileSync(f).toString('base64');
      for (const raw of [null, b64(bare)]) {
        const offsets = await page.evaluate(
          ([clips, mp3, raw, at]) => (window as any).mixMp3Clicks(clips, 3, mp3, raw, at),
          [clips, b64(mp3), raw, at] as const,
        );
        // within 1 ms (44 samples at 44.1 kHz)
        for (const [i, o] of offsets.entries()) expect(Math.abs(o), `${rate} Hz, priming ${raw ? 'left in' : 'cut'}, click ${i}: ${offsets}`).toBeLessThanOrEqual(44);
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('live preview sound: a Tone.js player per clip starts at its place and stops on pause', async () => {
  const page = shared;
  await page.mouse.click(5, 5); // a user gesture lets the audio context run
  const r = await page.evaluate(() => (window as any).liveAudioProbe());
  if (process.env.TRIMLARK_PW_VERBOSE) console.log('LIVE', JSON.stringify(r));
  expect(r.loaded).toBe(true);
  expect(r.states).toEqual(['started', 'stopped']);
  expect(r.rate).toBe(1.5);
  expect(r.volume).toBeCloseTo(-6, 3);
});

const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
const invokeBin = process.env.TRIMLARK_INVOKE ?? join(repoRoot, 'build/src/main/trimlark-invoke');

/**
 * Commands through the host's real dispatcher: one command driver for the whole export, as the
 * window keeps one host (the export's encoder lives from the first frame to the assembly).
 * Answers come back as JSON lines carrying the call's number; a failure rejects with its text.
 */
function hostDriver() {
  const answers = join(mkdtempSync(join(tmpdir(), 'trimlark-driver-')), 'answers');
  writeFileSync(answers, '');
  const child = spawn(invokeBin, ['--lines', answers], { stdio: ['pipe', 'inherit', 'inherit'] });
  const waiting = new Map<number, { resolve(v: unknown): void; reject(e: Error): void }>();
  let next = 0;
  let read = 0;
  let rest = '';
  // The driver writes whole lines to its file; they are read as they come.
  const take = () => {
    const all = readFileSync(answers);
    if (all.length <= read) return;
    const lines = (rest + all.subarray(read).toString()).split('\n');
    read = all.length;
    rest = lines.pop() ?? '';
    for (const line of lines) {
      const answer = JSON.parse(line) as { id?: number; ok?: unknown; err?: string };
      const w = answer.id === undefined ? undefined : waiting.get(answer.id);
      if (!w) continue; // an event
      waiting.delete(answer.id!);
      if ('err' in answer) w.reject(new Error(answer.err));
      else w.resolve(answer.ok);
    }
  };
  const timer = setInterval(take, 10);
  child.on('close', () => {
    clearInterval(timer);
    take();
    waiting.forEach((w) => w.reject(new Error('the command driver ended')));
  });
  return {
    invoke(cmd: string, args: unknown): Promise<unknown> {
      const id = next++;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
      });
    },
    /** ends the driver once its calls are answered */
    close(): Promise<void> {
      if (child.exitCode !== null) return Promise.resolve();
      return new Promise((done) => {
        child.on('close', () => done());
        child.stdin.end();
      });
    },
  };
}

// The page's hostInvoke is bound once; each test that needs the host gives it a driver of its own.
let driver: ReturnType<typeof hostDriver> | undefined;
async function useHost(page: Page) {
  driver = hostDriver();
  if (!(await page.evaluate(() => 'hostInvoke' in window)))
    await page.exposeFunction('hostInvoke', (cmd: string, args: unknown) => driver!.invoke(cmd, args));
  return driver;
}

function ffmpeg(...args: string[]) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
}

/** The colour at one pixel of the exported file at a time, via ffmpeg. */
function pixelAt(file: string, t: number, x: number, y: number): number[] {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-ss', String(t), '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  const at = (y * 320 + x) * 3;
  return [...raw.subarray(at, at + 3)];
}

test('an export through the real host gives an MP4 that ffprobe accepts, with the picture and sound of the timeline', async () => {
  test.skip(!existsSync(invokeBin), `the command driver is not built (${invokeBin})`);
  test.setTimeout(240_000);
  const page = shared;
  filesRoot = mkdtempSync(join(tmpdir(), 'trimlark-e2e-'));
  const project = join(filesRoot, 'My Film');
  mkdirSync(join(project, 'videos'), { recursive: true });
  mkdirSync(join(project, 'extracted_audios'));
  // a video: red for a second, then blue; its sound already extracted; a green picture
  ffmpeg('-f', 'lavfi', '-i', 'color=c=red:s=320x180:r=10:d=1', '-f', 'lavfi', '-i', 'color=c=blue:s=320x180:r=10:d=1',
    '-filter_complex', '[0:v][1:v]concat=n=2:v=1[v]', '-map', '[v]', '-pix_fmt', 'yuv420p', join(project, 'videos', 'clip.mp4'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', join(project, 'extracted_audios', 'clip.mp3'));
  ffmpeg('-f', 'lavfi', '-i', 'color=c=lime:s=100x100', '-frames:v', '1', join(project, 'videos', 'pic.png'));
  const target = join(filesRoot, 'out.mp4');
  const host = await useHost(page);
  const clips = [
    c({ id: 'pic', name: 'pic.png', trackId: 0, start: 0.5, duration: 1 }),
    c({ id: 'v', name: 'clip.mp4', trackId: 1, start: 0, duration: 2, dimensions: { x: 320, y: 180 } }),
    c({ id: 't', name: 'Hi', type: 'text', trackId: 0, start: 1.5, duration: 0.5, font: 'sans-serif' }),
  ];
  const r = await page.evaluate(
    ([clips, project, target, files]) => (window as any).exportThroughHost(clips, 10, 320, 180, project, target, files),
    [clips, project, target, base + 'files/'] as const,
  );
  await host.close();
  expect(r.errors).toEqual([]);
  expect(r.outcome).toBe('done');
  const probe = JSON.parse(
    execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height:format=duration', '-of', 'json', target]).toString(),
  );
  const video = probe.streams.find((s: { codec_type: string }) => s.codec_type === 'video');
  const audio = probe.streams.find((s: { codec_type: string }) => s.codec_type === 'audio');
  expect(video).toMatchObject({ codec_name: 'h264', width: 320, height: 180 });
  expect(audio).toMatchObject({ codec_name: 'aac' });
  expect(Math.abs(Number(probe.format.duration) - 2)).toBeLessThan(0.15);
  const close = (got: number[], want: number[]) => want.forEach((v, i) => expect(Math.abs(got[i] - v), `${got} vs ${want}`).toBeLessThan(40));
  close(pixelAt(target, 0.25, 20, 20), [255, 0, 0]);
  close(pixelAt(target, 1.0, 160, 90), [0, 255, 0]);
  close(pixelAt(target, 1.25, 20, 20), [0, 0, 255]);
  // the video's extracted sound is in the mix (ffmpeg's sine is 1/8 of full scale)
  const pcm = execFileSync('ffmpeg', ['-v', 'error', '-ss', '0.5', '-t', '0.5', '-i', target, '-f', 's16le', '-ac', '1', '-ar', '44100', '-']);
  let peak = 0;
  for (let i = 0; i + 1 < pcm.length; i += 2) peak = Math.max(peak, Math.abs(pcm.readInt16LE(i)) / 32768);
  expect(peak).toBeGreaterThan(0.08);
  expect(peak).toBeLessThan(0.2);
  // the host removed what the page stored
  expect(readdirSync(project).sort()).toEqual(['extracted_audios', 'videos']);
});

test('frame i of an export through the real host shows what the preview shows at i / fps', async () => {
  test.skip(!existsSync(invokeBin), `the command driver is not built (${invokeBin})`);
  test.setTimeout(240_000);
  const page = shared;
  const root = mkdtempSync(join(tmpdir(), 'trimlark-timing-'));
  try {
    const project = join(root, 'Timing');
    mkdirSync(join(project, 'videos'), { recursive: true });
    // 24 frames a second, each showing its own number as ten black and white bands
    ffmpeg('-f', 'lavfi', '-i', "nullsrc=s=80x45:r=24:d=2,geq=lum='if(mod(floor(N/pow(2\\,floor(X*10/W)))\\,2)\\,235\\,16)':cb=128:cr=128,scale=320:180:flags=neighbor",
      '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', join(project, 'videos', 'bars.mp4'));
    // times as drags and trims leave them: no round hundredths
    const v = c({ id: 'v', name: 'bars.mp4', start: 0.37, duration: 1.004, beginmoment: 0.123, dimensions: { x: 320, y: 180 } });
    const fps = 24;
    const target = join(root, 'out.mp4');
    const host = await useHost(page);
    const r = await page.evaluate(([clips, project, target]) => (window as any).exportThroughHost(clips, 24, 320, 180, project, target, ''), [[v], project, target] as const);
    expect(r.errors).toEqual([]);
    // every frame's row at 30 % of the height
    const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', target, '-vf', `format=gray,crop=320:1:0:${Math.floor(180 * 0.3)}`, '-f', 'rawvideo', '-pix_fmt', 'gray', '-']);
    const exported: number[] = [];
    for (let at = 0; at + 320 <= raw.length; at += 320) {
      let n = 0;
      for (let k = 0; k < 10; k++) if (raw[at + Math.floor(((k + 0.5) * 320) / 10)] > 128) n |= 1 << k;
      exported.push(n);
    }
    // the frames where the clip is on screen
    const frames = exported.map((_, i) => i).filter((i) => i / fps >= 0.37 && i / fps < 0.37 + 1.004);
    const preview = await page.evaluate(([clips, times, project]) => (window as any).previewBarsThroughHost(clips, times, 320, 180, project), [[v], frames.map((i) => i / fps), project] as const);
    expect(frames.length).toBeGreaterThan(20);
    expect(frames.map((i) => exported[i])).toEqual(preview);
    await host.close();
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

