import { expect, test, type Page } from '@playwright/test';
import { calls, configured, installWorkspace, shot, WORKSPACE } from './app-fixtures';
import { demoSnapshot, openDemo } from './app-fixtures';

test('the header shows the name in capitals and its buttons', async ({ page }) => {
  await openDemo(page);
  await expect(page.getByTestId('project-title')).toHaveText('Demo');
  await expect(page.getByTestId('project-title')).toHaveCSS('text-transform', 'uppercase');
  await expect(page.getByTestId('open-downloader')).toHaveText('Download');
  await expect(page.getByTitle('Post in social media')).toBeVisible();
  await expect(page.getByTitle('Settings')).toBeVisible();
  await expect(page.getByTitle('Export video')).toBeVisible();
  const before = (await calls(page)).length;
  await page.getByTitle('Post in social media').click();
  await page.waitForTimeout(200);
  // It does nothing: no dialog, link or export. (Preview frames and the autosave after opening
  // may still go out meanwhile.)
  const after = (await calls(page)).slice(before).map((c) => c.cmd);
  expect(after.filter((cmd) => cmd.startsWith('plugin:') || /export/.test(cmd))).toEqual([]);
  await expect(page.getByTestId('editor-header')).toBeVisible();
});

test('BACK shows the manager and the project opens again from its card', async ({ page }) => {
  await openDemo(page);
  await page.getByTestId('back').click();
  await expect(page.getByTestId('project-manager')).toBeVisible();
  // Going back does not list the workspace again.
  expect(await calls(page, 'list_projects')).toHaveLength(1);
  await page.getByTestId('project-card').click();
  await expect(page.getByTestId('editor-header')).toBeVisible();
});

test('BACK right after an edit sends that edit before leaving', async ({ page }) => {
  await page.clock.install();
  await installWorkspace(
    page,
    configured({
      projects: [
        {
          name: 'Demo',
          snapshots: {
            'main1700000000000.project': JSON.stringify({ ...JSON.parse(demoSnapshot), clips: [] }),
            'main1700000100000.project': demoSnapshot,
          },
        },
      ],
    }),
  );
  await page.goto('/');
  await page.getByTestId('project-card').click();
  await expect(page.getByTestId('editor-header')).toBeVisible();
  await page.clock.runFor(2000);
  const saved = (await calls(page, 'save_project_data')).length;

  await page.getByTestId('editor-settings').click();
  await page.getByTestId('tab-history').click();
  await page.locator('[data-name="main1700000000000.project"]').click();
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.getByTestId('restore-confirm-yes').click();
  // Less than the half second of quiet: only the exit animations run.
  await page.clock.runFor(300);
  await page.getByTestId('back').click();
  await expect(page.getByTestId('project-manager')).toBeVisible();
  const saves = await calls(page, 'save_project_data');
  expect(saves.length).toBe(saved + 1);
  expect(saves.at(-1)!.args.projectPath).toBe(WORKSPACE + '/Demo');
  expect(JSON.parse(saves.at(-1)!.args.data).clips).toEqual([]);
});
