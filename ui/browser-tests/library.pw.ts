import { expect, test } from '@playwright/test';
import type { CommandName } from '../src/host/commands';
import type { ServiceName } from './fake-host';
import { expectToast } from './app-fixtures';
import { clip, openEditor } from './timeline-fixtures';

const media = {
  'clip.mp4': { duration: 8, dims: { x: 1920, y: 1080 } },
  'song.mp3': { duration: 75.5 },
  'photo.png': { dims: { x: 800, y: 600 } },
  'audio_interview.mp4': { duration: 12, dims: { x: 1280, y: 720 } },
};

test.describe('library sidebar', () => {
  test('media cards, search and the screenshot of every tab', async ({ page }) => {
    await openEditor(page, {
      media,
      clips: [
        clip({ id: 'v', name: 'clip.mp4', start: 1, duration: 6 }),
        clip({ id: 's', name: 'song.mp3', start: 0, duration: 9, trackId: 1, color: 'bg-emerald-600', dimensions: null }),
        clip({ id: 'p', name: 'photo.png', start: 8, duration: 4, trackId: 0, color: 'bg-amber-600' }),
      ],
      tracks: [
        { id: 0, type: 'video' },
        { id: 1, type: 'audio' },
      ],
    });
    await expect(page.getByTestId('asset-card')).toHaveCount(4);
    await expect(page.locator('[data-asset="song.mp3"] [data-testid=asset-duration]')).toHaveText('01:15.50');
    await expect(page.locator('[data-asset="song.mp3"] [data-testid=audio-icon]')).toBeVisible();
    await expect(page.locator('[data-asset="clip.mp4"] [data-testid=asset-thumb]')).toBeVisible();
    await page.screenshot({ path: '/tmp/ui-panels/shots/editor-media.png' });

    await page.getByTestId('asset-search').fill('AUDIO');
    await expect(page.getByTestId('asset-card')).toHaveCount(2);
    await page.getByTestId('asset-search').fill('zzz');
    await expect(page.getByText('No assets found_')).toBeVisible();
    await page.getByLabel('Clear search').click({ force: true });
    await expect(page.getByTestId('asset-card')).toHaveCount(4);

    await page.locator('[data-clip-id="v"]').click({ force: true });
    await page.getByTestId('tab-Effects').click({ force: true });
    await expect(page.getByText('Video Effects')).toBeVisible();
    await expect(page.getByText('Audio Effects')).toBeVisible();
    await page.screenshot({ path: '/tmp/ui-panels/shots/editor-effects.png' });
    await page.getByTestId('tab-Transitions').click({ force: true });
    await expect(page.getByTestId('transition-card')).toHaveCount(5);
    await page.screenshot({ path: '/tmp/ui-panels/shots/editor-transitions.png' });
    await page.getByTestId('tab-Text').click({ force: true });
    await page.screenshot({ path: '/tmp/ui-panels/shots/editor-text.png' });
  });

  test('import by the dialog, rename in place (refused for a taken name), Ctrl-click deselects', async ({ page }) => {
    await openEditor(page, {
      media: { 'clip.mp4': { duration: 8, dims: { x: 1920, y: 1080 } }, 'song.mp3': { duration: 20 } },
      workspace: { dialogs: { open: [['/home/u/in/new.mp4', '/home/u/in/notes.txt']] } },
      extra: { rename_file: null },
    });
    const log = async (cmd: CommandName | ServiceName) => page.evaluate((c) => (window as any).__FAKE_HOST__.log.filter((e: any) => e.cmd === c), cmd);
    await page.getByTestId('import-media').click({ force: true });
    await expect.poll(async () => (await log('plugin:dialog|open')).length).toBe(1);
    await expect.poll(async () => (await log('import_asset')).map((c: any) => c.args.filePath)).toEqual(['/home/u/in/new.mp4']);

    // Rename clip.mp4 to b.mp4 with Enter.
    const name = page.locator('[data-asset="clip.mp4"] [data-testid=asset-name]');
    await page.locator('[data-asset="clip.mp4"]').hover({ force: true });
    await name.click({ force: true });
    await name.evaluate((e) => {
      e.textContent = 'b.mp4';
      e.dispatchEvent(new InputEvent('input', { bubbles: true }));
    });
    await name.press('Enter');
    await expect.poll(async () => (await log('rename_file')).length).toBe(1);
    const r = (await log('rename_file'))[0].args;
    expect(r.oldPath).toMatch(/\/videos\/clip\.mp4$/);
    expect(r.newPath).toMatch(/\/videos\/b\.mp4$/);

    // A taken name is refused without a call.
    const song = page.locator('[data-asset="song.mp3"] [data-testid=asset-name]');
    await song.click({ force: true });
    await song.evaluate((e) => {
      e.textContent = 'b.mp4';
      e.dispatchEvent(new InputEvent('input', { bubbles: true }));
    });
    await song.press('Enter');
    await page.waitForTimeout(400);
    expect((await log('rename_file')).length).toBe(1);
    await expect(song).toHaveText('song.mp3');

    // A name that leaves the media folder is refused with a toast; the card keeps the real name.
    await song.click({ force: true });
    await song.evaluate((e) => {
      e.textContent = '../evil.wav';
      e.dispatchEvent(new InputEvent('input', { bubbles: true }));
    });
    await song.press('Enter');
    await expectToast(page, /invalid file name: \.\.\/evil\.wav/i);
    await expect(song).toHaveText('song.mp3');
    expect((await log('rename_file')).length).toBe(1);

    // Ctrl-click on a selected card deselects it and still shows it in the source monitor.
    const card = page.locator('[data-asset="song.mp3"]');
    await card.click({ force: true, position: { x: 20, y: 20 } });
    await expect(card).toHaveAttribute('data-selected', 'true');
    await card.click({ force: true, position: { x: 20, y: 20 }, modifiers: ['Control'] });
    await expect(card).toHaveAttribute('data-selected', 'false');
    await expect(page.getByTestId('source-audio')).toHaveAttribute('src', /videos%2Fsong\.mp3\?key=fake-media-key$/);
  });

  test('cloud fonts: fetched on the Text tab, downloaded into the fonts folder', async ({ page }) => {
    await openEditor(page, {
      extra: {
        fetch_cloud_fonts: { fonts: [{ id: '1', file: 'Lobster_Two.ttf' }, { id: '2', file: 'Roboto.ttf' }, { id: '3', file: '../evil.ttf' }] },
        download_font_file: null,
      },
      fonts: ['/home/u/trimlark_settings/fonts/Roboto.ttf'],
    });
    await page.getByTestId('tab-Text').click({ force: true });
    await expect(page.getByTestId('font-card')).toHaveCount(1);
    await expect(page.getByTestId('cloud-font-card')).toHaveCount(2);
    await expect(page.getByTestId('cloud-font-card').first()).toContainText('Lobster Two');
    await page.screenshot({ path: '/tmp/ui-panels/shots/library-fonts.png' });
    await page.getByTestId('font-download').first().click({ force: true });
    await page.getByTestId('font-download').nth(1).click({ force: true });
    const calls = await page.evaluate(() => (window as any).__FAKE_HOST__.log.filter((e: any) => e.cmd === 'download_font_file'));
    expect(calls.map((c: any) => c.args.path)).toEqual(['/home/u/trimlark_settings/fonts/Lobster_Two.ttf']);
  });

  test('with no fonts the Text tab names the settings folder the editor makes', async ({ page }) => {
    await openEditor(page, { extra: { fetch_cloud_fonts: { fonts: [] } }, fonts: [] });
    await page.getByTestId('tab-Text').click({ force: true });
    await expect(page.getByTestId('text-tab')).toContainText('No Fonts');
    const hint = await page.getByTestId('font-hint').textContent();
    expect(hint).toBe(' Download and put in subfolder fonts in trimlark_settings (check  the configurations) ');
  });
});
