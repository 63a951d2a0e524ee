import { expect, test } from '@playwright/test';
import { expectToast, toastTexts } from './app-fixtures';
import { blockBox, clip, openEditor, savedClips } from './timeline-fixtures';

test.describe('inspector', () => {
  test('follows the selection and commits its fields on blur or Enter', async ({ page }) => {
    await openEditor(page, {
      clips: [clip({ id: 'a', start: 0, duration: 4 }), clip({ id: 'b', start: 6, duration: 4 })],
      tracks: [{ id: 0, type: 'video' }],
    });
    await expect(page.getByTestId('inspector')).toHaveCount(0);
    const a = await blockBox(page, 'a');
    await page.mouse.click(a.x + 20, a.y + 30);
    await expect(page.getByTestId('inspector')).toBeVisible();
    await page.screenshot({ path: '/tmp/ui-panels/shots/inspector-basic.png' });

    // Enter in Position Y commits y only.
    await page.getByTestId('field-pos-y').fill('120');
    await page.getByTestId('field-pos-y').press('Enter');
    await expect.poll(async () => (await savedClips(page))[0]?.keyframes?.position?.[0]?.value).toEqual({ x: 0, y: 120 });

    // Speed 20 shows and commits 10; the block gets shorter.
    await page.getByTestId('field-speed').fill('20');
    await expect(page.getByTestId('field-speed')).toHaveValue('10');
    await page.getByTestId('field-speed').blur();
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'a')?.keyframes?.speed?.[0]?.value).toBe(10);
    await expect.poll(async () => (await blockBox(page, 'a')).width).toBeCloseTo(4, 0);

    // An emptied opacity field commits nothing and shows the value again once left.
    const before = (await savedClips(page)).find((c) => c.id === 'a').keyframes.opacity;
    await expect(page.getByTestId('field-opacity')).toHaveValue('100');
    await page.getByTestId('field-opacity').fill('');
    await page.getByTestId('field-opacity').blur();
    await expect(page.getByTestId('field-opacity')).toHaveValue('100');
    await page.waitForTimeout(700);
    expect((await savedClips(page)).find((c) => c.id === 'a').keyframes.opacity).toEqual(before);
    await page.getByTestId('field-opacity').fill('50');
    await page.getByTestId('field-opacity').press('Enter');
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'a')?.keyframes?.opacity?.[0]?.value).toBe(0.5);

    // Fades write on every change.
    await page.getByTestId('field-fadein').fill('1.5');
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 'a')?.fadein).toBe(1.5);

    // A second clip added with Shift: no inspector.
    const b = await blockBox(page, 'b');
    await page.keyboard.down('Shift');
    await page.mouse.click(b.x + 20, b.y + 30);
    await page.keyboard.up('Shift');
    await expect(page.getByTestId('inspector')).toHaveCount(0);
  });

  test('effects tab: parameters of an applied effect and its removal; text clips have Basic only', async ({ page }) => {
    await openEditor(page, {
      clips: [
        clip({ id: 'a', start: 0, duration: 4, effects: [{ id: 'e1', name: 'camera_shake', category: 'video', instanceId: 'i1' }] }),
        clip({ id: 't', name: 'Hello', type: 'text', start: 5, duration: 4, trackId: 1, font: 'Roboto', dimensions: null }),
      ],
      tracks: [
        { id: 0, type: 'video' },
        { id: 1, type: 'text' },
      ],
      fonts: ['/home/u/trimlark_settings/fonts/Roboto.Bold.ttf'],
    });
    const a = await blockBox(page, 'a');
    await page.mouse.click(a.x + 20, a.y + 30);
    await page.getByTestId('inspector-tab-effects').click({ force: true });
    await expect(page.getByText('CAMERA SHAKE')).toBeVisible();
    await expect(page.getByTestId('param-value')).toHaveText(['0', '0', '0']);
    await page.screenshot({ path: '/tmp/ui-panels/shots/inspector-effects.png' });
    await page.getByTestId('effect-remove').click({ force: true });
    await expect(page.getByText('Drag an effect onto the clip')).toBeVisible();

    const t = await blockBox(page, 't');
    await page.mouse.click(t.x + 20, t.y + 30);
    await expect(page.getByTestId('inspector-tab-effects')).toHaveCount(0);
    await expect(page.getByTestId('field-font-size')).toHaveValue('40');
    await expect(page.getByTestId('field-font').locator('option')).toHaveText(['Roboto']);
    await page.getByTestId('inspector').evaluate((e) => e.querySelector('.tl-scroll')!.scrollTo(0, 400));
    await page.screenshot({ path: '/tmp/ui-panels/shots/inspector-text.png' });
    await page.getByTestId('field-text').fill('Hello\nWorld');
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 't')?.name).toBe('Hello\nWorld');
  });

  test('clicking from clip to clip: the header, tabs and content are the clicked clip\'s as soon as the click is handled', async ({ page }) => {
    await openEditor(page, {
      clips: [
        clip({ id: 'a', start: 0, duration: 4, effects: [{ id: 'e1', name: 'blur', category: 'video', instanceId: 'i1' }] }),
        clip({ id: 't', name: 'Holiday 2026', type: 'text', start: 5, duration: 4, trackId: 1, dimensions: null }),
        clip({ id: 'b', start: 10, duration: 4 }),
      ],
      tracks: [
        { id: 0, type: 'video' },
        { id: 1, type: 'text' },
      ],
    });
    const a = await blockBox(page, 'a');
    await page.mouse.click(a.x + 20, a.y + 30);
    await page.getByTestId('inspector-tab-effects').click({ force: true });
    await expect(page.getByTestId('effect-item')).toHaveCount(1);
    // Each click is sent from inside the page and the inspector read before the next task.
    const clickAndRead = (id: string) =>
      page.evaluate(async (id) => {
        document.querySelector(`[data-clip-id="${id}"]`)!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
        await new Promise((r) => setTimeout(r, 0));
        const q = (s: string) => document.querySelectorAll(`[data-testid="inspector"] ${s}`);
        return {
          title: q('[data-testid=inspector-title]')[0]?.textContent,
          tabs: Array.from(q('[data-testid^=inspector-tab-]')).map((e) => e.textContent),
          panels: Array.from(q('[data-testid$=-panel]')).map((e) => e.getAttribute('data-testid')),
          effects: q('[data-testid=effect-item]').length,
        };
      }, id);
    expect(await clickAndRead('t')).toEqual({ title: 'Holiday 2026', tabs: ['Basic'], panels: ['basic-panel'], effects: 0 });
    expect(await clickAndRead('b')).toEqual({ title: 'clip.mp4', tabs: ['Basic', 'Effects', 'Transitions'], panels: ['effects-panel'], effects: 0 });
    expect(await clickAndRead('a')).toEqual({ title: 'clip.mp4', tabs: ['Basic', 'Effects', 'Transitions'], panels: ['effects-panel'], effects: 1 });
  });

  test('number fields take what is typed after a click and Backspace; a font size no frame can hold is refused', async ({ page }) => {
    await openEditor(page, {
      clips: [clip({ id: 't', name: 'Hello', type: 'text', start: 0, duration: 4, trackId: 1, font: 'Roboto', dimensions: null, font_size: 40 })],
      tracks: [{ id: 1, type: 'text' }],
      fonts: ['/home/u/trimlark_settings/fonts/Roboto.Bold.ttf'],
    });
    const t = await blockBox(page, 't');
    await page.mouse.click(t.x + 20, t.y + 30);
    const size = page.getByTestId('field-font-size');
    await size.scrollIntoViewIfNeeded();
    const typeInto = async (text: string) => {
      // a click at the field's left: the caret would land before the right-aligned digits
      const box = (await size.boundingBox())!;
      await page.mouse.click(box.x + 3, box.y + box.height / 2);
      await page.keyboard.press('Backspace');
      await page.keyboard.type(text);
    };
    await typeInto('120');
    await expect(size).toHaveValue('120');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await savedClips(page)).find((c) => c.id === 't')?.font_size).toBe(120);
    await typeInto('111220');
    await page.keyboard.press('Enter');
    await expectToast(page, /font size must be a number from 1 to 1000/i);
    await page.waitForTimeout(700);
    expect((await savedClips(page)).find((c) => c.id === 't')?.font_size).toBe(120);
    expect((await toastTexts(page)).filter((t) => /font size/i.test(t))).toHaveLength(1);
    await expect(size).toHaveValue('120');
  });

  test('effects tab: each effect gets the controls and ranges of its kind', async ({ page }) => {
    const fx = (name: string, category: string, extra: Record<string, unknown> = {}) => ({ id: name, name, category, instanceId: 'i-' + name, ...extra });
    await openEditor(page, {
      clips: [
        clip({
          id: 'a',
          start: 0,
          duration: 4,
          effects: [fx('camera_shake', 'video', { hIntensity: 10 }), fx('blur', 'video'), fx('pitch', 'audio'), fx('microphone', 'audio'), fx('mystery', 'video')],
        }),
      ],
      tracks: [{ id: 0, type: 'video' }],
    });
    const a = await blockBox(page, 'a');
    await page.mouse.click(a.x + 20, a.y + 30);
    await page.getByTestId('inspector-tab-effects').click({ force: true });
    const items = page.getByTestId('effect-item');
    await expect(items).toHaveCount(5);
    // Unset parameters show 0 while the knob stands in the middle of the range.
    const ranges = (i: number) =>
      items.nth(i).locator('input[type=range]').evaluateAll((els) => els.map((e) => [(e as HTMLInputElement).min, (e as HTMLInputElement).max, (e as HTMLInputElement).value]));
    expect(await ranges(0)).toEqual([['0', '50', '25'], ['0', '50', '10'], ['0', '50', '25']]);
    await expect(items.nth(0).getByTestId('param-value')).toHaveText(['0', '10', '0']);
    expect(await ranges(1)).toEqual([['0', '100', '50']]);
    expect(await ranges(2)).toEqual([['-24', '24', '0']]);
    await expect(items.nth(2).getByText('Pitch (Semitones)')).toBeVisible();
    await expect(items.nth(3).getByTestId('effect-active')).toHaveAttribute('aria-checked', 'false');
    await items.nth(3).getByTestId('effect-active').click({ force: true });
    await expect.poll(async () => (await savedClips(page))[0]?.effects?.find((e: { name: string }) => e.name === 'microphone')?.active).toBe(true);
    await expect(items.nth(4).getByText('No configurable parameters for this effect.')).toBeVisible();
  });
});
