import { expect, test } from '@playwright/test';
import { calls, configured, installWorkspace, shot, workspaceState, WORKSPACE, SETTINGS, settingsText } from './app-fixtures';
import { expectToast } from './app-fixtures';

const toast = (page: import('@playwright/test').Page) => page.locator('[data-testid=toast]:not([inert])');

test('create a project exactly as the dialog shows it, then open it', async ({ page }) => {
  await installWorkspace(page, configured({ projects: [{ name: 'Existing', thumbnail: '/home/u/project_trimlark/Existing/thumbnails/a.mp4-2.png' }] }));
  await page.goto('/');
  await expect(page.getByTestId('project-card')).toHaveCount(1);
  await expect(page.getByTestId('workspace-path')).toHaveText(WORKSPACE);
  // The thumbnail is asked for by its asset URL; one that cannot load falls back to the grid icon.
  await expect(page.locator('[data-path$="/Existing"] [data-testid=card-placeholder]')).toBeVisible();

  await page.getByTestId('new-project').click();
  const dlg = page.getByTestId('new-project-dialog');
  await expect(dlg).toBeVisible();
  await expect(page.getByTestId('np-name')).toHaveValue('My Awesome Project');
  await expect(page.getByTestId('np-resolution').locator('option')).toHaveText(['1080p (16:9)', 'TikTok (9:16)', '4K Ultra HD', 'Square (1:1)']);
  await expect(page.getByTestId('np-fps').locator('option')).toHaveText(['24 FPS', '30 FPS', '60 FPS']);
  await page.getByTestId('np-name').fill('Alpha');
  await page.getByTestId('np-resolution').selectOption({ label: 'TikTok (9:16)' });
  await page.getByTestId('np-fps').selectOption({ label: '60 FPS' });
  await shot(page, 'new-project');
  await page.getByTestId('np-create').click();

  await expectToast(page, /project created!/i);
  await expect(dlg).toHaveCount(0);
  await expect(page.getByTestId('card-name')).toHaveText(['EXISTING', 'ALPHA'].map((s) => new RegExp(s, 'i')));
  const [create] = await calls(page, 'create_project_setup');
  expect(create.args).toEqual({
    rootPath: WORKSPACE,
    projectName: 'Alpha',
    config: { name: 'Alpha', width: 1080, height: 1920, fps: 60, backgroundColor: '#000000', sampleRate: 48000 },
  });
  // The manager stays: creating does not open.
  await expect(page.getByTestId('project-manager')).toBeVisible();
  await expect(page.locator('[data-path$="/Alpha"] [data-testid=card-placeholder]')).toBeVisible();
  await shot(page, 'manager');

  await page.locator('[data-path$="/Alpha"]').click();
  await expect(page.getByTestId('project-title')).toHaveText('Alpha');
  await expect(page.getByTestId('back')).toHaveText('BACK');
  expect((await calls(page, 'load_project_config')).at(-1)!.args).toEqual({ path: WORKSPACE + '/Alpha' });
});

test('the untouched dialog creates its first choices, the default name included', async ({ page }) => {
  await installWorkspace(page, configured());
  await page.goto('/');
  await page.getByTestId('new-project').click();
  await page.getByTestId('np-create').click();
  await expectToast(page, /project created!/i);
  const [create] = await calls(page, 'create_project_setup');
  expect(create.args.projectName).toBe('My Awesome Project');
  expect(create.args.config).toMatchObject({ name: 'My Awesome Project', width: 1920, height: 1080, fps: 24 });
});

test.describe('creating is refused', () => {
  test('an emptied name does nothing', async ({ page }) => {
    await installWorkspace(page, configured());
    await page.goto('/');
    await page.getByTestId('new-project').click();
    await page.getByTestId('np-name').fill('');
    await page.getByTestId('np-create').click();
    await expect(page.getByTestId('new-project-dialog')).toBeVisible();
    expect(await calls(page, 'create_project_setup')).toHaveLength(0);
  });

  for (const name of ['a/b', 'a\\b', '..', 'x..y']) {
    test(`a name with a path part: ${name}`, async ({ page }) => {
      await installWorkspace(page, configured());
      await page.goto('/');
      await page.getByTestId('new-project').click();
      await page.getByTestId('np-name').fill(name);
      await page.getByTestId('np-create').click();
      await expectToast(page, /cannot contain/i);
      expect(await calls(page, 'create_project_setup')).toHaveLength(0);
    });
  }

  test('an existing folder shows the error and keeps the dialog', async ({ page }) => {
    await installWorkspace(page, configured({ projects: [{ name: 'Alpha' }] }));
    await page.goto('/');
    await page.getByTestId('new-project').click();
    await page.getByTestId('np-name').fill('Alpha');
    await page.getByTestId('np-create').click();
    await expectToast(page, /error creating project structure/i);
    await expect(page.getByTestId('new-project-dialog')).toBeVisible();
  });

  test('without a workspace nothing is created', async ({ page }) => {
    await installWorkspace(page, {
      storage: { trimlark_settings_folder: SETTINGS },
      files: { [SETTINGS + '/trimlark_settings.json']: settingsText('') },
    });
    await page.goto('/');
    await page.getByTestId('settings-close').click();
    await expect(page.getByTestId('workspace-path')).toHaveText('Select a workspace');
    await page.getByTestId('new-project').click();
    await page.getByTestId('np-create').click();
    await expect(page.getByTestId('new-project-dialog')).toBeVisible();
    expect(await calls(page, 'create_project_setup')).toHaveLength(0);
  });
});

test('delete a project after its question; a failed delete keeps the question', async ({ page }) => {
  await installWorkspace(page, configured({ projects: [{ name: 'Alpha' }, { name: 'Beta' }] }));
  await page.goto('/');
  const alpha = page.locator('[data-path$="/Alpha"]');
  await alpha.hover();
  await alpha.getByTestId('delete-project').click();
  const q = page.getByTestId('delete-dialog');
  await expect(q).toContainText('Are you sure?');
  await expect(q).toContainText('Deleting Alpha is permanent.');
  await shot(page, 'delete-question');
  // The delete button never opens the project.
  await expect(page.getByTestId('project-manager')).toBeVisible();
  expect(await calls(page, 'load_project_config')).toHaveLength(0);

  await q.getByText('Cancel').click();
  await expect(q).toHaveCount(0);
  await alpha.hover();
  await alpha.getByTestId('delete-project').click();
  await page.getByTestId('confirm-delete').click();
  await expectToast(page, /project deleted/i);
  await expect(page.getByTestId('project-card')).toHaveCount(1);
  expect((await calls(page, 'delete_project'))[0].args).toEqual({ path: WORKSPACE + '/Alpha' });

  await page.evaluate(() => ((window as any).__FAKE_HOST__.answers.delete_project = { __reject: 'Permission denied (os error 13)' }));
  const beta = page.locator('[data-path$="/Beta"]');
  await beta.hover();
  await beta.getByTestId('delete-project').click();
  await page.getByTestId('confirm-delete').click();
  await expectToast(page, /error deleting project/i);
  await expect(page.getByTestId('delete-dialog')).toBeVisible();
  expect((await workspaceState(page)).projects.map((p: any) => p.name)).toEqual(['Beta']);
});
