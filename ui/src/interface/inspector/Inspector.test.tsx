// @vitest-environment jsdom
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { EditorStore } from '../../engine/store';
import { initialEditorState, type Asset, type Clip, type EditorState } from '../../engine/types';
import { Inspector } from './Inspector';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** Just what the inspector reads and calls of a store; the writes it asks for are recorded. */
function fakeStore(init: Partial<EditorState>) {
  let state: EditorState = { ...initialEditorState(), ...init };
  const subs = new Set<() => void>();
  const keyframes: [string, string, unknown][] = [];
  const store = {
    getState: () => state,
    subscribe(cb: () => void) {
      subs.add(cb);
      return () => subs.delete(cb);
    },
    update(change: Partial<EditorState> | ((s: EditorState) => Partial<EditorState>)) {
      state = { ...state, ...(typeof change === 'function' ? change(state) : change) };
      subs.forEach((s) => s());
    },
    updateKeyframes(id: string, lane: string, value: unknown) {
      keyframes.push([id, lane, value]);
    },
    removeEffectFromClip() {},
    updateEffectParams() {},
  };
  return { store: store as unknown as EditorStore, keyframes, select: (id: string) => act(() => store.update({ selectedClipIds: [id] })) };
}

const video = (name: string): Asset => ({ name, path: '/p/videos/' + name, duration: 20, type: 'video', thumbnailUrl: '' });
const clip = (over: Partial<Clip>): Clip => ({
  id: 'c', name: 'a.mp4', start: 0, duration: 4, originalduration: 4, color: 'bg-blue-600', trackId: 0, maxduration: 20, beginmoment: 0, ...over,
});

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  host = document.body.appendChild(document.createElement('div'));
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const q = (id: string) => host.querySelector<HTMLElement>(`[data-testid="${id}"]`);
const input = (id: string) => q(id) as HTMLInputElement;

function type(el: HTMLInputElement, text: string) {
  act(() => {
    el.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(el, text);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const press = (el: HTMLElement, key: string) => act(() => void el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true })));
const click = (el: HTMLElement) => act(() => void el.dispatchEvent(new MouseEvent('click', { bubbles: true })));

function shown() {
  return {
    title: q('inspector-title')?.textContent,
    tabs: Array.from(host.querySelectorAll('[data-testid^="inspector-tab-"]')).map((b) => b.textContent),
    basic: !!q('basic-panel'),
    effects: host.querySelectorAll('[data-testid="effect-item"]').length,
    effectsPanel: !!q('effects-panel'),
  };
}

describe('inspector', () => {
  it('header, tabs and content belong to the selected clip in the render that selects it', () => {
    const clips = [
      clip({ id: 'v', name: 'a.mp4', effects: [{ id: 'blur', name: 'blur', category: 'video', instanceId: 'i1' }] }),
      clip({ id: 't', name: 'Holiday 2026', type: 'text', start: 5, trackId: 1 }),
      clip({ id: 'w', name: 'b.mp4', start: 10 }),
    ];
    const { store, select } = fakeStore({ clips, assets: [video('a.mp4'), video('b.mp4')], selectedClipIds: ['v'] });
    act(() => root.render(createElement(Inspector, { store })));
    click(q('inspector-tab-effects')!);
    expect(shown()).toMatchObject({ title: 'a.mp4', effects: 1 });

    select('t');
    expect(shown()).toEqual({ title: 'Holiday 2026', tabs: ['Basic'], basic: true, effects: 0, effectsPanel: false });
    expect(input('field-text').value).toBe('Holiday 2026');

    // Back on a media clip the Effects tab chosen before is shown again, with this clip's effects.
    select('w');
    expect(shown()).toEqual({ title: 'b.mp4', tabs: ['Basic', 'Effects', 'Transitions'], basic: false, effects: 0, effectsPanel: true });
  });

  it('a field typed in and not left does not carry its text to the next clip', () => {
    const clips = [clip({ id: 'a' }), clip({ id: 'b', start: 6 })];
    const { store, select, keyframes } = fakeStore({ clips, assets: [video('a.mp4')], selectedClipIds: ['a'] });
    act(() => root.render(createElement(Inspector, { store })));
    click(q('inspector-tab-basic')!);
    type(input('field-pos-x'), '50');
    select('b');
    expect(input('field-pos-x').value).toBe('0');
    // Nor does it land on the clip selected since.
    act(() => input('field-pos-x').blur());
    expect(keyframes).toEqual([]);
  });

  it.each([
    { field: 'field-opacity', typed: '50', lane: 'opacity', value: 0.5 },
    { field: 'field-speed', typed: '20', lane: 'speed', value: 10 },
    { field: 'field-pos-y', typed: '120', lane: 'position', value: { x: 0, y: 120 } },
    { field: 'field-zoom', typed: '2', lane: 'zoom', value: 2 },
  ])('Enter in $field commits once and leaves the field', ({ field, typed, lane, value }) => {
    const { store, keyframes } = fakeStore({ clips: [clip({ id: 'a' })], assets: [video('a.mp4')], selectedClipIds: ['a'] });
    act(() => root.render(createElement(Inspector, { store })));
    click(q('inspector-tab-basic')!);
    const el = input(field);
    type(el, typed);
    press(el, 'Enter');
    expect(document.activeElement).not.toBe(el);
    expect(keyframes).toEqual([['a', lane, value]]);
  });
});
