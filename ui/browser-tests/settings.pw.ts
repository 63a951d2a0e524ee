import { expect, test, type Page } from '@playwright/test';
import { calls, configured, installWorkspace, shot, workspaceState, WORKSPACE, SETTINGS, settingsText } from './app-fixtures';
import { expectToast } from './app-fixtures';

const toast = (page: Page) => page.locator('[data-testid=toast]:not([inert])');

test.describe('folders', () => {
  test('first start: pick the settings folder, then the workspace', async ({ page }) => {
    await installWorkspace(page, { dialogs: { open: ['/data', '/t/ws'] } });
    await page.goto('/');
    await expect(page.getByTestId('settings-dialog')).toBeVisible();

    await page.getByTestId('pick-settings').click();
    await expectToast(page, /settings successfully updated to: \/data\/trimlark_settings/i);
    await expect(page.getByTestId('pick-settings')).toHaveText('/data/trimlark_settings');
    expect(await page.evaluate(() => localStorage.getItem('trimlark_settings_folder'))).toBe('/data/trimlark_settings');
    expect((await calls(page, 'init_settings_structure'))[0].args).toEqual({ path: '/data/trimlark_settings' });

    await page.getByTestId('pick-workspace').click();
    await expectToast(page, /workspace successfully updated to: \/t\/ws\/project_trimlark/i);
    expect((await calls(page, 'init_workspace_structure'))[0].args).toEqual({ path: '/t/ws/project_trimlark' });
    const save = (await calls(page, 'save_settings_file')).at(-1)!;
    expect(save.args).toEqual({
      path: '/data/trimlark_settings/trimlark_settings.json',
      content: '{\n  "workspace": "/t/ws/project_trimlark",\n  "gpu": null,\n  "shortcuts": ""\n}',
    });
    // The first change of each folder has nothing to move.
    expect(await calls(page, 'ask')).toHaveLength(0);
    expect(await calls(page, 'transfer_folder_content')).toHaveLength(0);
    // checkConfig ran: the new workspace is listed.
    expect((await calls(page, 'list_projects')).at(-1)!.args).toEqual({ rootPath: '/t/ws/project_trimlark' });
    await expect(page.getByTestId('workspace-path')).toHaveText('/t/ws/project_trimlark');
    await shot(page, 'settings-system');
  });

  test('a pick that already ends with the folder name is used as it is', async ({ page }) => {
    await installWorkspace(page, configured({ dialogs: { open: ['/t/other/project_trimlark'], ask: [false] } }));
    await page.goto('/');
    await page.getByTestId('manager-settings').click();
    await page.getByTestId('pick-workspace').click();
    await expectToast(page, /workspace successfully updated to: \/t\/other\/project_trimlark$/i);
  });

  test('a pick inside the other kind of folder is refused with the hierarchy message', async ({ page }) => {
    await installWorkspace(page, configured({ dialogs: { open: ['/home/u/trimlark_settings/sub'] } }));
    await page.goto('/');
    await page.getByTestId('manager-settings').click();
    await page.getByTestId('pick-workspace').click();
    await expect
      .poll(async () => (await calls(page, 'alert')).map((c) => c.args.message))
      .toEqual(['Hierarchy Error: You cannot select a location that contains or is within "trimlark_settings".']);
    expect(await calls(page, 'init_workspace_structure')).toHaveLength(0);
    expect(await calls(page, 'save_settings_file')).toHaveLength(0);
  });

  test('a new workspace inside the old one is refused before anything moves', async ({ page }) => {
    await installWorkspace(page, configured({ dialogs: { open: [WORKSPACE + '/nested'], ask: [true] } }));
    await page.goto('/');
    await page.getByTestId('manager-settings').click();
    await page.getByTestId('pick-workspace').click();
    await expect.poll(async () => (await calls(page, 'alert')).length).toBe(1);
    expect((await calls(page, 'alert'))[0].args.message).toMatch(/^Hierarchy Error/);
    expect(await calls(page, 'ask')).toHaveLength(0);
    expect(await calls(page, 'transfer_folder_content')).toHaveLength(0);
    expect(await calls(page, 'init_workspace_structure')).toHaveLength(0);
  });

  test('a second change asks; no moves nothing, yes moves, a failed move changes nothing', async ({ page }) => {
    await installWorkspace(page, configured({ dialogs: { open: ['/n1', '/n2'], ask: [false, true] } }));
    await page.goto('/');
    await page.getByTestId('manager-settings').click();

    await page.getByTestId('pick-workspace').click();
    await expectToast(page, /workspace successfully updated to: \/n1\/project_trimlark/i);
    const [ask1] = await calls(page, 'ask');
    expect(ask1.args.message).toBe(`Do you want to transfer data from:\n${WORKSPACE}\nFor the new location:\n/n1/project_trimlark?`);
    expect(await calls(page, 'transfer_folder_content')).toHaveLength(0);

    await page.evaluate(() => ((window as any).__FAKE_HOST__.answers.transfer_folder_content = { __reject: 'Error in moving the directory: busy' }));
    await page.getByTestId('pick-workspace').click();
    await expectToast(page, /file migration failed: error in moving the directory: busy/i);
    expect((await calls(page, 'transfer_folder_content'))[0].args).toEqual({ oldPath: '/n1/project_trimlark', newPath: '/n2/project_trimlark' });
    expect(await calls(page, 'init_workspace_structure')).toHaveLength(1);
    await expect(page.getByTestId('pick-workspace')).toHaveText('/n1/project_trimlark');
  });

  test('a folder that cannot be set up reports it', async ({ page }) => {
    await installWorkspace(page, configured({ dialogs: { open: ['/ro'], ask: [false] }, extra: { init_workspace_structure: { __reject: 'Permission denied (os error 13)' } } }));
    await page.goto('/');
    await page.getByTestId('manager-settings').click();
    await page.getByTestId('pick-workspace').click();
    await expectToast(page, /error initializing folder structure in the system\./i);
  });

  test('the GPU choice is written at once, extra keys kept in place', async ({ page }) => {
    await installWorkspace(
      page,
      configured({
        files: { [SETTINGS + '/trimlark_settings.json']: JSON.stringify({ workspace: WORKSPACE, extra: 1, gpu: null, shortcuts: '' }, null, 2) },
      }),
    );
    await page.goto('/');
    await page.getByTestId('manager-settings').click();
    await expect(page.getByTestId('gpu-warning')).toBeVisible();
    await expect(page.getByTestId('gpu-select').locator('option')).toHaveText([' None ', 'Fake GPU Alpha', 'Fake GPU Beta'].map((t) => t.trim()));
    await page.getByTestId('gpu-select').selectOption('Fake GPU Beta');
    await expect(page.getByTestId('gpu-warning')).toHaveCount(0);
    await expect.poll(async () => (await calls(page, 'save_settings_file')).length).toBe(1);
    expect(JSON.parse((await calls(page, 'save_settings_file'))[0].args.content)).toEqual({ workspace: WORKSPACE, extra: 1, gpu: 'Fake GPU Beta', shortcuts: '' });
    expect(Object.keys(JSON.parse((await calls(page, 'save_settings_file'))[0].args.content))).toEqual(['workspace', 'extra', 'gpu', 'shortcuts']);
  });

  test('Apply Changes without a project only re-runs the check and closes', async ({ page }) => {
    await installWorkspace(page, configured());
    await page.goto('/');
    await page.getByTestId('manager-settings').click();
    const before = (await calls(page, 'read_settings_file')).length;
    await page.getByTestId('settings-apply').click();
    await expect(page.getByTestId('settings-dialog')).toHaveCount(0);
    expect((await calls(page, 'read_settings_file')).length).toBe(before + 1);
    expect(await calls(page, 'save_project_config')).toHaveLength(0);
  });
});

