// The window-wide key map as one table of actions (`KEY_MAP`) and the decision read from it:
// which actions a key event runs, and whether the browser's own action for it is suppressed.
// Every matching row runs, top to bottom.

export type KeyAction =
  | { type: 'deleteSelection' }
  | { type: 'startExport' }
  | { type: 'undo' }
  | { type: 'redo' }
  | { type: 'toggleSnap' }
  | { type: 'splitAtPlayhead' }
  | { type: 'splitAllAndSelect'; side: 'left' | 'right' }
  | { type: 'copyClips' }
  | { type: 'pasteClips' }
  | { type: 'jumpToEdge'; direction: 1 | -1 }
  | { type: 'nudge'; seconds: number }
  | { type: 'togglePlay' }
  | { type: 'zoom'; step: number }
  | { type: 'sourceTogglePlay' }
  | { type: 'sourceInPoint' }
  | { type: 'sourceOutPoint' };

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
  /** an export is running: no key starts another */
  exporting: boolean;
}

export interface KeyDecision {
  actions: KeyAction[];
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
  /** the keys as a person reads them */
  keys: string;
  /** the action it runs (`EditorActions.run`) */
  name: KeyAction['type'];
  /** what it does */
  does: string;
  /** also acts while the key goes to a text field */
  inTextFields: boolean;
  /** the keys, and any further condition */
  match(e: KeyInput, key: string, ctx: KeyContext): boolean;
  /** the action; null takes the key without acting */
  action(ctx: KeyContext): KeyAction | null;
  /** the browser's own action for the key is suppressed */
  suppress: boolean;
}

// Letters compare in lower case; "." "," and Space by their physical key; Ctrl or Cmd is either.
const mod = (e: KeyInput) => e.ctrlKey || e.metaKey;

// A row that is ignored while the key goes to a text field, and one that acts there too.
const editor = (keys: string, does: string, match: KeyBinding['match'], action: KeyAction, suppress = true): KeyBinding => ({
  keys,
  name: action.type,
  does,
  inTextFields: false,
  match,
  action: () => action,
  suppress,
});
const anywhere = (keys: string, does: string, match: KeyBinding['match'], action: KeyAction, suppress = true): KeyBinding => ({
  ...editor(keys, does, match, action, suppress),
  inTextFields: true,
});

/** The window-wide key map, in the order its rows run. */
export const KEY_MAP: readonly KeyBinding[] = [
  editor('Delete or Backspace', 'deletes the selected clips or assets', (_e, k) => k === 'delete' || k === 'backspace', { type: 'deleteSelection' }, false),
  {
    keys: 'Ctrl or Cmd + Enter',
    name: 'startExport',
    does: 'starts an export',
    inTextFields: false,
    match: (e, k) => mod(e) && k === 'enter',
    // The key is taken either way; a second export never starts while one runs.
    action: (ctx) => (ctx.exporting ? null : { type: 'startExport' }),
    suppress: true,
  },
  editor('Ctrl or Cmd + Z', 'undoes the last edit', (e, k) => mod(e) && k === 'z' && !e.shiftKey, { type: 'undo' }),
  editor('Ctrl or Cmd + Y, or Ctrl or Cmd + Shift + Z', 'redoes the last undone edit', (e, k) => (mod(e) && k === 'y') || (mod(e) && e.shiftKey && k === 'z'), { type: 'redo' }),
  editor('Ctrl + T', 'turns magnetic snap on or off', (e, k) => e.ctrlKey && k === 't', { type: 'toggleSnap' }),
  editor('Alt + S', 'splits the clips under the playhead', (e, k) => e.altKey && k === 's', { type: 'splitAtPlayhead' }),
  editor('Ctrl or Cmd + Q', 'splits every clip at the playhead and selects the left parts', (e, k) => mod(e) && k === 'q', { type: 'splitAllAndSelect', side: 'left' }),
  editor('Ctrl or Cmd + W', 'splits every clip at the playhead and selects the right parts', (e, k) => mod(e) && k === 'w', { type: 'splitAllAndSelect', side: 'right' }),
  editor('Ctrl or Cmd + C', 'copies the selected clips', (e, k) => mod(e) && k === 'c', { type: 'copyClips' }),
  editor('Ctrl or Cmd + V', 'pastes the copied clips', (e, k) => mod(e) && k === 'v', { type: 'pasteClips' }),
  editor('Ctrl + "."', 'jumps to the next clip edge', (e) => e.ctrlKey && e.code === 'Period', { type: 'jumpToEdge', direction: 1 }),
  editor('Ctrl + ","', 'jumps to the previous clip edge', (e) => e.ctrlKey && e.code === 'Comma', { type: 'jumpToEdge', direction: -1 }),
  editor('Alt + "."', 'moves the playhead 0.01 s on', (e) => e.altKey && e.code === 'Period', { type: 'nudge', seconds: 0.01 }),
  editor('Alt + ","', 'moves the playhead 0.01 s back', (e) => e.altKey && e.code === 'Comma', { type: 'nudge', seconds: -0.01 }),
  editor('Space, the pointer not over the source pane', 'plays or pauses the timeline', (e, _k, ctx) => e.code === 'Space' && !ctx.pointerOverSource, { type: 'togglePlay' }),
  anywhere('Ctrl or Cmd + "="', 'zooms the timeline in', (e) => mod(e) && e.key === '=', { type: 'zoom', step: 10 }),
  anywhere('Ctrl or Cmd + "-"', 'zooms the timeline out', (e) => mod(e) && e.key === '-', { type: 'zoom', step: -10 }),
  anywhere('Space, the pointer over the source pane', 'plays or pauses the source pane', (e, _k, ctx) => e.code === 'Space' && ctx.pointerOverSource, { type: 'sourceTogglePlay' }),
  anywhere('I, the pointer over the source pane', "sets the source pane's in-point", (_e, k, ctx) => k === 'i' && ctx.pointerOverSource, { type: 'sourceInPoint' }, false),
  anywhere('O, the pointer over the source pane', "sets the source pane's out-point", (_e, k, ctx) => k === 'o' && ctx.pointerOverSource, { type: 'sourceOutPoint' }, false),
];

/** Runs the key map over one key event: every matching row, top to bottom. */
export function decideKey(e: KeyInput, ctx: KeyContext): KeyDecision {
  const actions: KeyAction[] = [];
  let prevent = false;
  if (!ctx.editorActive) return { actions, preventDefault: false };
  const key = (e.key ?? '').toLowerCase();
  for (const row of KEY_MAP) {
    if (ctx.inTextField && !row.inTextFields) continue;
    if (!row.match(e, key, ctx)) continue;
    const a = row.action(ctx);
    if (a) actions.push(a);
    if (row.suppress) prevent = true;
  }
  return { actions, preventDefault: prevent };
}

/** Alt + wheel zooms the timeline: down −20, otherwise +20. */
export function decideWheel(e: { altKey: boolean; deltaY: number }, ctx: Pick<KeyContext, 'editorActive'>): number | null {
  if (!ctx.editorActive || !e.altKey) return null;
  return e.deltaY > 0 ? -20 : 20;
}
