import { describe, expect, it, vi } from 'vitest';
import { createEditorStore } from '../../engine/store';
import { fakeDeps } from '../../engine/test-support/fakeDeps';
import { decideKey, decideWheel, KEY_MAP, type KeyContext, type KeyInput } from './keyMap';

const base: KeyContext = { editorActive: true, inTextField: false, pointerOverSource: false };
const k = (key: string, mods: Partial<KeyInput> = {}): KeyInput => ({
  key,
  code: mods.code ?? (key === ' ' ? 'Space' : key.length === 1 ? 'Key' + key.toUpperCase() : key),
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});
const types = (e: KeyInput, ctx: Partial<KeyContext> = {}) => decideKey(e, { ...base, ...ctx }).actions.map((a) => a.name);

describe('key map', () => {
  it.each([
    ['Delete', k('Delete'), ['deleteSelection'], false],
    ['Backspace', k('Backspace'), ['deleteSelection'], false],
    ['Ctrl+Enter', k('Enter', { ctrlKey: true }), ['startExport'], true],
    ['Cmd+Enter', k('Enter', { metaKey: true }), ['startExport'], true],
    ['Ctrl+Z', k('z', { ctrlKey: true }), ['undo'], true],
    ['Ctrl+Shift+Z (capital)', k('Z', { ctrlKey: true, shiftKey: true }), ['redo'], true],
    ['Ctrl+Y', k('y', { ctrlKey: true }), ['redo'], true],
    ['Ctrl+T', k('t', { ctrlKey: true }), ['toggleSnap'], true],
    ['Cmd+T is not Ctrl', k('t', { metaKey: true }), [], false],
    ['Alt+S', k('s', { altKey: true }), ['splitAtPlayhead'], true],
    ['Ctrl+Q', k('q', { ctrlKey: true }), ['splitAllAndSelectLeft'], true],
    ['Ctrl+W', k('w', { ctrlKey: true }), ['splitAllAndSelectRight'], true],
    ['Ctrl+C', k('c', { ctrlKey: true }), ['copyClips'], true],
    ['Ctrl+V', k('v', { ctrlKey: true }), ['pasteClips'], true],
    ['Ctrl+. by physical key', k('>', { ctrlKey: true, code: 'Period' }), ['nextEdge'], true],
    ['Alt+,', k(',', { altKey: true, code: 'Comma' }), ['nudgeBack'], true],
    ['Ctrl+Alt+. runs both rows', k('.', { ctrlKey: true, altKey: true, code: 'Period' }), ['nextEdge', 'nudgeOn'], true],
    ['Space', k(' '), ['togglePlay'], true],
    ['Ctrl+=', k('=', { ctrlKey: true, code: 'Equal' }), ['zoomIn'], true],
    ['Ctrl+-', k('-', { ctrlKey: true, code: 'Minus' }), ['zoomOut'], true],
  ])('%s', (_n, e, expected, prevent) => {
    const d = decideKey(e, base);
    expect(d.actions.map((a) => a.name)).toEqual(expected);
    expect(d.preventDefault).toBe(prevent);
  });

  it('text fields keep editor keys but still zoom', () => {
    expect(types(k('z', { ctrlKey: true }), { inTextField: true })).toEqual([]);
    expect(types(k('Delete'), { inTextField: true })).toEqual([]);
    expect(types(k('=', { ctrlKey: true }), { inTextField: true })).toEqual(['zoomIn']);
  });

  it('the source pane takes Space, I and O under the pointer', () => {
    expect(types(k(' '), { pointerOverSource: true })).toEqual(['sourceTogglePlay']);
    expect(types(k(' '), { pointerOverSource: true, inTextField: true })).toEqual(['sourceTogglePlay']);
    const i = decideKey(k('I', { shiftKey: true }), { ...base, pointerOverSource: true });
    expect(i.actions.map((a) => a.name)).toEqual(['sourceInPoint']);
    expect(i.preventDefault).toBe(false);
    expect(types(k('o'), { pointerOverSource: true })).toEqual(['sourceOutPoint']);
    expect(types(k('o'))).toEqual([]);
  });

  it('nothing acts outside the editor or behind a dialog', () => {
    for (const e of [k('Delete'), k('Enter', { ctrlKey: true }), k('z', { ctrlKey: true }), k('=', { ctrlKey: true })]) {
      expect(decideKey(e, { ...base, editorActive: false })).toEqual({ actions: [], preventDefault: false });
    }
  });

  it.each([
    ['deleteSelection', 'deleteSelection', []],
    ['undo', 'undo', []],
    ['redo', 'redo', []],
    ['splitAtPlayhead', 'splitAtPlayhead', []],
    ['splitAllAndSelectLeft', 'splitAllAndSelect', ['left']],
    ['splitAllAndSelectRight', 'splitAllAndSelect', ['right']],
    ['copyClips', 'copyClips', []],
    ['pasteClips', 'pasteClips', []],
  ] as const)('the %s row runs the store\'s %s', (name, method, args) => {
    const store = createEditorStore(fakeDeps());
    const spy = vi.spyOn(store, method);
    KEY_MAP.find((r) => r.name === name)!.perform({ store, startExport: () => {} });
    expect(spy).toHaveBeenCalledWith(...args);
  });

  it('every row has its own name; Ctrl+Enter starts the export and snap toggles', () => {
    expect(new Set(KEY_MAP.map((r) => r.name)).size).toBe(KEY_MAP.length);
    const store = createEditorStore(fakeDeps());
    const startExport = vi.fn();
    for (const r of decideKey(k('Enter', { ctrlKey: true }), base).actions) r.perform({ store, startExport });
    expect(startExport).toHaveBeenCalledTimes(1);
    const snap = store.getState().magneticSnap;
    for (const r of decideKey(k('t', { ctrlKey: true }), base).actions) r.perform({ store, startExport });
    expect(store.getState().magneticSnap).toBe(!snap);
  });

  it('Ctrl+Shift+Z never undoes', () => {
    expect(types(k('z', { ctrlKey: true, shiftKey: true }))).toEqual(['redo']);
  });

  it('Alt+wheel zooms by 20', () => {
    expect(decideWheel({ altKey: true, deltaY: 100 }, base)).toBe(-20);
    expect(decideWheel({ altKey: true, deltaY: -3 }, base)).toBe(20);
    expect(decideWheel({ altKey: false, deltaY: 100 }, base)).toBeNull();
    expect(decideWheel({ altKey: true, deltaY: 100 }, { editorActive: false })).toBeNull();
  });
});