const snap = (clips: unknown[]) => JSON.stringify({ projectName: 'Alpha', assets: [], clips, tracks: [{ id: 0, type: 'text' }], lastModified: 1 });
const textClip = (id: string, name: string) => ({
  id, name, start: 0, duration: 5, originalduration: 5, color: 'bg-blue-600', trackId: 0, maxduration: 3600, type: 'text', font: 'x', font_size: 14, font_shine: { size: 0, intensity: 0, color: null }, font_color: '#ffffff',
});

async function openAlpha(page: Page, extra: Record<string, string> = {}) {
  await installWorkspace(
    page,
    configured({
      projects: [
        {
          name: 'Alpha',
          snapshots: {
            'main1700000000000.project': snap([textClip('a', 'Old')]),
            'main1700000100000.project': snap([textClip('b', 'Newest')]),
            'notes.project': 'not json at all',
            ...extra,
          },
        },
      ],
    }),
  );
  await page.goto('/');
  await page.getByTestId('project-card').click();
  await expect(page.getByTestId('editor-header')).toBeVisible();
  await page.getByTestId('editor-settings').click();
  await expect(page.getByTestId('settings-dialog')).toBeVisible();
}

test.describe('with a project open', () => {
  test('history: newest first, labels, restore after the question', async ({ page }) => {
    await openAlpha(page);
    await expect(page.getByTestId('settings-crumb')).toHaveText('trimlark / project');
    // The open saves the project once its library has settled: that version is listed too.
    await expect.poll(async () => (await calls(page, 'save_project_data')).length).toBeGreaterThan(0);
    const opened = 'main' + (await calls(page, 'save_project_data'))[0].args.timestamp + '.project';
    await page.getByTestId('tab-history').click();
    await expect(page.getByTestId('history-item')).toHaveCount(4);
    const names = await page.getByTestId('history-item').evaluateAll((els) => els.map((e) => e.getAttribute('data-name')));
    expect(names).toEqual(['notes.project', opened, 'main1700000100000.project', 'main1700000000000.project']);
    await expect(page.getByTestId('history-item').first()).toContainText('notes.project');
    await expect(page.getByTestId('history-item').nth(2)).toContainText(' - ');
    await expect(page.getByTestId('history-item').nth(2)).toContainText('Restore Version');
    await shot(page, 'settings-history');

    await page.getByTestId('history-item').nth(3).click();
    const confirm = page.getByTestId('restore-confirm');
    await expect(confirm).toContainText('Confirm Version Restore');
    await expect(confirm).toContainText('Target: main1700000000000.project');
    await shot(page, 'settings-restore-confirm');
    await confirm.getByText('Cancel').click();
    await expect(confirm).toHaveCount(0);

    await page.getByTestId('history-item').nth(3).click();
    await page.getByTestId('restore-confirm-yes').click();
    await expect(page.getByTestId('settings-dialog')).toHaveCount(0);
    await expectToast(page, /project version restored successfully!/i);
    expect((await calls(page, 'read_specific_file')).at(-1)!.args).toEqual({ projectPath: WORKSPACE + '/Alpha', fileName: 'main1700000000000.project' });
    // The restored timeline is saved after the quiet time.
    await expect
      .poll(async () => {
        const saves = await calls(page, 'save_project_data');
        return saves.length ? JSON.parse(saves.at(-1)!.args.data).clips.map((c: any) => c.name) : null;
      })
      .toEqual(['Old']);
  });

  test('a history of 50,000 versions draws only the rows in view; the oldest is a scroll away', async ({ page }) => {
    await openAlpha(page);
    await page.evaluate(() => {
      (window as any).__FAKE_HOST__.answers.list_project_files = Array.from({ length: 50000 }, (_, i) => `main${1700000000000 + i * 1000}.project`);
    });
    await page.getByTestId('tab-history').click();
    const list = page.getByTestId('history-list');
    await expect(list).toHaveAttribute('data-count', '50000');
    await expect(page.getByTestId('history-item').first()).toHaveAttribute('data-name', 'main1700049999000.project');
    const drawn = await page.getByTestId('history-item').count();
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(40);
    // Rows are placed at a fixed pitch, not measured: each sits under the one before with the
    // same gap, in newest-first order, also at the end of the list.
    const placed = () =>
      page.getByTestId('history-item').evaluateAll((els) =>
        els
          .map((e) => ({ name: e.getAttribute('data-name')!, box: e.getBoundingClientRect() }))
          .sort((a, b) => a.box.top - b.box.top)
          .map(({ name, box }, i, all) => ({ name, gap: i ? box.top - all[i - 1].box.bottom : null })),
      );
    const expectStacked = async () => {
      const rows = await placed();
      const stamps = rows.map((r) => Number(/\d+/.exec(r.name)![0]));
      for (let i = 1; i < rows.length; i++) {
        expect(rows[i].gap).toBeCloseTo(6, 1);
        expect(stamps[i]).toBe(stamps[i - 1] - 1000);
      }
    };
    await expectStacked();
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
    const oldest = page.locator('[data-name="main1700000000000.project"]');
    await expect(oldest).toBeVisible();
    expect(await page.getByTestId('history-item').count()).toBeLessThan(40);
    await expectStacked();
    const [listBox, oldestBox] = [await list.boundingBox(), await oldest.boundingBox()];
    expect(oldestBox!.y + oldestBox!.height).toBeLessThanOrEqual(listBox!.y + listBox!.height);
    await oldest.click();
    await expect(page.getByTestId('restore-confirm')).toContainText('Target: main1700000000000.project');
  });

  test('a snapshot that is not JSON changes nothing and shows no success', async ({ page }) => {
    await openAlpha(page);
    await page.getByTestId('tab-history').click();
    await page.locator('[data-name="notes.project"]').click();
    await page.getByTestId('restore-confirm-yes').click();
    await expectToast(page, /error parsing backup data package\./i);
    await expect(page.getByTestId('settings-dialog')).toHaveCount(0);
    await page.waitForTimeout(800);
    const saves = await calls(page, 'save_project_data');
    for (const s of saves) expect(JSON.parse(s.args.data).clips.map((c: any) => c.name)).toEqual(['Newest']);
  });

  test('a history file that cannot be read keeps the dialog open', async ({ page }) => {
    await openAlpha(page);
    await page.getByTestId('tab-history').click();
    await page.evaluate(() => ((window as any).__FAKE_HOST__.answers.read_specific_file = { __reject: 'gone' }));
    await page.locator('[data-name="notes.project"]').click();
    await page.getByTestId('restore-confirm-yes').click();
    await expectToast(page, /failed to restore this version\./i);
    await expect(page.getByTestId('settings-dialog')).toBeVisible();
    await expect(page.getByTestId('restore-confirm')).toHaveCount(0);
  });

  test('rename and resize the project: the folder follows, the header and the card too', async ({ page }) => {
    await openAlpha(page);
    await expect(page.getByTestId('st-name')).toHaveValue('Alpha');
    await expect(page.getByTestId('preset').nth(1)).toHaveAttribute('data-active', 'true');
    await shot(page, 'settings-project');
    await page.getByTestId('st-name').fill('Beta');
    await page.getByTestId('preset').nth(2).click();
    await page.getByTestId('st-fps').selectOption({ label: '60 fps' });
    await page.getByTestId('st-rate').selectOption({ label: '44100 Hz' });
    await page.getByTestId('settings-apply').click();
    await expect(page.getByTestId('project-title')).toHaveText('Beta');
    const [save] = await calls(page, 'save_project_config');
    expect(save.args).toEqual({
      path: WORKSPACE + '/Alpha',
      config: { name: 'Beta', width: 1080, height: 1920, fps: 60, backgroundColor: '#000000', sampleRate: 44100 },
    });
    // Media paths are rebuilt under the new folder at once.
    await expect.poll(async () => (await calls(page, 'list_assets')).at(-1)?.args).toEqual({ projectPath: WORKSPACE + '/Beta' });
    await page.getByTestId('back').click();
    await expect(page.getByTestId('card-name')).toHaveText([/beta/i]);
  });

  test('a click, Backspace and "640" make the width 640, shown as typed and saved', async ({ page }) => {
    await openAlpha(page);
    const width = page.getByTestId('st-width');
    await expect(width).toHaveValue('1920');
    await width.click();
    await page.keyboard.press('Backspace');
    await expect(width).toHaveValue('');
    for (const [key, shown] of [['6', '6'], ['4', '64'], ['0', '640']]) {
      await page.keyboard.press(key);
      await expect(width).toHaveValue(shown);
    }
    await page.getByTestId('settings-apply').click();
    await expect.poll(async () => (await calls(page, 'save_project_config')).at(-1)?.args.config.width).toBe(640);
  });

  for (const [what, field, value] of [
    ['a width of 0', 'st-width', '0'],
    ['a height that is no number', 'st-height', 'abc'],
    ['a negative width', 'st-width', '-5'],
    ['a width the monitor cannot draw', 'st-width', '644400'],
    ['an odd height, which H.264 cannot encode', 'st-height', '361'],
  ] as const) {
    test(`${what} is not saved`, async ({ page }) => {
      await openAlpha(page);
      await page.getByTestId(field).fill('');
      if (value !== 'abc') await page.getByTestId(field).fill(value);
      await page.getByTestId('settings-apply').click();
      await expectToast(page, /width and height must be even numbers of pixels from 2 to 8192\./i);
      await expect(page.getByTestId('settings-dialog')).toBeVisible();
      expect(await calls(page, 'save_project_config')).toHaveLength(0);
    });
  }

  test('a project name with a path part is refused', async ({ page }) => {
    await openAlpha(page);
    await page.getByTestId('st-name').fill('../escape');
    await page.getByTestId('settings-apply').click();
    await expectToast(page, /cannot contain/i);
    expect(await calls(page, 'save_project_config')).toHaveLength(0);
  });

  test('a refused save shows the host text in a message box', async ({ page }) => {
    await installWorkspace(page, configured({ projects: [{ name: 'Alpha' }, { name: 'Beta' }] }));
    await page.goto('/');
    await page.locator('[data-path$="/Alpha"]').click();
    await page.getByTestId('editor-settings').click();
    await page.getByTestId('st-name').fill('Beta');
    await page.getByTestId('settings-apply').click();
    await expect.poll(async () => (await calls(page, 'alert')).map((c) => c.args.message)).toEqual([
      'Already exist a project with this name!',
    ]);
    await expect(page.getByTestId('project-title')).toHaveText('Alpha');
    expect((await workspaceState(page)).projects.map((p: any) => p.name)).toEqual(['Alpha', 'Beta']);
  });
});

test('no project: only the System tab', async ({ page }) => {
  await installWorkspace(page, { storage: { trimlark_settings_folder: SETTINGS }, files: { [SETTINGS + '/trimlark_settings.json']: settingsText(WORKSPACE) } });
  await page.goto('/');
  await page.getByTestId('manager-settings').click();
  await expect(page.getByTestId('tab-trimlark')).toBeVisible();
  await expect(page.getByTestId('tab-project')).toHaveCount(0);
  await expect(page.getByTestId('pick-workspace')).toHaveText(WORKSPACE);
});
