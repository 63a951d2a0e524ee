import { expect, test, type Page } from '@playwright/test';
import { blockBox, clip, laneLeft, openEditor, savedClips } from './timeline-fixtures';

const twoTracks = [
  { id: 0, type: 'video' },
  { id: 1, type: 'video' },
];

async function lanes(page: Page) {
  const l = page.getByTestId('lane');
  return Promise.all([0, 1].map(async (i) => (await l.nth(i).boundingBox())!));
}

type Point = { x: number; y: number };
type Seen = 'pointerdown' | 'pointermove' | 'pointerup';

/** Lets the page note the last press, move and release it has handled, and where. */
async function watchPointer(page: Page) {
  await page.evaluate(() => {
    const w = window as any;
    w.__seenPointer = {};
    if (w.__watchingPointer) return;
    w.__watchingPointer = true;
    for (const type of ['pointerdown', 'pointermove', 'pointerup']) {
      const note = (e: Event) => {
        const p = e as PointerEvent;
        w.__seenPointer[type] = { x: p.clientX, y: p.clientY, target: p.target };
      };
      window.addEventListener(type, note, true);
    }
  });
}

/** Waits until the page has handled `type` at `at` (and, for a press, on an element inside `inside`). */
async function seen(page: Page, type: Seen, at: Point, inside?: string) {
  await expect
    .poll(
      async () => {
        const e = await page.evaluate(
          ([type, inside]) => {
            const e = (window as any).__seenPointer[type as string];
            return e ? { x: e.x, y: e.y, inside: inside ? !!(e.target as Element).closest?.(inside) : true } : null;
          },
          [type, inside ?? null] as const,
        );
        return !!e && e.inside && Math.abs(e.x - at.x) <= 1 && Math.abs(e.y - at.y) <= 1;
      },
      { message: `the page to see ${type} at ${at.x}, ${at.y}${inside ? ' on ' + inside : ''}` },
    )
    .toBe(true);
}

/**
 * Presses at `from`, moves to `to` in steps and releases, each step once the page has seen the
 * one before: a busy page drops where it last heard of the pointer, and a press that missed its
 * element would make a different gesture. `inside` is where the press must land.
 */
