// The window-wide key map as one table (`KEY_MAP`): each row holds its keys, what it does and
// the doing itself; and the decision read from it: which rows a key event runs, and whether the
// browser's own action for it is suppressed. Every matching row runs, top to bottom.
import type { EditorStore } from '../../engine/store';
import { zoomBy } from '../timeline/viewState';
import { jumpToEdge, seek, togglePlay } from '../timeline/playback';
import { sourceControlsOf } from '../monitors/SourceMonitor';
import { showNotify } from '../common/notify';

/** What the rows act on. */
export interface KeyTarget {
  store: EditorStore;
  /** starts an export unless one runs */
  startExport(): void;
}

export interface KeyInput {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface KeyContext {
  /** the editor screen is shown and no dialog covers it */
  editorActive: boolean;
  /** the key goes to an input, a text area or an editable element */
  inTextField: boolean;
  pointerOverSource: boolean;
}

export interface KeyDecision {
  /** the rows that run, in order */
  actions: KeyBinding[];
  preventDefault: boolean;
}

export function isTextTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el !== 'object' || !('tagName' in el)) return false;
  const tag = String(el.tagName).toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || Boolean(el.isContentEditable);
}

/** One row of the key map. */
export interface KeyBinding {
  /** the action's name */
  name: string;
  /** the keys as a person reads them */
  keys: string;
  /** what it does */
  label: string;
  /** also acts while the key goes to a text field */
  inTextFields: boolean;
  /** the keys, and any further condition */
  test(e: KeyInput, key: string, ctx: KeyContext): boolean;
  /** does it */
  perform(t: KeyTarget): void;
  /** the browser's own action for the key is suppressed */
  suppress: boolean;
}

// Letters compare in lower case; "." "," and Space by their physical key; Ctrl or Cmd is either.
const mod = (e: KeyInput) => e.ctrlKey || e.metaKey;

type Row = Pick<KeyBinding, 'name' | 'keys' | 'label' | 'test' | 'perform'> & Partial<Pick<KeyBinding, 'inTextFields' | 'suppress'>>;
const row = (r: Row): KeyBinding => ({ inTextFields: false, suppress: true, ...r });

