import { expect, test, type Page } from '@playwright/test';
import { calls, shot, SETTINGS, WORKSPACE } from './app-fixtures';
import { expectToast } from './app-fixtures';
import { openDemo } from './app-fixtures';

const toast = (page: Page) => page.locator('[data-testid=toast]:not([inert])');

async function openDownloader(page: Page) {
  await openDemo(page);
  await page.getByTestId('open-downloader').click();
  await expect(page.getByTestId('downloader')).toBeVisible();
}

/** The download answers when the test says so. */
async function holdDownload(page: Page, outcome: 'ok' | 'fail') {
  await page.evaluate((o) => {
    const fh = (window as any).__FAKE_HOST__;
    fh.answers.download_youtube_video = {
      __js: `() => new Promise((res, rej) => { window.__release = () => ${o === 'ok' ? "res('Download completed')" : "rej('ERROR: [youtube] abc: Sign in to confirm you are not a bot')"}; })`,
    };
  }, outcome);
}

test('an empty address does nothing', async ({ page }) => {
  await openDownloader(page);
  await expect(page.getByText('YT DOWNLOAD')).toBeVisible();
  await expect(page.getByPlaceholder('Video URL...')).toBeVisible();
  await page.getByTestId('dl-fetch').click();
  await page.waitForTimeout(300);
  expect(await calls(page, 'download_youtube_video')).toHaveLength(0);
  await expect(toast(page)).toHaveCount(0);
});

test('busy, closed and reopened while busy, then done', async ({ page }) => {
  await openDownloader(page);
  await holdDownload(page, 'ok');
  await page.getByTestId('dl-url').fill('https://video.example/watch?v=abc');
  await page.getByTestId('dl-fetch').click();
  await expect(page.getByTestId('dl-fetch')).toHaveText('DOWNLOADING...');
  await expect(page.getByTestId('dl-fetch')).toBeDisabled();
  await expectToast(page, /downloading\.\.\./i);
  await shot(page, 'downloader-busy');
  expect((await calls(page, 'download_youtube_video'))[0].args).toEqual({
    projectPath: WORKSPACE + '/Demo',
    settingsFolder: SETTINGS,
    url: 'https://video.example/watch?v=abc',
  });
  await page.getByTestId('dl-close').click();
  await expect(page.getByTestId('downloader')).toHaveCount(0);
  await page.getByTestId('open-downloader').click();
  await expect(page.getByTestId('dl-fetch')).toHaveText('DOWNLOADING...');
  await expect(page.getByTestId('dl-url')).toHaveValue('https://video.example/watch?v=abc');

  const assetsBefore = (await calls(page, 'list_assets')).length;
  await page.evaluate(() => (window as any).__release());
  await expectToast(page, /download complete!/i);
  await expect(page.getByTestId('downloader')).toHaveCount(0);
  await expect.poll(async () => (await calls(page, 'list_assets')).length).toBe(assetsBefore + 1);
  await page.getByTestId('open-downloader').click();
  await expect(page.getByTestId('dl-url')).toHaveValue('');
  await expect(page.getByTestId('dl-fetch')).toHaveText('FETCH MEDIA');
  await expect(page.getByTestId('dl-fetch')).toBeEnabled();
});

test('a failure shows the host text, then the fixed toast, and keeps the address', async ({ page }) => {
  await openDownloader(page);
  await holdDownload(page, 'fail');
  await page.getByTestId('dl-url').fill('https://video.example/watch?v=abc');
  await page.getByTestId('dl-url').press('Enter');
  await expect(page.getByTestId('dl-fetch')).toHaveText('DOWNLOADING...');
  await page.evaluate(() => (window as any).__release());
  await expectToast(page, /yt-dlp error: check your js runtime/i);
  const msgs = (await calls(page, 'alert')).map((c) => c.args.message);
  expect(msgs).toEqual(['ERROR: [youtube] abc: Sign in to confirm you are not a bot']);
  await expect(page.getByTestId('downloader')).toBeVisible();
  await expect(page.getByTestId('dl-url')).toHaveValue('https://video.example/watch?v=abc');
  await expect(page.getByTestId('dl-fetch')).toHaveText('FETCH MEDIA');
  await shot(page, 'downloader-failed');
});