async function drag(page: Page, from: Point, to: Point, inside?: string) {
  await watchPointer(page);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await seen(page, 'pointerdown', from, inside);
  await page.mouse.move(from.x + 6, from.y, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await seen(page, 'pointermove', to);
  await page.mouse.up();
  await seen(page, 'pointerup', to);
}

/**
 * A clip block's box once it stands where it is drawn: a block that changed place slides there
 * (a layout animation, which a busy page can hold back for a second), and meanwhile its box is
 * not where a press would take it.
 */
async function restingBox(page: Page, id: string) {
  const block = page.locator(`[data-clip-id="${id}"]`);
  await expect.poll(() => block.evaluate((e) => getComputedStyle(e).transform), { message: `block ${id} to stand still` }).toBe('none');
  return blockBox(page, id);
}

test.describe('timeline view', () => {
  test('places blocks and the playhead by the time axis, and zoom keeps the playhead at the lanes edge', async ({ page }) => {
    await openEditor(page, { clips: [clip({ id: 'a', start: 3, duration: 4 })], tracks: [{ id: 0, type: 'video' }] });
    const left = await laneLeft(page);
    await expect.poll(async () => (await blockBox(page, 'a')).x - left).toBeCloseTo(30, 0);
    expect((await blockBox(page, 'a')).width).toBeCloseTo(40, 0);

    // A press on the ruler seeks 0.05 s before the pointer; the playhead's centre stands at that time.
    const ruler = (await page.getByTestId('ruler').boundingBox())!;
    await page.mouse.click(ruler.x + 120.5, ruler.y + 10);
    await expect(page.getByTestId('timecode')).toHaveText('00:12.00');
    await expect
      .poll(async () => {
        const p = (await page.getByTestId('playhead').boundingBox())!;
        return p.x + p.width / 2 - left;
      })
      .toBeCloseTo(120, 0);

    // Far left of the ruler gives 0, not a negative time.
    await page.mouse.click(ruler.x + 0.2, ruler.y + 10);
    await expect(page.getByTestId('timecode')).toHaveText('00:00.00');

    // Zoom to 20 with the playhead at 12 s: the area scrolls to 240 px.
    await page.mouse.click(ruler.x + 120.5, ruler.y + 10); // 12 s
    await expect(page.getByTestId('timecode')).toHaveText('00:12.00');
    await page.getByTestId('zoom').fill('20');
    await expect(page.getByTestId('zoom-value')).toHaveText('20');
    await expect.poll(() => page.getByTestId('timeline-area').evaluate((e) => e.scrollLeft)).toBe(240);
    await expect.poll(async () => (await blockBox(page, 'a')).width).toBeCloseTo(80, 0);
    // The playhead now stands at the lanes' left edge (just right of the sticky header).
    // (after its 75 ms glide to the new zoom)
    const area = (await page.getByTestId('timeline-area').boundingBox())!;
    await expect
      .poll(async () => {
        const p = (await page.getByTestId('playhead').boundingBox())!;
        return p.x + p.width / 2 - (area.x + 208);
      })
      .toBeCloseTo(0, 0);

    // The window's zoom keys also work while a text field has the focus.
    await page.getByTestId('asset-search').focus();
    await page.keyboard.press('Control+Equal');
    await expect(page.getByTestId('zoom-value')).toHaveText('30');
  });

  test('drags a clip to a new time and another track; the save carries it', async ({ page }) => {
    // The far clips keep both tracks from being dropped as empty.
    await openEditor(page, {
      clips: [clip({ id: 'a', start: 2, duration: 4 }), clip({ id: 'y', start: 40 }), clip({ id: 'z', start: 40, trackId: 1 })],
      tracks: twoTracks,
    });
    const [l0, l1] = await lanes(page);
    const b = await restingBox(page, 'a');
    // Press 10 px into the block (1 s at zoom 10), release over track 1 at 12 s.
    await drag(page, { x: b.x + 10, y: b.y + b.height / 2 }, { x: l1.x + 120, y: l1.y + 32 }, '[data-clip-id="a"]');
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'a')?.start).toBeCloseTo(11, 1);
    const saved = (await savedClips(page)).find((c) => c.id === 'a');
    expect(saved.trackId).toBe(1);
    await expect.poll(async () => (await blockBox(page, 'a')).x - l1.x).toBeCloseTo(110, 0);
    await expect.poll(async () => (await blockBox(page, 'a')).y).toBeGreaterThan(l1.y);
    expect(l0.y).toBeLessThan(l1.y);

    // Along its own lane: the release's click lands on the lane, yet it neither seeks nor selects.
    await expect(page.getByTestId('timecode')).toHaveText('00:00.00');
    const moved = await restingBox(page, 'a');
    await drag(page, { x: moved.x + 10, y: moved.y + moved.height / 2 }, { x: moved.x + 40, y: moved.y + moved.height / 2 }, '[data-clip-id="a"]');
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'a')?.start).toBeCloseTo(14, 1);
    await expect(page.getByTestId('timecode')).toHaveText('00:00.00');
    // A plain click on the lane afterwards still seeks.
    await page.mouse.click(l1.x + 300, l1.y + 5);
    await expect(page.getByTestId('timecode')).not.toHaveText('00:00.00');
  });

  test('a short move: 17 px and then one second along the lane, released over the clip\'s old place', async ({ page }) => {
    await openEditor(page, {
      clips: [clip({ id: 'a', start: 2, duration: 8 }), clip({ id: 'y', start: 40 })],
      tracks: [{ id: 0, type: 'video' }],
    });
    for (const [dx, start] of [[17, 3.7], [10, 4.7]]) {
      const b = await blockBox(page, 'a');
      await drag(page, { x: b.x + 20, y: b.y + b.height / 2 }, { x: b.x + 20 + dx, y: b.y + b.height / 2 });
      await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'a')?.start).toBeCloseTo(start, 1);
      await expect.poll(async () => (await blockBox(page, 'a')).x).toBeCloseTo(b.x + dx, 0);
    }
    expect((await savedClips(page)).find((c) => c.id === 'a').trackId).toBe(0);
  });

  test('snaps a dropped clip to its neighbour when snap is on', async ({ page }) => {
    await openEditor(page, {
      clips: [clip({ id: 'a', start: 0, duration: 4 }), clip({ id: 'b', start: 10, duration: 3, trackId: 1 })],
      tracks: twoTracks,
    });
    await page.getByTestId('snap').click({ force: true });
    await expect(page.getByTestId('toast')).toHaveText(/snap: on/i);
    const [l0] = await lanes(page);
    const b = await restingBox(page, 'b');
    // Pressed 1 s into b and released at 5.8 s over track 0: its start 4.8 s snaps to a's end.
    await drag(page, { x: b.x + 10, y: b.y + b.height / 2 }, { x: l0.x + 58, y: l0.y + 32 }, '[data-clip-id="b"]');
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'b')?.start).toBe(4);
    expect((await savedClips(page)).find((c) => c.id === 'b').trackId).toBe(0);
  });

  test('drops a clip below the rows onto a new track; a clip dropped outside changes nothing', async ({ page }) => {
    await openEditor(page, { clips: [clip({ id: 'a', start: 2, duration: 4 })], tracks: [{ id: 0, type: 'video' }] });
    const b = await restingBox(page, 'a');
    const area = (await page.getByTestId('timeline-area').boundingBox())!;
    await drag(page, { x: b.x + 10, y: b.y + 20 }, { x: area.x + 208 + 60, y: area.y + area.height - 40 }, '[data-clip-id="a"]');
    // Track 1 is made for it and the emptied track 0 is dropped.
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'a')?.trackId).toBe(1);
    await expect(page.getByTestId('track-header')).toHaveCount(1);
    await expect(page.getByTestId('track-header')).toContainText('ID: 2');
    expect((await savedClips(page)).find((c) => c.id === 'a').start).toBeCloseTo(5, 1);

    // Onto the program monitor: not a drop target, nothing changes. A move along the lane (+5 s,
    // released past the block's own end) made once the page has seen that release is saved with
    // whatever the drop did: the move alone.
    const before = await savedClips(page);
    const nb = await restingBox(page, 'a');
    const prog = (await page.getByTestId('program-monitor').boundingBox())!;
    await drag(page, { x: nb.x + 10, y: nb.y + 20 }, { x: prog.x + 50, y: prog.y + 50 }, '[data-clip-id="a"]');
    const back = await restingBox(page, 'a');
    expect(back.x).toBeCloseTo(nb.x, 0);
    await drag(page, { x: back.x + 10, y: back.y + 20 }, { x: back.x + 60, y: back.y + 20 }, '[data-clip-id="a"]');
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'a')?.start).toBeCloseTo(10, 1);
    const withoutStart = (clips: any[]) => clips.map(({ start, ...rest }) => rest);
    expect(withoutStart(await savedClips(page))).toEqual(withoutStart(before));
  });

  test('splits at the playhead and undoes the split', async ({ page }) => {
    await openEditor(page, { clips: [clip({ id: 'a', start: 0, duration: 6 })], tracks: [{ id: 0, type: 'video' }] });
    const ruler = (await page.getByTestId('ruler').boundingBox())!;
    await page.mouse.click(ruler.x + 30.5, ruler.y + 10); // 3.0 s
    await page.locator('[data-clip-id="a"]').click({ force: true, position: { x: 45, y: 40 } });
    await page.getByTestId('split').click({ force: true });
    await expect(page.getByTestId('clip')).toHaveCount(2);
    await expect.poll(async () => (await savedClips(page)).length).toBe(2);
    const parts = (await savedClips(page)).sort((x, y) => x.start - y.start);
    expect(parts[0].duration).toBeCloseTo(3, 2);
    expect(parts[1].start).toBeCloseTo(3, 2);
    await page.waitForTimeout(600);
    await page.keyboard.press('Control+z');
    await expect(page.getByTestId('clip')).toHaveCount(1);
    await expect.poll(async () => (await savedClips(page)).length).toBe(1);
  });

  test('fade handles stop at half the clip; the shading follows', async ({ page }) => {
    await openEditor(page, { clips: [clip({ id: 'a', start: 1, duration: 4 })], tracks: [{ id: 0, type: 'video' }] });
    const b = await restingBox(page, 'a');
    await page.mouse.move(b.x + b.width / 2, b.y + 30);
    const h = (await page.locator('[data-clip-id="a"] [data-testid=fade-in-handle]').boundingBox())!;
    await drag(page, { x: h.x + 3, y: h.y + 3 }, { x: h.x + 300, y: h.y + 3 }, '[data-testid=fade-in-handle]');
    await expect.poll(async () => (await savedClips(page))[0]?.fadein).toBe(2);
    const shade = (await page.locator('[data-clip-id="a"] [data-testid=fade-in-shade]').boundingBox())!;
    expect(shade.width).toBeCloseTo(20, 0);
    // The fade-out handle moved 10 px left gives 1 s.
    const o = (await page.locator('[data-clip-id="a"] [data-testid=fade-out-handle]').boundingBox())!;
    await drag(page, { x: o.x + 6, y: o.y + 3 }, { x: o.x + 6 - 10, y: o.y + 3 }, '[data-testid=fade-out-handle]');
    await expect.poll(async () => (await savedClips(page))[0]?.fadeout).toBeCloseTo(1, 1);
    // The clip did not move.
    expect((await savedClips(page))[0].start).toBe(1);
  });

  test('a trimmed edge stays under the pointer at every zoom', async ({ page }) => {
    await openEditor(page, { clips: [clip({ id: 'a', start: 1, duration: 4, maxduration: 20 })], tracks: [{ id: 0, type: 'video' }] });
    // At the default 10 px a second, 50 px is 5 s.
    await restingBox(page, 'a');
    let r = (await page.locator('[data-clip-id="a"] [data-testid=trim-right]').boundingBox())!;
    await drag(page, { x: r.x + 3, y: r.y + 20 }, { x: r.x + 3 + 50, y: r.y + 20 }, '[data-testid=trim-right]');
    await expect.poll(async () => (await savedClips(page))[0]?.duration).toBeCloseTo(9, 5);
    // At 40 px a second, 60 px back is 1.5 s, and the block's right edge ends where the pointer is.
    await page.getByTestId('zoom').fill('40');
    await expect(page.getByTestId('zoom-value')).toHaveText('40');
    await expect.poll(async () => (await restingBox(page, 'a')).width).toBeCloseTo(360, 0);
    r = (await page.locator('[data-clip-id="a"] [data-testid=trim-right]').boundingBox())!;
    const grip = r.x + r.width - (r.x + 3); // the press's distance from the edge
    await drag(page, { x: r.x + 3, y: r.y + 20 }, { x: r.x + 3 - 60, y: r.y + 20 }, '[data-testid=trim-right]');
    await expect.poll(async () => (await savedClips(page))[0]?.duration).toBeCloseTo(7.5, 5);
    await expect.poll(async () => (await restingBox(page, 'a')).width).toBeCloseTo(300, 0);
    const b = await restingBox(page, 'a');
    expect(b.x + b.width - grip).toBeCloseTo(r.x + 3 - 60, 0);
  });

  test('a trim follows where the pointer is: out past a limit and back is no trim, and the release counts', async ({ page }) => {
    await openEditor(page, { clips: [clip({ id: 'a', start: 2, duration: 4, maxduration: 10, beginmoment: 0 })], tracks: [{ id: 0, type: 'video' }] });
    const l = (await page.locator('[data-clip-id="a"] [data-testid=trim-left]').boundingBox())!;
    const y = l.y + 20;
    // The left edge cannot go before the source's start: 50 px out and back leaves the clip as it was.
    await page.mouse.move(l.x + 3, y);
    await page.mouse.down();
    await page.mouse.move(l.x + 3 - 50, y, { steps: 5 });
    await page.mouse.move(l.x + 3, y, { steps: 5 });
    await page.mouse.up();
    await page.waitForTimeout(700);
    expect((await savedClips(page)).find((c) => c.id === 'a')?.duration ?? 4).toBeCloseTo(4, 5);
    // A release 10 px in from the press with no move delivered on the way (a busy page): 1 s trimmed.
    const l2 = (await page.locator('[data-clip-id="a"] [data-testid=trim-left]').boundingBox())!;
    await page.mouse.move(l2.x + 3, y);
    await page.mouse.down();
    await page.evaluate(([x, y]) => document.dispatchEvent(new PointerEvent('pointerup', { clientX: x, clientY: y, bubbles: true })), [l2.x + 13, y]);
    await page.mouse.up();
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'a')?.start).toBeCloseTo(3, 5);
    expect((await savedClips(page)).find((c) => c.id === 'a').duration).toBeCloseTo(3, 5);
  });

  test('end thumbnails show the source picture at each clip\'s end, speed and in-point included', async ({ page }) => {
    await openEditor(page, {
      media: { 'long.mp4': { duration: 30, dims: { x: 1920, y: 1080 } } },
      clips: [
        clip({ id: 'whole', name: 'long.mp4', start: 0, duration: 30, originalduration: 30, maxduration: 30 }),
        clip({ id: 'fast', name: 'long.mp4', start: 0, duration: 15, originalduration: 30, maxduration: 30, trackId: 1,
          keyframes: { speed: [{ id: 's', time: 0, value: 2 }] } }),
        clip({ id: 'late', name: 'long.mp4', start: 0, duration: 15, originalduration: 15, maxduration: 30, beginmoment: 12, trackId: 2 }),
      ],
      tracks: [
        { id: 0, type: 'video' },
        { id: 1, type: 'video' },
        { id: 2, type: 'video' },
      ],
    });
    const ends = { whole: '29.999', fast: '29.999', late: '26.999' };
    for (const [id, t] of Object.entries(ends)) {
      await expect(page.locator(`[data-clip-id="${id}"] [data-testid=thumb-end]`)).toHaveAttribute('data-src', new RegExp(`long\\.mp4-${t.replace('.', '\\.')}\\.png$`));
    }
    const asked = (await page.evaluate(() => (window as any).__FAKE_HOST__.log))
      .filter((c: any) => c.cmd === 'generate_thumbnail' && c.args.fileName === 'long.mp4')
      .map((c: any) => c.args.timeSeconds);
    // Every time asked lies inside the 30 s source: none is its end, none falls back to frame 0.
    expect(asked.filter((t: number) => t >= 30)).toEqual([]);
    expect(asked).toEqual(expect.arrayContaining([0, 12, 29.999, 26.999]));
  });

  test('the end picture shows only on a block wider than two pictures, at its right edge', async ({ page }) => {
    await openEditor(page, {
      media: { 'long.mp4': { duration: 30, dims: { x: 1920, y: 1080 } } },
      clips: [clip({ id: 'c', name: 'long.mp4', start: 0, duration: 10, originalduration: 30, maxduration: 30 })],
      tracks: [{ id: 0, type: 'video' }],
    });
    const block = page.locator('[data-clip-id="c"]');
    const end = block.getByTestId('thumb-end');
    await expect(end).toHaveAttribute('data-src', /long\.mp4-9\.999\.png$/);
    // each step 10 px a second more: 100, 130 and 200 px wide; 128 px holds the two pictures
    for (const [pps, shown] of [[10, false], [13, true], [20, true], [12, false]] as const) {
      await page.getByTestId('zoom').fill(String(pps));
      await expect.poll(async () => Math.round((await block.boundingBox())!.width)).toBe(pps * 10);
      const b = (await block.boundingBox())!;
      const e = (await end.boundingBox())!;
      if (shown) expect(e.x + e.width).toBeCloseTo(b.x + b.width, 0);
      else expect(e.x).toBeGreaterThanOrEqual(b.x + b.width - 0.5);
    }
  });

  test('context menu: remove exactly the right-clicked clip, separate audio on video clips only', async ({ page }) => {
    await openEditor(page, {
      media: { 'clip.mp4': { duration: 8, dims: { x: 1920, y: 1080 } }, 'song.mp3': { duration: 20 } },
      clips: [
        clip({ id: 'a', start: 0, duration: 4 }),
        clip({ id: 'b', start: 5, duration: 4 }),
        clip({ id: 's', name: 'song.mp3', start: 0, duration: 6, trackId: 1, dimensions: null }),
      ],
      tracks: [
        { id: 0, type: 'video' },
        { id: 1, type: 'audio' },
      ],
    });
    await page.locator('[data-clip-id="s"]').click({ button: 'right', force: true });
    await expect(page.getByTestId('clip-menu')).toBeVisible();
    await expect(page.getByText('Separate Audio')).toHaveCount(0);
    await page.mouse.click(5, 790);
    await expect(page.getByTestId('clip-menu')).toHaveCount(0);

    await page.locator('[data-clip-id="b"]').click({ button: 'right', force: true });
    await expect(page.getByRole('menuitem', { name: 'Separate Audio' })).toBeVisible();
    await page.getByRole('menuitem', { name: 'Keyframable' }).hover({ force: true });
    await expect(page.getByTestId('clip-submenu').getByRole('menuitem')).toHaveText([
      'Volume',
      'Opacity',
      'Speed',
      '3D Rotation',
      'Position',
      'Zoom',
    ]);
    await page.screenshot({ path: '/tmp/ui-panels/shots/timeline-menu.png' });
    await page.getByRole('menuitem', { name: 'Remove Clip' }).click({ force: true });
    await expect(page.getByTestId('clip')).toHaveCount(2);
    await expect.poll(async () => (await savedClips(page)).map((c) => c.id).sort()).toEqual(['a', 's']);
  });

  test('marquee selects by overlap in either direction; a locked track does not drag', async ({ page }) => {
    await openEditor(page, {
      clips: [clip({ id: 'a', start: 1, duration: 3 }), clip({ id: 'b', start: 6, duration: 3, trackId: 1 })],
      tracks: [
        { id: 0, type: 'video', lock: true },
        { id: 1, type: 'video' },
      ],
    });
    const area = (await page.getByTestId('timeline-area').boundingBox())!;
    const a = await restingBox(page, 'a');
    const bottom = area.y + area.height - 10;
    // Bottom right to top left across clip a only.
    await page.mouse.move(a.x + a.width - 5, bottom);
    await page.mouse.down();
    await page.mouse.move(a.x + 5, a.y + 10, { steps: 5 });
    await expect(page.locator('[data-clip-id="a"]')).toHaveAttribute('data-selected', 'true');
    await expect(page.locator('[data-clip-id="b"]')).toHaveAttribute('data-selected', 'false');
    await page.mouse.up();

    // Pressing and moving a locked clip does not move it, but a click still selects it. Clip b
    // moved (+4 s) once the page has seen that release is saved with a where it was.
    await page.locator('[data-clip-id="b"]').click({ force: true });
    await drag(page, { x: a.x + 10, y: a.y + 20 }, { x: a.x + 200, y: a.y + 20 }, '[data-clip-id="a"]');
    const bb = await restingBox(page, 'b');
    await drag(page, { x: bb.x + 10, y: bb.y + 20 }, { x: bb.x + 50, y: bb.y + 20 }, '[data-clip-id="b"]');
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'b')?.start).toBeCloseTo(10, 1);
    expect((await savedClips(page)).find((c) => c.id === 'a').start).toBe(1);
    expect((await restingBox(page, 'a')).x).toBeCloseTo(a.x, 0);
    await page.locator('[data-clip-id="a"]').click({ force: true, position: { x: 15, y: 30 } });
    await expect(page.locator('[data-clip-id="a"]')).toHaveAttribute('data-selected', 'true');
    await expect(page.getByTestId('inspector')).toBeVisible();
  });

  test('add track makes an empty video row that the next clip change drops', async ({ page }) => {
    await openEditor(page, { clips: [clip({ id: 'a', start: 1, duration: 3 })], tracks: [{ id: 0, type: 'video' }] });
    await page.getByTestId('add-track').click({ force: true });
    await expect(page.getByTestId('track-header')).toHaveCount(2);
    await expect(page.getByTestId('track-header').nth(1)).toContainText('ID: 2');
    await page.screenshot({ path: '/tmp/ui-panels/shots/timeline-addtrack.png' });
    const h = (await page.locator('[data-clip-id="a"] [data-testid=fade-in-handle]').boundingBox())!;
    await page.mouse.move(h.x + 50, h.y + 20);
    await drag(page, { x: h.x + 3, y: h.y + 3 }, { x: h.x + 10, y: h.y + 3 }, '[data-testid=fade-in-handle]');
    await expect(page.getByTestId('track-header')).toHaveCount(1);
  });
});
