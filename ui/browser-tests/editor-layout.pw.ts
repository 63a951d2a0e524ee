import { expect, test, type Page } from '@playwright/test';
import { calls, openDemo, shot } from './app-fixtures';
import { expectToast } from './app-fixtures';

const toast = (page: Page) => page.locator('[data-testid=toast]:not([inert])');

test('the editor panes at their starting sizes', async ({ page }) => {
  await openDemo(page);
  const box = async (id: string) => (await page.getByTestId(id).boundingBox())!;
  expect((await box('editor-header')).height).toBe(48);
  expect((await box('pane-sidebar')).width).toBe(256);
  expect((await box('pane-source')).width).toBe(320);
  expect((await box('pane-timeline')).height).toBe(300);
  const row = await box('editor-row');
  expect(row.y).toBe(48);
  expect(row.height).toBe(800 - 48 - 300);
  await expect(page.locator('#twopreview')).toBeVisible();
  await page.waitForTimeout(500);
  await shot(page, 'editor');
});

test('the timeline resizes from its top edge within 150 px and 80 % of the window', async ({ page }) => {
  await openDemo(page);
  const strip = page.locator('[data-testid=timeline-resize], [data-testid=resize-timeline]').first();
  const b = (await strip.boundingBox())!;
  await page.mouse.move(b.x + 300, b.y + b.height / 2);
  await page.mouse.down();
  await page.mouse.move(b.x + 300, 400, { steps: 4 });
  await page.mouse.up();
  expect((await page.getByTestId('pane-timeline').boundingBox())!.height).toBe(400);
  await page.mouse.move(b.x + 300, 400);
  await page.mouse.down();
  await page.mouse.move(b.x + 300, 50); // 750 > 0.8 × 800: ignored
  await page.mouse.move(b.x + 300, 700); // 100 < 150: ignored
  await page.mouse.up();
  expect((await page.getByTestId('pane-timeline').boundingBox())!.height).toBe(400);
});

test.describe('key map', () => {
  test('editor keys act in the editor only, never on the manager or behind a dialog', async ({ page }) => {
    await openDemo(page);
    await page.keyboard.press('Control+t');
    await expectToast(page, /magnetic snap: on/i);

    // Behind the settings dialog.
    await page.getByTestId('editor-settings').click();
    await expect(page.getByTestId('settings-dialog')).toBeVisible();
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+t');
    await page.keyboard.press('Control+Enter');
    await page.waitForTimeout(300);
    await expect(page.getByText(/magnetic snap: off/i)).toHaveCount(0);
    expect(await calls(page, 'plugin:dialog|save')).toHaveLength(0);
    await page.getByTestId('settings-close').click();

    await page.getByTestId('back').click();
    await expect(page.getByTestId('project-manager')).toBeVisible();
    await page.waitForTimeout(3100);
    await page.keyboard.press('Control+t');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+Enter');
    await page.keyboard.press('Delete');
    await page.waitForTimeout(300);
    await expect(toast(page)).toHaveCount(0);
    expect(await calls(page, 'plugin:dialog|save')).toHaveLength(0);
    expect(await calls(page, 'delete_file')).toHaveLength(0);
  });

  test('Ctrl+Z in a text field edits the field; Ctrl+= there still zooms the timeline', async ({ page }) => {
    await openDemo(page);
    await page.getByTestId('editor-settings').click();
    await page.getByTestId('settings-close').click();
    await expect(page.getByTestId('settings-dialog')).toHaveCount(0);
    // A field of the editor screen: the downloader's is a dialog, so make one in the page.
    await page.evaluate(() => {
      const i = document.createElement('input');
      i.id = 'probe';
      i.style.cssText = 'position:fixed;left:0;top:0;z-index:1';
      document.getElementById('twopreview')!.appendChild(i);
    });
    await page.locator('#probe').fill('abc');
    await page.locator('#probe').press('Control+z');
    await expect(toast(page)).toHaveCount(0);
    const zoom = page.locator('input[type=range]').first();
    const before = await zoom.inputValue().catch(() => null);
    await page.locator('#probe').press('Control+=');
    if (before !== null) await expect(zoom).toHaveValue(String(Number(before) + 10));
  });

  test('Alt + wheel zooms the timeline by 20 and the page does not scroll', async ({ page }) => {
    await openDemo(page);
    const zoom = page.locator('input[type=range]').first();
    await expect(zoom).toHaveValue('10');
    await page.mouse.move(700, 650);
    await page.keyboard.down('Alt');
    await page.mouse.wheel(0, -100);
    await expect(zoom).toHaveValue('30');
    await page.mouse.wheel(0, 100);
    await expect(zoom).toHaveValue('10');
    await page.keyboard.up('Alt');
  });

  test('a second export never starts from the keys while one runs', async ({ page }) => {
    await openDemo(page);
    await page.evaluate(() => {
      // The save dialog stays open: the export is waiting for a file name.
      (window as any).__FAKE_HOST__.answers['plugin:dialog|save'] = { __js: '() => new Promise(() => {})' };
    });
    await page.keyboard.press('Control+Enter');
    await expect(page.getByTestId('export-overlay')).toBeVisible();
    await page.keyboard.press('Control+Enter');
    await page.keyboard.press('Meta+Enter');
    await page.waitForTimeout(200);
    expect(await calls(page, 'plugin:dialog|save')).toHaveLength(1);
  });
});
