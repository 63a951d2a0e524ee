import { test } from '@playwright/test';
import { clip, openEditor } from './timeline-fixtures';
test('probe', async ({ page }) => {
  await openEditor(page, { clips: [clip({ id: 'v', start: 1, duration: 6 })], tracks: [{ id: 0, type: 'video' }] });
  const ruler = (await page.getByTestId('ruler').boundingBox())!;
  await page.mouse.click(ruler.x + 120.5, ruler.y + 10);
  await page.waitForTimeout(1000);
  console.log(await page.getByTestId('playhead').evaluate((e) => e.outerHTML.slice(0, 400)));
  console.log(JSON.stringify(await page.getByTestId('playhead').boundingBox()));
});
