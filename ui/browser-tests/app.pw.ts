import { expect, test } from '@playwright/test';
import { calls, configured, installWorkspace, settingsText, shot, SETTINGS } from './app-fixtures';

test.describe('start-up', () => {
  test('first start without settings opens the settings dialog on System and reads nothing', async ({ page }) => {
    await installWorkspace(page, {});
    await page.goto('/');
    await expect(page.getByTestId('settings-dialog')).toBeVisible();
    await expect(page.getByTestId('settings-crumb')).toHaveText('trimlark / trimlark');
    await expect(page.getByTestId('tab-project')).toHaveCount(0);
    await expect(page.getByTestId('tab-history')).toHaveCount(0);
    await expect(page.getByText('Set folder...')).toBeVisible();
    await expect(page.getByText('Set workspace...')).toBeVisible();
    await expect(page.getByTestId('workspace-path')).toHaveText('Select a workspace');
    await shot(page, 'first-start');
    expect(await calls(page, 'read_settings_file')).toHaveLength(0);
    expect(await calls(page, 'list_projects')).toHaveLength(0);
    expect(await calls(page, 'check_notifications')).toHaveLength(0);
  });

  test.describe('a settings file that cannot serve opens the dialog and lists nothing', () => {
    for (const [name, files] of [
      ['workspace empty', { [SETTINGS + '/trimlark_settings.json']: settingsText('') }],
      ['malformed JSON', { [SETTINGS + '/trimlark_settings.json']: '{ "workspace": ' }],
      ['missing file', {}],
    ] as const) {
      test(name, async ({ page }) => {
        await installWorkspace(page, { storage: { trimlark_settings_folder: SETTINGS }, files });
        await page.goto('/');
        await expect(page.getByTestId('settings-dialog')).toBeVisible();
        // The start-up check and the dialog's own reading.
        const reads = await calls(page, 'read_settings_file');
        expect(reads.length).toBeGreaterThanOrEqual(1);
        for (const r of reads) expect(r.args).toEqual({ path: SETTINGS + '/trimlark_settings.json' });
        expect(await calls(page, 'list_projects')).toHaveLength(0);
      });
    }
  });

  test('a configured machine lists the workspace without the dialog', async ({ page }) => {
    await installWorkspace(page, configured({ projects: [{ name: 'Alpha' }, { name: 'Beta' }] }));
    await page.goto('/');
    await expect(page.getByTestId('project-card')).toHaveCount(2);
    await expect(page.getByTestId('settings-dialog')).toHaveCount(0);
    expect((await calls(page, 'list_projects'))[0].args).toEqual({ rootPath: '/home/u/project_trimlark' });
    expect((await calls(page, 'list_fonts'))[0].args).toEqual({ fontsPath: SETTINGS + '/fonts' });
  });
});

test.describe('toasts', () => {
  test('a second message 2 s after the first disappears 1 s after it appeared', async ({ page }) => {
    await page.clock.install();
    await installWorkspace(page, configured({ projects: [{ name: 'Alpha' }] }));
    await page.goto('/');
    await expect(page.getByTestId('project-card')).toHaveCount(1);
    // Ctrl+T is an editor key: open the editor first.
    await page.getByTestId('project-card').click();
    await expect(page.getByTestId('editor-header')).toBeVisible();
    await page.keyboard.press('Control+t');
    await expect(page.locator('[data-testid=toast]:not([inert])')).toHaveText(/magnetic snap: on/i);
    await page.clock.runFor(2000);
    await page.keyboard.press('Control+t');
    await expect(page.locator('[data-testid=toast]:not([inert])')).toHaveText(/magnetic snap: off/i);
    await page.clock.runFor(1100);
    await expect(page.locator('[data-testid=toast]:not([inert])')).toHaveCount(0);
  });
});
