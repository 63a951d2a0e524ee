import { expect, test, type Page } from '@playwright/test';
import { calls, configured, installWorkspace, shot, WORKSPACE } from './app-fixtures';
import { expectToast } from './app-fixtures';
import { emitHostEvent, type Handlers } from './fake-host';

const toast = (page: Page) => page.locator('[data-testid=toast]:not([inert])');

const textClip = (id: string, start: number, duration: number, trackId: number) => ({
  id, name: 'Hello', start, duration, originalduration: duration, beginmoment: 0, color: 'bg-violet-600', trackId, maxduration: 3600,
  dimensions: null, scale: 1, type: 'text', font: 'sans-serif', font_size: 24, font_shine: { size: 0, intensity: 0, color: null }, font_color: '#ffffff',
});

/** A tiny project: 1 s at 10 fps, 160x90, text only (no sound). */
async function openTiny(page: Page, extra: Handlers = {}) {
  await installWorkspace(
    page,
    configured({
      projects: [
        {
          name: 'Tiny',
          config: { name: 'Tiny', width: 160, height: 90, fps: 10, backgroundColor: '#000000', sampleRate: 48000 },
          snapshots: {
            'main1700000000000.project': JSON.stringify({
              projectName: 'Tiny', assets: [], clips: [textClip('t1', 0, 1, 0)], tracks: [{ id: 0, type: 'text' }], lastModified: 1,
            }),
          },
        },
      ],
      dialogs: { save: ['/out/tiny.mp4'] },
      extra: { save_export_frame: null, save_export_audio: null, assemble_exported_video: null, ...extra },
    }),
  );
  await page.goto('/');
  await page.getByTestId('project-card').click();
  await expect(page.getByTestId('editor-header')).toBeVisible();
}

/** Frame saves wait from frame `from` on until the test releases them. */
const holdFramesFrom = (from: number) => ({
  __js: `(args) => args.frameIndex < ${from} ? null : new Promise((res) => { (window.__held ||= []).push(res); })`,
});

test('an export runs to its end: save dialog, frames, assembly, done', async ({ page }) => {
  await openTiny(page);
  await page.getByTitle('Export video').click();
  await expectToast(page, /export finished/i, 60_000);
  await expect(page.getByTestId('export-overlay')).toHaveCount(0);
  const [save] = await calls(page, 'plugin:dialog|save');
  expect(save.args.options).toMatchObject({ title: 'Export Final Video', filters: [{ name: 'Video', extensions: ['mp4'] }] });
  expect(save.args.options.defaultPath).toMatch(/\.mp4$/);
  const frames = await calls(page, 'save_export_frame');
  expect(frames.map((f) => f.args.frameIndex)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  expect(frames[0].args.pngBase64).toMatch(/^data:image\/png;base64,/);
  const [asm] = await calls(page, 'assemble_exported_video');
  expect(asm.args).toMatchObject({ projectPath: WORKSPACE + '/Tiny', targetPath: '/out/tiny.mp4', fps: 10, duration: 1, width: 160, height: 90 });
});

test('the overlay follows export-progress and closes at 100', async ({ page }) => {
  await openTiny(page, {
    assemble_exported_video: { __js: `() => new Promise((res) => { window.__assemble = res; })` },
  });
  await page.keyboard.press('Control+Enter');
  await expect(page.getByTestId('export-overlay')).toBeVisible();
  await expect.poll(async () => (await calls(page, 'assemble_exported_video')).length, { timeout: 60_000 }).toBe(1);
  await emitHostEvent(page, 'export-progress', 42);
  await expect(page.getByTestId('export-label')).toHaveText('Rendering Master: 42%');
  // the bar glides to 42 % of its track, to the nearest pixel
  const share = () =>
    page.getByTestId('export-bar').evaluate((bar) => bar.getBoundingClientRect().width / bar.parentElement!.getBoundingClientRect().width);
  await expect.poll(share).toBeCloseTo(0.42, 2);
  await page.waitForTimeout(600);
  await shot(page, 'export-overlay');
  await emitHostEvent(page, 'export-progress', 100);
  await expect(page.getByTestId('export-overlay')).toHaveCount(0);
  await page.evaluate(() => (window as any).__assemble(null));
  await expectToast(page, /export finished/i);
});

test('Abort Mission stops the loop: no more frames, no assembly', async ({ page }) => {
  await openTiny(page, { save_export_frame: holdFramesFrom(3) });
  await page.getByTestId('export').click();
  await expect(page.getByTestId('export-overlay')).toBeVisible();
  await expect.poll(async () => (await calls(page, 'save_export_frame')).length, { timeout: 60_000 }).toBeGreaterThanOrEqual(4);
  // Frames go ahead of the held answers only as far as the frames in flight allow.
  await page.waitForTimeout(1500);
  const sent = (await calls(page, 'save_export_frame')).length;
  expect(sent).toBeLessThanOrEqual(3 + 16);
  await expect(page.getByTestId('export-label')).toContainText('Rendering Master: ');
  await page.getByText('Abort Mission').click();
  await expect(page.getByTestId('export-overlay')).toHaveCount(0);
  expect(await calls(page, 'cancel_export')).toHaveLength(1);
  await page.evaluate(() => ((window as any).__held || []).forEach((r: (v: null) => void) => r(null)));
  await page.waitForTimeout(1500);
  expect(await calls(page, 'save_export_frame')).toHaveLength(sent);
  expect(await calls(page, 'assemble_exported_video')).toHaveLength(0);
  expect(await calls(page, 'save_export_audio')).toHaveLength(0);
});

test('a failed export says why', async ({ page }) => {
  await openTiny(page, { assemble_exported_video: { __reject: 'Erro no FFmpeg (Video): exit status 1' } });
  await page.getByTestId('export').click();
  await expectToast(page, /erro no ffmpeg \(video\): exit status 1/i, 60_000);
  await expect(page.getByTestId('export-overlay')).toHaveCount(0);
});

test('a cancelled save dialog ends quietly', async ({ page }) => {
  await openTiny(page);
  await page.evaluate(() => ((window as any).__FAKE_HOST__.answers['plugin:dialog|save'] = null));
  await page.getByTestId('export').click();
  await expect(page.getByTestId('export-overlay')).toHaveCount(0);
  await page.waitForTimeout(300);
  expect(await calls(page, 'save_export_frame')).toHaveLength(0);
  await expect(toast(page)).toHaveCount(0);
});