/** The window-wide key map, in the order its rows run. */
export const KEY_MAP: readonly KeyBinding[] = [
  row({
    name: 'deleteSelection',
    keys: 'Delete or Backspace',
    label: 'deletes the selected clips or assets',
    test: (_e, k) => k === 'delete' || k === 'backspace',
    perform: (t) => t.store.deleteSelection(),
    suppress: false,
  }),
  row({
    name: 'startExport',
    keys: 'Ctrl or Cmd + Enter',
    label: 'starts an export',
    // The key is taken while an export runs too; no second one starts.
    test: (e, k) => mod(e) && k === 'enter',
    perform: (t) => t.startExport(),
  }),
  row({ name: 'undo', keys: 'Ctrl or Cmd + Z', label: 'undoes the last edit', test: (e, k) => mod(e) && k === 'z' && !e.shiftKey, perform: (t) => t.store.undo() }),
  row({
    name: 'redo',
    keys: 'Ctrl or Cmd + Y, or Ctrl or Cmd + Shift + Z',
    label: 'redoes the last undone edit',
    test: (e, k) => (mod(e) && k === 'y') || (mod(e) && e.shiftKey && k === 'z'),
    perform: (t) => t.store.redo(),
  }),
  row({
    name: 'toggleSnap',
    keys: 'Ctrl + T',
    label: 'turns magnetic snap on or off',
    test: (e, k) => e.ctrlKey && k === 't',
    perform: ({ store }) => {
      const on = !store.getState().magneticSnap;
      store.update({ magneticSnap: on });
      showNotify('Magnetic Snap: ' + (on ? 'ON' : 'OFF'), 'success');
    },
  }),
  row({ name: 'splitAtPlayhead', keys: 'Alt + S', label: 'splits the clips under the playhead', test: (e, k) => e.altKey && k === 's', perform: (t) => t.store.splitAtPlayhead() }),
  row({
    name: 'splitAllAndSelectLeft',
    keys: 'Ctrl or Cmd + Q',
    label: 'splits every clip at the playhead and selects the left parts',
    test: (e, k) => mod(e) && k === 'q',
    perform: (t) => t.store.splitAllAndSelect('left'),
  }),
  row({
    name: 'splitAllAndSelectRight',
    keys: 'Ctrl or Cmd + W',
    label: 'splits every clip at the playhead and selects the right parts',
    test: (e, k) => mod(e) && k === 'w',
    perform: (t) => t.store.splitAllAndSelect('right'),
  }),
  row({ name: 'copyClips', keys: 'Ctrl or Cmd + C', label: 'copies the selected clips', test: (e, k) => mod(e) && k === 'c', perform: (t) => t.store.copyClips() }),
  row({ name: 'pasteClips', keys: 'Ctrl or Cmd + V', label: 'pastes the copied clips', test: (e, k) => mod(e) && k === 'v', perform: (t) => t.store.pasteClips() }),
  row({ name: 'nextEdge', keys: 'Ctrl + "."', label: 'jumps to the next clip edge', test: (e) => e.ctrlKey && e.code === 'Period', perform: (t) => jumpToEdge(t.store, 1) }),
  row({ name: 'previousEdge', keys: 'Ctrl + ","', label: 'jumps to the previous clip edge', test: (e) => e.ctrlKey && e.code === 'Comma', perform: (t) => jumpToEdge(t.store, -1) }),
  row({
    name: 'nudgeOn',
    keys: 'Alt + "."',
    label: 'moves the playhead 0.01 s on',
    test: (e) => e.altKey && e.code === 'Period',
    perform: ({ store }) => seek(store, store.getState().playbackClock + 0.01),
  }),
  row({
    name: 'nudgeBack',
    keys: 'Alt + ","',
    label: 'moves the playhead 0.01 s back',
    test: (e) => e.altKey && e.code === 'Comma',
    perform: ({ store }) => seek(store, store.getState().playbackClock - 0.01),
  }),
  row({
    name: 'togglePlay',
    keys: 'Space, the pointer not over the source pane',
    label: 'plays or pauses the timeline',
    test: (e, _k, ctx) => e.code === 'Space' && !ctx.pointerOverSource,
    perform: (t) => togglePlay(t.store),
  }),
  row({ name: 'zoomIn', keys: 'Ctrl or Cmd + "="', label: 'zooms the timeline in', test: (e) => mod(e) && e.key === '=', perform: (t) => zoomBy(t.store, 10), inTextFields: true }),
  row({ name: 'zoomOut', keys: 'Ctrl or Cmd + "-"', label: 'zooms the timeline out', test: (e) => mod(e) && e.key === '-', perform: (t) => zoomBy(t.store, -10), inTextFields: true }),
  row({
    name: 'sourceTogglePlay',
    keys: 'Space, the pointer over the source pane',
    label: 'plays or pauses the source pane',
    test: (e, _k, ctx) => e.code === 'Space' && ctx.pointerOverSource,
    perform: (t) => sourceControlsOf(t.store)?.togglePlay(),
    inTextFields: true,
  }),
  row({
    name: 'sourceInPoint',
    keys: 'I, the pointer over the source pane',
    label: "sets the source pane's in-point",
    test: (_e, k, ctx) => k === 'i' && ctx.pointerOverSource,
    perform: (t) => sourceControlsOf(t.store)?.markIn(),
    inTextFields: true,
    suppress: false,
  }),
  row({
    name: 'sourceOutPoint',
    keys: 'O, the pointer over the source pane',
    label: "sets the source pane's out-point",
    test: (_e, k, ctx) => k === 'o' && ctx.pointerOverSource,
    perform: (t) => sourceControlsOf(t.store)?.markOut(),
    inTextFields: true,
    suppress: false,
  }),
];

/** True for the rows the source pane handles (nothing further down sees their keys). */
export const isSourceRow = (r: KeyBinding) => r.name.startsWith('source');

/** Runs the key map over one key event: every matching row, top to bottom. */
export function decideKey(e: KeyInput, ctx: KeyContext): KeyDecision {
  const actions: KeyBinding[] = [];
  let prevent = false;
  if (!ctx.editorActive) return { actions, preventDefault: false };
  const key = (e.key ?? '').toLowerCase();
  for (const r of KEY_MAP) {
    if (ctx.inTextField && !r.inTextFields) continue;
    if (!r.test(e, key, ctx)) continue;
    actions.push(r);
    if (r.suppress) prevent = true;
  }
  return { actions, preventDefault: prevent };
}

/** Alt + wheel zooms the timeline: down −20, otherwise +20. */
export function decideWheel(e: { altKey: boolean; deltaY: number }, ctx: Pick<KeyContext, 'editorActive'>): number | null {
  if (!ctx.editorActive || !e.altKey) return null;
  return e.deltaY > 0 ? -20 : 20;
}
