import { expect, test } from '@playwright/test';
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
});
