// The window-wide key map as a pure decision: which actions a key event runs, and whether the
// browser's own action for it is suppressed. Every matching row runs, top to bottom.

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

export function decideKey(e: KeyInput, ctx: KeyContext): KeyDecision {
  const actions: KeyAction[] = [];
  let prevent = false;
  if (!ctx.editorActive) return { actions, preventDefault: false };
  const key = (e.key ?? '').toLowerCase();
  const mod = e.ctrlKey || e.metaKey;
  const ctrl = e.ctrlKey;
  const run = (a: KeyAction, suppress = true) => {
    actions.push(a);
    if (suppress) prevent = true;
  };

  if (!ctx.inTextField) {
    if (key === 'delete' || key === 'backspace') run({ type: 'deleteSelection' }, false);
    if (mod && key === 'enter') {
      // The key is taken either way; a second export never starts while one runs.
      if (ctx.exporting) prevent = true;
      else run({ type: 'startExport' });
    }
    if (mod && key === 'z' && !e.shiftKey) run({ type: 'undo' });
    if ((mod && key === 'y') || (mod && e.shiftKey && key === 'z')) run({ type: 'redo' });
    if (ctrl && key === 't') run({ type: 'toggleSnap' });
    if (e.altKey && key === 's') run({ type: 'splitAtPlayhead' });
    if (mod && key === 'q') run({ type: 'splitAllAndSelect', side: 'left' });
    if (mod && key === 'w') run({ type: 'splitAllAndSelect', side: 'right' });
    if (mod && key === 'c') run({ type: 'copyClips' });
    if (mod && key === 'v') run({ type: 'pasteClips' });
    if (ctrl && e.code === 'Period') run({ type: 'jumpToEdge', direction: 1 });
    if (ctrl && e.code === 'Comma') run({ type: 'jumpToEdge', direction: -1 });
    if (e.altKey && e.code === 'Period') run({ type: 'nudge', seconds: 0.01 });
    if (e.altKey && e.code === 'Comma') run({ type: 'nudge', seconds: -0.01 });
    if (e.code === 'Space' && !ctx.pointerOverSource) run({ type: 'togglePlay' });
  }

  if (mod && e.key === '=') run({ type: 'zoom', step: 10 });
  if (mod && e.key === '-') run({ type: 'zoom', step: -10 });
  if (e.code === 'Space' && ctx.pointerOverSource) run({ type: 'sourceTogglePlay' });
  if (key === 'i' && ctx.pointerOverSource) run({ type: 'sourceInPoint' }, false);
  if (key === 'o' && ctx.pointerOverSource) run({ type: 'sourceOutPoint' }, false);

  return { actions, preventDefault: prevent };
}

/** Alt + wheel zooms the timeline: down −20, otherwise +20. */
export function decideWheel(e: { altKey: boolean; deltaY: number }, ctx: Pick<KeyContext, 'editorActive'>): number | null {
  if (!ctx.editorActive || !e.altKey) return null;
  return e.deltaY > 0 ? -20 : 20;
}
