import { expect, test } from '@playwright/test';
import type { CommandName } from '../src/host/commands';
import type { ServiceName } from './fake-host';
import { js } from './app-fixtures';
import { blockBox, clip, openEditor, PNG_A, PNG_B, PROJECT_PATH } from './timeline-fixtures';

test.describe('monitors', () => {
  test('source monitor: measures, draws a frame, plays sound from the media server, scrubs and marks', async ({ page }) => {
    await openEditor(page, { media: { 'clip.mp4': { duration: 4, dims: { x: 1920, y: 1080 } } } });
    await page.locator('[data-asset="clip.mp4"]').click({ force: true });
    await expect(page.locator('[data-asset="clip.mp4"]')).toHaveAttribute('data-selected', 'true');
    const audio = page.getByTestId('source-audio');
    // The bridge's key goes with every address of the media server.
    await expect(audio).toHaveAttribute('src', 'http://127.0.0.1:1234/' + encodeURIComponent(PROJECT_PATH + '/extracted_audios/clip.mp3') + '?key=fake-media-key');
    const log = async (cmd: CommandName | ServiceName) => page.evaluate((c) => (window as any).__FAKE_HOST__.log.filter((e: any) => e.cmd === c), cmd);
    await expect.poll(async () => (await log('get_duration')).some((c: any) => c.args.path === PROJECT_PATH + '/videos/clip.mp4')).toBe(true);
    await expect.poll(async () => (await log('get_video_frame')).length).toBeGreaterThan(0);

    // Half way along the scrub bar of a 4 s asset is 2 s.
    const bar = (await page.getByTestId('source-scrub').boundingBox())!;
    await page.waitForTimeout(100);
    await page.mouse.click(bar.x + bar.width / 2, bar.y + 6);
    await expect(page.getByTestId('source-time')).toHaveText('2.000s');
    await expect.poll(async () => (await log('get_video_frame')).some((c: any) => c.args.timeMs === 2000)).toBe(true);

    // I and O mark only while the pointer is over the pane.
    const pane = (await page.getByTestId('source-monitor').boundingBox())!;
    await page.mouse.move(pane.x + 40, pane.y + 20);
    await page.keyboard.press('i');
    await expect(page.getByTestId('source-in')).toHaveText('IN: 2.00s');
    await page.mouse.click(bar.x + bar.width * 0.75, bar.y + 6);
    await page.mouse.move(pane.x + 40, pane.y + 20);
    await page.keyboard.press('o');
    await expect(page.getByTestId('source-out')).toHaveText('OUT: 3.00s');
    await expect(page.getByTestId('source-band')).toBeVisible();
    await page.mouse.move(700, 300);
    await page.keyboard.press('i');
    await expect(page.getByTestId('source-in')).toHaveText('IN: 2.00s');
    await page.screenshot({ path: '/tmp/ui-panels/shots/monitors-source.png' });
  });

  test('source monitor: a late answer for an earlier time does not draw over the newer picture', async ({ page }) => {
    // The frame at 1 s comes back after the one at 3 s.
    await openEditor(page, {
      media: { 'clip.mp4': { duration: 4, dims: { x: 1920, y: 1080 } } },
      extra: {
        get_video_frame: js(`(args) => new Promise((r) => setTimeout(() => r(args.timeMs < 2000 ? ${JSON.stringify(PNG_A)} : ${JSON.stringify(PNG_B)}),
          args.timeMs > 500 && args.timeMs < 2000 ? 900 : 50))`),
      },
    });
    await page.locator('[data-asset="clip.mp4"]').click({ force: true });
    const bar = (await page.getByTestId('source-scrub').boundingBox())!;
    await expect(page.getByTestId('source-time')).toHaveText('0.000s');
    await page.waitForTimeout(300);
    await page.mouse.click(bar.x + bar.width / 4, bar.y + 6);
    await page.waitForTimeout(100);
    await page.mouse.click(bar.x + (bar.width * 3) / 4, bar.y + 6);
    await expect(page.getByTestId('source-time')).toHaveText('3.000s');
    const pixel = (url: string | null) =>
      page.evaluate(async (u) => {
        const g = document.createElement('canvas').getContext('2d')!;
        if (u) {
          const img = new Image();
          img.src = u;
          await img.decode();
          g.canvas.width = img.width;
          g.canvas.height = img.height;
          g.drawImage(img, 0, 0);
        }
        const c = u ? g.canvas : (document.querySelector('[data-testid=source-canvas]') as HTMLCanvasElement);
        return [...c.getContext('2d')!.getImageData(Math.floor(c.width / 2), Math.floor(c.height / 2), 1, 1).data];
      }, url);
    const newer = await pixel(PNG_B);
    expect(newer).not.toEqual(await pixel(PNG_A));
    await expect.poll(() => pixel(null)).toEqual(newer);
    await page.waitForTimeout(1200); // the frame at 1 s has come in by now
    expect(await pixel(null)).toEqual(newer);
  });

  test('program monitor: project aspect, transport, picking in the picture', async ({ page }) => {
    await openEditor(page, {
      config: { name: 'Demo', width: 1080, height: 1920, fps: 30, backgroundColor: '#000000', sampleRate: 48000 },
      clips: [clip({ id: 'a', start: 0, duration: 4 }), clip({ id: 'b', start: 6, duration: 2 })],
      tracks: [{ id: 0, type: 'video' }],
    });
    const box = (await page.getByTestId('program-box').boundingBox())!;
    expect(box.height).toBeGreaterThan(box.width);
    // Skip forward goes to the next clip edge.
    await page.getByTestId('transport-forward').click({ force: true });
    await expect(page.getByTestId('timecode')).toHaveText('00:04.00');
    await page.getByTestId('transport-back').click({ force: true });
    await expect(page.getByTestId('timecode')).toHaveText('00:00.00');
    // A right click on the picture where clip a is drawn opens Clip Actions and outlines it.
    await expect.poll(async () => (await blockBox(page, 'a')).width).toBeGreaterThan(0);
    await page.waitForTimeout(500);
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button: 'right' });
    await expect(page.getByTestId('clip-actions')).toBeVisible();
    await expect(page.getByTestId('clip-actions')).toContainText('Clip Actions');
    const o = (await page.getByTestId('program-outline').boundingBox())!;
    // A 16:9 picture in a 9:16 frame is drawn at its own size (1920 wide) centred on the frame.
    expect(o.x + o.width / 2).toBeCloseTo(box.x + box.width / 2, 0);
    await page.screenshot({ path: '/tmp/ui-panels/shots/monitors-program.png' });
    await page.getByText('Set Position (Transform)').click({ force: true });
    await expect(page.getByTestId('clip-actions')).toHaveCount(0);
  });
});
