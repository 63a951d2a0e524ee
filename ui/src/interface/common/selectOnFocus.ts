// Number fields take a new value whole: a click or Tab into one selects what it holds, so what
// the person types replaces it (a click would otherwise leave the caret inside the old digits).
import type React from 'react';

const justFocused = new WeakSet<EventTarget>();

export const selectOnFocus = {
  onFocus(e: React.FocusEvent<HTMLInputElement>) {
    justFocused.add(e.currentTarget);
    e.currentTarget.select();
  },
  // The release of the click that gave the focus would put the caret where it was pressed.
  onMouseUp(e: React.MouseEvent<HTMLInputElement>) {
    if (justFocused.delete(e.currentTarget)) e.preventDefault();
  },
  onKeyDownCapture(e: React.KeyboardEvent<HTMLInputElement>) {
    justFocused.delete(e.currentTarget);
  },
};
