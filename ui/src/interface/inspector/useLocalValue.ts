// A number field's editable copy of its shown value, committed when the field is left or on
// Enter. Every number field of the inspector goes through it, so they share one rule for Enter.
import type React from 'react';
import { useRef, useState } from 'react';
import { parseNumber } from './inspectorMath';

export type BlurOrEnter = React.FocusEvent<HTMLInputElement> | React.KeyboardEvent<HTMLInputElement>;

/**
 * Returns the local text, its setter and `handleBlurOrEnter`. The local text follows the shown
 * value: it is replaced in the same render in which the shown value changes, so no frame shows
 * a value that is no longer the clip's.
 */
export function useLocalValue(shown: string, commit: (n: number) => void) {
  const [local, setLocal] = useState(shown);
  const [following, setFollowing] = useState(shown);
  let current = local;
  if (following !== shown) {
    setFollowing(shown);
    setLocal(shown);
    current = shown;
  }
  // Enter commits and leaves the field; the blur that follows has nothing more to commit.
  const entered = useRef(false);
  const handleBlurOrEnter = (e: BlurOrEnter) => {
    if (e.type === 'keydown' && (e as React.KeyboardEvent).key !== 'Enter') return;
    if (e.type === 'blur' && entered.current) {
      entered.current = false;
      return;
    }
    const n = parseNumber(String(current));
    if (n !== null) commit(n);
    // Left empty, unreadable or refused, the field shows the value again (a new value comes
    // back through `shown`).
    setLocal(shown);
    if (e.type === 'keydown') {
      entered.current = true;
      (e.currentTarget as HTMLInputElement).blur();
    }
  };
  return [current, setLocal, handleBlurOrEnter] as const;
}
