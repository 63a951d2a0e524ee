import { expect, test, type Page } from '@playwright/test';
import { calls, js } from './app-fixtures';
import { emitHostEvent } from './fake-host';
import { blockBox, clip, openEditor, PROJECT_PATH, savedClips } from './timeline-fixtures';

const media = {
  'clip.mp4': { duration: 8, dims: { x: 1920, y: 1080 } },
  'photo.png': { dims: { x: 800, y: 600 } },
};

async function drag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }, steps = 10) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

async function center(page: Page, selector: string) {
  await expect(page.locator(selector).first()).toBeVisible();
  await page.locator(selector).first().evaluate((e) => e.scrollIntoView({ block: 'center' }));
  const b = (await page.locator(selector).first().boundingBox())!;
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

test.describe('drag and drop', () => {
  test('a media card dropped on a scrolled lane lands at the time under the pointer, once', async ({ page }) => {
    await openEditor(page, { media, clips: [clip({ id: 'a', start: 0, duration: 3 })], tracks: [{ id: 0, type: 'video' }] });
    await page.getByTestId('timeline-area').evaluate((e) => (e.scrollLeft = 500));
    const lane = (await page.getByTestId('lane').first().boundingBox())!;
    const card = await center(page, '[data-asset="clip.mp4"]');
    // lane.x already includes the scroll: 700 px right of it is 70 s.
    await drag(page, card, { x: lane.x + 700, y: lane.y + 32 });
    await expect.poll(async () => (await savedClips(page)).length).toBe(2);
    const added = (await savedClips(page)).find((c) => c.id !== 'a');
    expect(added.start).toBeCloseTo(70, 0);
    expect(added.trackId).toBe(0);
    expect(added.name).toBe('clip.mp4');
    await page.waitForTimeout(800);
    // One gesture, one clip (no second drop from the pointer drag on the next click).
    await page.mouse.click(lane.x + 900, lane.y + 32);
    await page.waitForTimeout(800);
    expect((await savedClips(page)).length).toBe(2);
  });

  test('a press moved 3 px is a click: no label, no clip; 40 px shows the label', async ({ page }) => {
    await openEditor(page, { media, clips: [clip({ id: 'a', start: 0, duration: 3 })], tracks: [{ id: 0, type: 'video' }] });
    const b = await blockBox(page, 'a');
    await page.mouse.move(b.x + 15, b.y + 20);
    await page.mouse.down();
    await page.mouse.move(b.x + 18, b.y + 20);
    await expect(page.locator('[data-drag-label]')).toHaveCount(0);
    await page.mouse.up();
    await page.mouse.move(b.x + 15, b.y + 20);
    await page.mouse.down();
    await page.mouse.move(b.x + 55, b.y + 20, { steps: 4 });
    await expect(page.locator('[data-drag-label]')).toHaveText('CLIP.MP4');
    await page.screenshot({ path: '/tmp/ui-panels/shots/dnd-label.png' });
    await page.mouse.up();
    await expect(page.locator('[data-drag-label]')).toHaveCount(0);
  });

  test('effects and transitions dropped on blocks: refused on the wrong kind, marked otherwise', async ({ page }) => {
    await openEditor(page, {
      media,
      clips: [clip({ id: 'v', start: 0, duration: 4 }), clip({ id: 'p', name: 'photo.png', start: 6, duration: 4, dimensions: { x: 800, y: 600 } })],
      tracks: [{ id: 0, type: 'video' }],
    });
    // Select the video clip so both effect lists show.
    const v = await blockBox(page, 'v');
    await page.mouse.click(v.x + 20, v.y + 30);
    await page.getByTestId('tab-Effects').click({ force: true });
    const pitch = await center(page, '[data-effect="pitch"]');
    const p = await blockBox(page, 'p');
    await drag(page, pitch, { x: p.x + 20, y: p.y + 26 });
    // The pointer drag refuses it through the engine, the browser drag with its own text.
    await expect(page.getByTestId('toast').filter({ hasText: /effect not avail(a|i)ble for th/i })).toBeVisible();
    const blur = await center(page, '[data-effect="blur"]');
    await drag(page, blur, { x: v.x + 20, y: v.y + 26 });
    await expect(page.locator('[data-clip-id="v"] [data-testid=effect-strip]')).toBeVisible();
    await expect(page.locator('[data-clip-id="p"] [data-testid=effect-strip]')).toHaveCount(0);

    await page.getByTestId('tab-Transitions').click({ force: true });
    const dissolve = await center(page, '[data-transition="dissolve"]');
    await drag(page, dissolve, { x: v.x + 20, y: v.y + 26 });
    const mark = page.locator('[data-clip-id="v"] [data-testid=transition-mark]');
    await expect(mark).toBeVisible();
    expect((await mark.boundingBox())!.width).toBeCloseTo(3, 0);
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'v')?.transitions?.[0]?.name).toBe('dissolve');
    const saved = (await savedClips(page)).find((c) => c.id === 'v');
    expect(saved.effects.map((e: any) => e.name)).toEqual(['blur']);
    expect(saved.transitions[0].duration).toBe(0.5);
    await page.screenshot({ path: '/tmp/ui-panels/shots/dnd-effects.png' });
  });

  test('window file drop: stops at an unaccepted file, puts media below the rows on new tracks', async ({ page }) => {
    await openEditor(page, {
      media: { ...media, 'a.mp4': { duration: 5, dims: { x: 1280, y: 720 } }, 'c.mp4': { duration: 5, dims: { x: 1280, y: 720 } } },
      clips: [clip({ id: 'x', start: 0, duration: 3 })],
      tracks: [{ id: 0, type: 'video' }],
      // the library's measuring takes its time, as the sound extraction does in the host
      extra: { extract_audio: js(`(args) => new Promise((r) => setTimeout(() => r(args.projectPath + '/extracted_audios/x.mp3'), 3000))`) },
    });
    const area = (await page.getByTestId('timeline-area').boundingBox())!;
    const dpr = await page.evaluate(() => window.devicePixelRatio);
    const at = { x: (area.x + 208 + 40) * dpr, y: (area.y + area.height - 30) * dpr };
    await emitHostEvent(page, 'drag-drop', { type: 'drop', paths: ['/home/u/in/a.mp4', '/home/u/in/b.txt', '/home/u/in/c.mp4'], position: at });
    await expect(page.getByTestId('toast').filter({ hasText: /invalid file type: only video, audio, and images are allowed/i })).toBeVisible();
    const imports = await calls(page, 'import_asset');
    expect(imports.map((c: any) => c.args.filePath)).toEqual(['/home/u/in/a.mp4']);
    expect(imports[0].args.projectPath).toBe(PROJECT_PATH);
    await expect.poll(async () => (await savedClips(page)).map((c) => c.name).sort()).toEqual(['a.mp4', 'clip.mp4']);
    const a = (await savedClips(page)).find((c) => c.name === 'a.mp4');
    expect(a.trackId).toBe(1);
    expect(a.start).toBeCloseTo(4, 1);
    // its picture size as read for the drop (the program monitor picks and outlines by it)
    expect(a.dimensions).toEqual({ x: 1280, y: 720 });

    // Dropped outside the timeline: imported, the library reloaded, no clip.
    const prog = (await page.getByTestId('program-monitor').boundingBox())!;
    await emitHostEvent(page, 'drag-drop', { type: 'drop', paths: ['/home/u/in/c.mp4'], position: { x: (prog.x + 40) * dpr, y: (prog.y + 40) * dpr } });
    await expect(page.getByTestId('toast').filter({ hasText: /assets imported/i })).toBeVisible();
    expect((await calls(page, 'import_asset')).length).toBe(2);
    await page.waitForTimeout(700);
    expect((await savedClips(page)).length).toBe(2);
  });

  test('a file dropped on a compatible row joins that track', async ({ page }) => {
    await openEditor(page, {
      media: { ...media, 'a.mp4': { duration: 25, dims: { x: 1280, y: 720 } } },
      clips: [clip({ id: 'x', start: 0, duration: 3 })],
      tracks: [{ id: 0, type: 'video' }],
    });
    const lane = (await page.getByTestId('lane').first().boundingBox())!;
    const dpr = await page.evaluate(() => window.devicePixelRatio);
    await emitHostEvent(page, 'drag-drop', { type: 'drop', paths: ['/home/u/in/a.mp4'], position: { x: (lane.x + 100) * dpr, y: (lane.y + 30) * dpr } });
    await expect.poll(async () => (await savedClips(page)).length).toBe(2);
    const a = (await savedClips(page)).find((c) => c.name === 'a.mp4');
    expect(a).toMatchObject({ trackId: 0, duration: 10, originalduration: 10, maxduration: 25, beginmoment: 0, dimensions: { x: 1280, y: 720 } });
    expect(a.start).toBeCloseTo(10, 1);
    await expect(page.getByTestId('track-row')).toHaveCount(1);
  });

  test('a window drop shows what it brings before the host has answered anything', async ({ page }) => {
    // The host holds every answer about the dropped files until the test lets it go.
    const held = (value: string) =>
      js(`(args) => (window.__gate ??= new Promise((r) => (window.__openGate = r))).then(() => ${value})`);
    await openEditor(page, {
      media: { ...media, 'a.mp4': { duration: 5, dims: { x: 1280, y: 720 } } },
      clips: [clip({ id: 'x', start: 0, duration: 3 })],
      tracks: [{ id: 0, type: 'video' }],
      extra: {
        import_asset: held(`args.projectPath + '/videos/' + args.filePath.split('/').pop()`),
        get_duration: js(`(args) => (args.path.startsWith('/home/u/in/') ? (window.__gate ??= new Promise((r) => (window.__openGate = r))) : Promise.resolve()).then(() => ({ duration: 5 }))`),
        get_asset_dimensions: held(`({ x: 1280, y: 720 })`),
      },
    });
    const area = (await page.getByTestId('timeline-area').boundingBox())!;
    const lane = (await page.getByTestId('lane').first().boundingBox())!;
    const dpr = await page.evaluate(() => window.devicePixelRatio);
    const below = { x: (area.x + 208 + 40) * dpr, y: (area.y + area.height - 30) * dpr };
    await emitHostEvent(page, 'drag-drop', { type: 'drop', paths: ['/home/u/in/a.mp4'], position: below });
    const ghosts = page.getByTestId('pending-drop');
    await expect(ghosts).toHaveCount(1);
    await expect(ghosts.first()).toHaveAttribute('data-name', 'a.mp4');
    // At the drop's time (4 s at 10 px a second), on the new row below the last one.
    const g = (await ghosts.first().boundingBox())!;
    expect(g.x - lane.x).toBeCloseTo(40, 0);
    expect(g.y).toBeGreaterThan(lane.y + lane.height);

    // The same file dropped again while the first is on its way: a second placeholder, and the
    // file is copied once.
    await emitHostEvent(page, 'drag-drop', { type: 'drop', paths: ['/home/u/in/a.mp4'], position: below });
    await expect(ghosts).toHaveCount(2);
    await page.screenshot({ path: '/tmp/ui-panels/shots/dnd-pending.png' });
    expect(await calls(page, 'import_asset')).toHaveLength(1);
    await expect(page.locator('[data-clip-id]')).toHaveCount(1);

    await page.evaluate(() => {
      const w = window as any;
      w.__gate ??= new Promise((r) => (w.__openGate = r));
      w.__openGate();
    });
    // Each placeholder gives way to its clip: two clips, as two were shown coming.
    await expect(ghosts).toHaveCount(0);
    await expect.poll(async () => (await savedClips(page)).filter((c) => c.name === 'a.mp4').length).toBe(2);
    await expect(page.locator('[data-clip-id]')).toHaveCount(3);
    expect(await calls(page, 'import_asset')).toHaveLength(1);
  });

  test('a file dropped outside the timeline shows in the library while it is copied', async ({ page }) => {
    await openEditor(page, {
      media,
      extra: { import_asset: js(`(args) => (window.__gate ??= new Promise((r) => (window.__openGate = r))).then(() => args.projectPath + '/videos/n.mp4')`) },
    });
    const prog = (await page.getByTestId('program-monitor').boundingBox())!;
    const dpr = await page.evaluate(() => window.devicePixelRatio);
    await emitHostEvent(page, 'drag-drop', { type: 'drop', paths: ['/home/u/in/n.mp4'], position: { x: (prog.x + 40) * dpr, y: (prog.y + 40) * dpr } });
    await expect(page.locator('[data-testid=asset-coming][data-asset="n.mp4"]')).toBeVisible();
    await expect(page.getByTestId('pending-drop')).toHaveCount(0);
    await page.evaluate(() => {
      const w = window as any;
      w.__gate ??= new Promise((r) => (w.__openGate = r));
      w.__openGate();
    });
    await expect(page.getByTestId('toast').filter({ hasText: /assets imported/i })).toBeVisible();
    await expect(page.getByTestId('asset-coming')).toHaveCount(0);
  });

  test('the source monitor drags its marked range; an empty range gets the default length', async ({ page }) => {
    await openEditor(page, { media, clips: [clip({ id: 'x', start: 0, duration: 3 })], tracks: [{ id: 0, type: 'video' }] });
    await page.locator('[data-asset="clip.mp4"]').click({ force: true });
    await expect(page.getByTestId('source-canvas')).toBeVisible();
    const src = await center(page, '[data-testid=source-drag]');
    const lane = (await page.getByTestId('lane').first().boundingBox())!;
    await drag(page, src, { x: lane.x + 100, y: lane.y + 32 });
    await expect.poll(async () => (await savedClips(page)).length).toBe(2);
    const c = (await savedClips(page)).find((k) => k.id !== 'x');
    expect(c.start).toBeCloseTo(10, 0);
    // In and out both 0: no zero-length clip, the asset's default length instead.
    expect(c.duration).toBeGreaterThan(0);
    expect(c.duration).toBe(8);
  });
});
