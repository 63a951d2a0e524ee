import { expect, test, type Page } from '@playwright/test';
import { js } from './app-fixtures';
import { blockBox, clip, openEditor, savedClips } from './timeline-fixtures';

async function openLane(page: Page, id: string, label: string) {
  await expect.poll(async () => (await blockBox(page, id)).x).toBeGreaterThan(200);
  const b = await blockBox(page, id);
  await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2, { button: 'right' });
  await page.getByRole('menuitem', { name: 'Keyframable' }).hover({ force: true });
  await page.getByTestId('clip-submenu').getByRole('menuitem', { name: label, exact: true }).click({ force: true });
}

test.describe('keyframe lanes', () => {
  test('opacity lane: add at the pointer, 0.05 s rule, drag, delete, clear with the question', async ({ page }) => {
    await openEditor(page, {
      clips: [clip({ id: 'a', start: 0, duration: 10 })],
      tracks: [{ id: 0, type: 'video' }],
      // The yes/no question is a message box with a Yes/No pair: "No" first, then "Yes".
      extra: { 'plugin:dialog|message': js(`(args, state) => { state.answers = state.answers || ['No', 'Yes']; return args.buttons === 'YesNo' ? state.answers.shift() : 'Ok'; }`) },
    });
    await openLane(page, 'a', 'Opacity');
    await expect(page.locator('[data-clip-id="a"]')).toContainText(/editing opacity/i);
    const b = await blockBox(page, 'a');
    // The top of the lane is opacity 1, at 2 s.
    await page.mouse.click(b.x + 20, b.y);
    const circles = page.locator('[data-clip-id="a"] [data-keyframe]');
    await expect(circles).toHaveCount(1);
    await expect(circles.first()).toHaveAttribute('title', '1');
    // 0.04 s from it: nothing; 0.6 s away: a second one, half way down.
    await page.mouse.click(b.x + 20.4, b.y + 26);
    await expect(circles).toHaveCount(1);
    await page.mouse.click(b.x + 50, b.y + 26);
    await expect(circles).toHaveCount(2);
    await page.screenshot({ path: '/tmp/ui-panels/shots/keyframes-opacity.png' });
    await expect.poll(async () => (await savedClips(page))[0]?.keyframes?.opacity?.length).toBe(2);
    const kfs = (await savedClips(page))[0].keyframes.opacity;
    expect(kfs[0]).toMatchObject({ time: 2, value: 1 });
    expect(kfs[1].time).toBeCloseTo(5, 5);
    expect(kfs[1].value).toBeCloseTo(0.5, 5);

    // Dragging the first past its right neighbour stops at the neighbour's time.
    const c0 = (await circles.first().boundingBox())!;
    await page.mouse.move(c0.x + 5, c0.y + 5);
    await page.mouse.down();
    await page.mouse.move(b.x + 90, b.y + 40, { steps: 6 });
    await page.mouse.up();
    await expect.poll(async () => (await savedClips(page))[0]?.keyframes?.opacity?.[0]?.time).toBeCloseTo(5, 5);
    // The click that ends the drag reaches the block and adds one at the release point (9 s).
    await expect(circles).toHaveCount(3);

    // A right click on a circle deletes it, and the browser's menu stays away.
    await circles.nth(2).click({ button: 'right', force: true });
    await expect(circles).toHaveCount(2);
    await expect(page.getByTestId('clip-menu')).toHaveCount(0);

    // Clear-all answered no keeps everything; yes empties and closes the lane.
    await page.getByTestId('lane-clear').click({ force: true });
    await page.waitForTimeout(300);
    await expect(circles).toHaveCount(2);
    await expect(page.getByTestId('keyframe-lane')).toHaveCount(1);
    await page.getByTestId('lane-clear').click({ force: true });
    await expect
      .poll(() => page.evaluate(() => (window as any).__FAKE_HOST__.log.filter((c: any) => c.cmd === 'plugin:dialog|message' && c.args.buttons === 'YesNo').length))
      .toBe(2);
    await expect(page.getByTestId('keyframe-lane')).toHaveCount(0);
    const asks = await page.evaluate(() => (window as any).__FAKE_HOST__.log.filter((c: any) => c.cmd === 'plugin:dialog|message' && c.args.buttons === 'YesNo'));
    expect(asks[0].args.message).toBe('Do you want to delete all keyframes for this property?');
    await expect.poll(async () => (await savedClips(page))[0]?.keyframes?.opacity).toEqual([]);
  });

  test('zoom lane top stores 20; speed lane middle stores 1 and the top shortens the clip', async ({ page }) => {
    await openEditor(page, { clips: [clip({ id: 'a', start: 0, duration: 8, originalduration: 8 })], tracks: [{ id: 0, type: 'video' }] });
    await openLane(page, 'a', 'Zoom');
    let b = await blockBox(page, 'a');
    await page.mouse.click(b.x + 20, b.y);
    await expect.poll(async () => (await savedClips(page))[0]?.keyframes?.zoom?.[0]?.value).toBe(20);

    await openLane(page, 'a', 'Speed');
    await expect(page.locator('[data-clip-id="a"]')).toContainText(/editing speed/i);
    b = await blockBox(page, 'a');
    await page.mouse.move(b.x + 10, b.y + 26);
    await expect(page.getByTestId('lane-tooltip')).toHaveText('1.00x');
    await page.mouse.click(b.x + 10, b.y + 26);
    await expect.poll(async () => (await savedClips(page))[0]?.keyframes?.speed?.[0]?.value).toBeCloseTo(1, 5);
    const c = (await page.locator('[data-clip-id="a"] [data-keyframe]').first().boundingBox())!;
    await page.mouse.move(c.x + 5, c.y + 5);
    await page.mouse.down();
    await page.mouse.move(c.x + 5, b.y - 30, { steps: 5 });
    await page.mouse.up();
    // A lone keyframe holds its speed everywhere: 10x plays the 8 s of source in 0.8 s.
    await expect.poll(async () => (await savedClips(page))[0]?.duration).toBeCloseTo(0.8, 2);
    await expect.poll(async () => (await blockBox(page, 'a')).width).toBeCloseTo(8, 0);
  });

  test('position lane only shows; its tooltip points to the preview', async ({ page }) => {
    await openEditor(page, {
      clips: [
        clip({
          id: 'a',
          start: 0,
          duration: 10,
          keyframes: { position: [{ id: 'p', time: 3, value: { x: 10, y: -5 } }] },
          activeKeyframeView: 'position',
        }),
      ],
      tracks: [{ id: 0, type: 'video' }],
    });
    const b = await blockBox(page, 'a');
    await page.mouse.move(b.x + 60, b.y + 10);
    await expect(page.getByTestId('lane-tooltip')).toHaveText('Use the edit mode on preview player');
    await page.mouse.click(b.x + 60, b.y + 10);
    await page.mouse.dblclick(b.x + 70, b.y + 10);
    const circles = page.locator('[data-clip-id="a"] [data-keyframe]');
    await expect(circles).toHaveCount(1);
    await expect(circles.first()).toHaveAttribute('title', 'X: 10,Y: -5');
    // Drawn at the lane's middle, at 3 s.
    const c = (await circles.first().boundingBox())!;
    expect(c.x + c.width / 2 - b.x).toBeCloseTo(30, 0);
    expect(c.y + c.height / 2 - b.y).toBeCloseTo(b.height / 2, 0);
    await page.getByTestId('lane-close').click({ force: true });
    await expect(page.getByTestId('keyframe-lane')).toHaveCount(0);
  });
});
