import { describe, expect, it } from 'vitest';
import { decideKey, decideWheel, type KeyContext, type KeyInput } from './keyMap';

const base: KeyContext = { editorActive: true, inTextField: false, pointerOverSource: false, exporting: false };
const k = (key: string, mods: Partial<KeyInput> = {}): KeyInput => ({
  key,
  code: mods.code ?? (key === ' ' ? 'Space' : key.length === 1 ? 'Key' + key.toUpperCase() : key),
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});
const types = (e: KeyInput, ctx: Partial<KeyContext> = {}) => decideKey(e, { ...base, ...ctx }).actions.map((a) => a.type);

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
    ['Ctrl+Q', k('q', { ctrlKey: true }), ['splitAllAndSelect'], true],
    ['Ctrl+W', k('w', { ctrlKey: true }), ['splitAllAndSelect'], true],
    ['Ctrl+C', k('c', { ctrlKey: true }), ['copyClips'], true],
    ['Ctrl+V', k('v', { ctrlKey: true }), ['pasteClips'], true],
    ['Ctrl+. by physical key', k('>', { ctrlKey: true, code: 'Period' }), ['jumpToEdge'], true],
    ['Alt+,', k(',', { altKey: true, code: 'Comma' }), ['nudge'], true],
    ['Ctrl+Alt+. runs both rows', k('.', { ctrlKey: true, altKey: true, code: 'Period' }), ['jumpToEdge', 'nudge'], true],
    ['Space', k(' '), ['togglePlay'], true],
    ['Ctrl+=', k('=', { ctrlKey: true, code: 'Equal' }), ['zoom'], true],
    ['Ctrl+-', k('-', { ctrlKey: true, code: 'Minus' }), ['zoom'], true],
  ])('%s', (_n, e, expected, prevent) => {
    const d = decideKey(e, base);
    expect(d.actions.map((a) => a.type)).toEqual(expected);
    expect(d.preventDefault).toBe(prevent);
  });

  it('text fields keep editor keys but still zoom', () => {
    expect(types(k('z', { ctrlKey: true }), { inTextField: true })).toEqual([]);
    expect(types(k('Delete'), { inTextField: true })).toEqual([]);
    expect(types(k('=', { ctrlKey: true }), { inTextField: true })).toEqual(['zoom']);
  });

  it('the source pane takes Space, I and O under the pointer', () => {
    expect(types(k(' '), { pointerOverSource: true })).toEqual(['sourceTogglePlay']);
    expect(types(k(' '), { pointerOverSource: true, inTextField: true })).toEqual(['sourceTogglePlay']);
    const i = decideKey(k('I', { shiftKey: true }), { ...base, pointerOverSource: true });
    expect(i.actions.map((a) => a.type)).toEqual(['sourceInPoint']);
    expect(i.preventDefault).toBe(false);
    expect(types(k('o'), { pointerOverSource: true })).toEqual(['sourceOutPoint']);
    expect(types(k('o'))).toEqual([]);
  });

  it('nothing acts outside the editor or behind a dialog', () => {
    for (const e of [k('Delete'), k('Enter', { ctrlKey: true }), k('z', { ctrlKey: true }), k('=', { ctrlKey: true })]) {
      expect(decideKey(e, { ...base, editorActive: false })).toEqual({ actions: [], preventDefault: false });
    }
  });

  it('no second export starts while one runs', () => {
    const d = decideKey(k('Enter', { ctrlKey: true }), { ...base, exporting: true });
    expect(d.actions).toEqual([]);
    expect(d.preventDefault).toBe(true);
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
