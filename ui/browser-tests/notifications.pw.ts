import { expect, test, type Page } from '@playwright/test';
import { calls, configured, installWorkspace, shot, SETTINGS } from './app-fixtures';

const urgent = { id: 'u1', title: 'Critical fix', type_: 'urgent', description: 'Please update now.', link: 'https://trimlark.example/fix', repeat: false };
const update = { id: 'p1', title: 'Version 0.9.1', type_: 'update', description: 'New transitions.', link_text: 'Read notes', link: 'https://trimlark.example/notes', repeat: false };
const info = { id: 'i1', title: 'Tip of the day', type_: 'info', description: 'Alt+S splits at the playhead.', repeat: true };
const evil = { id: 'e1', title: 'Odd link', type_: 'info', description: 'script link', link: 'javascript:alert(1)', repeat: false };

const today = () => new Date().toISOString().slice(0, 10);

test('no settings folder: no request, an empty drawer, no dot, no spotlight', async ({ page }) => {
  await installWorkspace(page, { notifications: [urgent] });
  await page.goto('/');
  await page.getByTestId('settings-close').click();
  await expect(page.getByTestId('bell-dot')).toHaveCount(0);
  await page.getByTestId('bell').click();
  await expect(page.getByTestId('feed-panel')).toContainText('No incoming signals');
  await expect(page.getByTestId('feed-panel')).toContainText('System Feed');
  await expect(page.getByTestId('feed-panel')).toContainText('Trimlark.OS // v.0.9 Beta');
  await expect(page.getByTestId('spotlight')).toHaveCount(0);
  expect(await calls(page, 'check_notifications')).toHaveLength(0);
});

test('important items open the spotlight once a day; the drawer shows all', async ({ page }) => {
  await installWorkspace(page, configured({ notifications: [urgent, info, update] }));
  await page.goto('/');
  const spot = page.getByTestId('spotlight-card');
  await expect(spot).toBeVisible();
  expect((await calls(page, 'check_notifications'))[0].args).toEqual({ settingsPath: SETTINGS });
  await expect(page.getByTestId('spotlight-badge')).toHaveText('Urgent');
  await expect(spot).toContainText('Critical fix');
  await expect(page.getByTestId('spotlight-link')).toHaveText('View Details');
  await expect(page.getByTestId('spotlight-dot')).toHaveCount(2);
  await expect(page.getByTestId('spotlight-prev')).toBeDisabled();
  await page.waitForTimeout(500);
  await shot(page, 'spotlight');
  await page.getByTestId('spotlight-next').click();
  await expect(page.getByTestId('spotlight-badge')).toHaveText('Update');
  await expect(page.getByTestId('spotlight-link')).toHaveText('Read notes');
  await expect(page.getByTestId('spotlight-next')).toBeDisabled();
  expect(await page.evaluate(() => localStorage.getItem('trimlark_spotlight_date'))).toBe(today());

  // The link leaves through the system browser, never in this window.
  await page.getByTestId('spotlight-link').click();
  await expect.poll(async () => (await calls(page, 'plugin:opener|open_url')).map((c) => c.args.url)).toEqual(['https://trimlark.example/notes']);
  // Still on the editor's own page.
  expect(new URL(page.url()).origin).toBe(new URL(test.info().project.use.baseURL!).origin);
  expect(page.context().pages()).toHaveLength(1);

  await page.getByTestId('spotlight-layer').click({ position: { x: 10, y: 10 } });
  await expect(page.getByTestId('spotlight')).toHaveCount(0);

  await expect(page.getByTestId('bell-dot')).toBeVisible();
  await expect(page.getByTestId('bell')).toHaveAttribute('data-lit', 'true');
  await page.getByTestId('bell').click();
  await expect(page.getByTestId('feed-card')).toHaveCount(3);
  await expect(page.getByTestId('feed-important')).toHaveCount(2);
  await expect(page.getByTestId('feed-card').nth(0).getByTestId('feed-link')).toHaveText('Access');
  await expect(page.getByTestId('feed-card').nth(1).getByTestId('feed-link')).toHaveCount(0);
  await expect(page.getByTestId('bell-dot')).toHaveCount(0);
  await shot(page, 'feed');
  // A second click where the bell is closes the drawer (the dimmed layer lies over it).
  const bell = (await page.getByTestId('bell').boundingBox())!;
  await page.mouse.click(bell.x + bell.width / 2, bell.y + bell.height / 2);
  await expect(page.getByTestId('feed-panel')).toHaveCount(0);
  await page.getByTestId('bell').click();
  await expect(page.getByTestId('feed-panel')).toBeVisible();
  await page.getByTestId('feed-close').click();
  await expect(page.getByTestId('feed-panel')).toHaveCount(0);
  await expect(page.getByTestId('bell-dot')).toHaveCount(0);

  // A second run the same day: the bell and the drawer, no spotlight.
  await page.reload();
  await expect(page.getByTestId('bell-dot')).toBeVisible();
  await page.waitForTimeout(500);
  await expect(page.getByTestId('spotlight')).toHaveCount(0);
  expect(await calls(page, 'check_notifications')).toHaveLength(1);
});

test('only other kinds: bell lit, no spotlight, the date key untouched', async ({ page }) => {
  await installWorkspace(page, configured({ notifications: [info], storage: { trimlark_spotlight_date: '2000-01-01' } }));
  await page.goto('/');
  await expect(page.getByTestId('bell-dot')).toBeVisible();
  await page.waitForTimeout(300);
  await expect(page.getByTestId('spotlight')).toHaveCount(0);
  expect(await page.evaluate(() => localStorage.getItem('trimlark_spotlight_date'))).toBe('2000-01-01');
});

test('one important item: no dots and no arrows; a link that is not a web address is never offered', async ({ page }) => {
  await installWorkspace(page, configured({ notifications: [update, evil] }));
  await page.goto('/');
  await expect(page.getByTestId('spotlight-card')).toBeVisible();
  await expect(page.getByTestId('spotlight-dot')).toHaveCount(0);
  await expect(page.getByTestId('spotlight-prev')).toHaveCount(0);
  await page.getByTestId('spotlight-close').click();
  await page.getByTestId('bell').click();
  await expect(page.getByTestId('feed-card')).toHaveCount(2);
  await expect(page.getByTestId('feed-card').nth(1).getByTestId('feed-link')).toHaveCount(0);
  await expect(page.getByTestId('feed-card').nth(1)).toContainText('Odd link');
});

test('a failed request leaves the drawer empty and the bell unlit', async ({ page }) => {
  await installWorkspace(page, configured({ extra: { check_notifications: { __reject: 'network down' } } }));
  const errors: string[] = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await page.goto('/');
  await expect.poll(() => errors.some((e) => e.includes('Trimlark Notification Error:'))).toBe(true);
  await expect(page.getByTestId('bell-dot')).toHaveCount(0);
  await expect(page.locator('[data-testid=toast]')).toHaveCount(0);
});
