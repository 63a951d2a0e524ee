import { test } from '@playwright/test';
import { blockBox, clip, openEditor } from './timeline-fixtures';
test('probe', async ({ page }) => {
  await openEditor(page, { media: { 'clip.mp4': { duration: 8 } }, clips: [clip({ id: 'v', start: 0, duration: 4 })], tracks: [{ id: 0, type: 'video' }] });
  page.on('console', (m) => console.log(m.text().slice(0, 200)));
  await page.evaluate(() => ['dragstart', 'drop', 'dragend', 'dragover'].forEach((t) => document.addEventListener(t, (e: any) => t !== 'dragover' || (window as any).__o ? 0 : ((window as any).__o = 1, console.log('EV over', e.dataTransfer.types.join(','), e.dataTransfer.effectAllowed)), true)));
  await page.evaluate(() => ['dragstart', 'drop', 'dragend'].forEach((t) => document.addEventListener(t, (e: any) => console.log('EV', t, e.target.dataset?.testid, e.dataTransfer.dropEffect), true)));
  await page.getByTestId('tab-Transitions').click({ force: true });
  const e = (await page.locator('[data-transition="dissolve"]').boundingBox())!;
  const v = await blockBox(page, 'v');
  await page.mouse.move(e.x + 20, e.y + 10);
  await page.mouse.down();
  await page.mouse.move(v.x + 20, v.y + 26, { steps: 10 });
  await page.mouse.up();
  await page.waitForTimeout(500);
  console.log(await page.locator('[data-testid=transition-mark]').count());
});
