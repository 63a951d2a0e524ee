// A project too long to build whole: the timeline builds the blocks near what is shown, and
// those behave as every block does.
import { expect, test, type Page } from '@playwright/test';
import { clip, openEditor, savedClips } from './timeline-fixtures';

const TRACKS = [
  { id: 0, type: 'video' },
  { id: 1, type: 'video' },
  { id: 2, type: 'video' },
];
// 300 clips, 4 s each, one every 5 s on each track: 500 s, 5000 px at the first zoom
const CLIPS = Array.from({ length: 300 }, (_, i) =>
  clip({ id: `k${i}`, start: Math.floor(i / 3) * 5, duration: 4, trackId: i % 3, color: 'bg-emerald-600' }),
);

/** The clips whose block lies (in part) inside the area's visible box, and the blocks built. */
async function visibleAndBuilt(page: Page) {
  return page.evaluate(() => {
    const area = document.querySelector('[data-testid=timeline-area]')!.getBoundingClientRect();
    const lanes = [...document.querySelectorAll<HTMLElement>('[data-testid=lane]')];
    const built = [...document.querySelectorAll<HTMLElement>('[data-testid=clip]')].map((e) => e.dataset.clipId!);
    const zoom = Number((document.querySelector('[data-testid=zoom]') as HTMLInputElement | null)?.value ?? 10);
    const visible: string[] = [];
    lanes.forEach((lane, track) => {
      const l = lane.getBoundingClientRect();
      if (l.bottom <= area.top || l.top >= area.bottom) return;
      for (let k = 0; k < 100; k++) {
        const left = l.left + k * 5 * zoom;
        if (left < area.right && left + 4 * zoom > area.left + 200) visible.push(`k${k * 3 + track}`);
      }
    });
    return { visible, built, lanesInView: lanes.filter((e) => e.dataset.dropTarget === 'timeline-track').length };
  });
}

test.describe('a long timeline', () => {
  test('builds the blocks in view and not the far ones; far blocks, once scrolled to, select and drag', async ({ page }) => {
    await openEditor(page, { clips: CLIPS, tracks: TRACKS });
    await expect(page.locator('[data-clip-id="k0"]')).toBeVisible();
    let seen = await visibleAndBuilt(page);
    expect(seen.visible.length).toBeGreaterThan(5);
    for (const id of seen.visible) expect(seen.built).toContain(id);
    expect(seen.built.length).toBeLessThan(CLIPS.length / 2);
    expect(seen.lanesInView).toBe(3);

    // Scrolled near the end: the blocks there are built, the first ones let go.
    await page.getByTestId('timeline-area').evaluate((e) => (e.scrollLeft = 4200));
    await expect(page.locator('[data-clip-id="k261"]')).toBeVisible();
    await expect(page.locator('[data-clip-id="k0"]')).toHaveCount(0);
    seen = await visibleAndBuilt(page);
    for (const id of seen.visible) expect(seen.built).toContain(id);

    // k262 (track 2, 435 s): selected by a click, then dragged 30 px (3 s) along its lane, the
    // pointer released in the gap before the next clip.
    const block = page.locator('[data-clip-id="k262"]');
    const b = (await block.boundingBox())!;
    await page.mouse.click(b.x + 15, b.y + b.height / 2);
    await expect(block).toHaveAttribute('data-selected', 'true');
    await page.mouse.move(b.x + 15, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + 21, b.y + b.height / 2, { steps: 3 });
    await expect.poll(() => page.evaluate(() => document.body.style.cursor)).toBe('grabbing');
    await page.mouse.move(b.x + 45, b.y + b.height / 2, { steps: 8 });
    await page.mouse.up();
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'k262')?.start).toBeCloseTo(438, 0);
    await expect(block).toBeVisible();
  });

  test('a block shows a small copy of its thumbnail and names the file it was made from', async ({ page }) => {
    await openEditor(page, { clips: CLIPS.slice(0, 30), tracks: TRACKS });
    const thumb = page.locator('[data-clip-id="k0"] [data-testid=thumb-start]');
    // the thumbnails are asked for one clip after another, then their copies made
    await expect(thumb).toHaveAttribute('data-src', /^asset:\/\/localhost\/.*thumbnails.*clip\.mp4-0\.png$/, { timeout: 30_000 });
    await expect(thumb).toHaveCSS('background-image', /^url\("?blob:/);
    // the fixture's 96 x 54 picture comes down to the block's 52 px, its shape kept
    const size = await thumb.evaluate(async (el) => {
      const img = new Image();
      img.src = /url\("?([^")]+)/.exec(getComputedStyle(el).backgroundImage)![1];
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    });
    expect(size).toEqual([92, 52]);
  });
});
