// Short messages at the bottom of the window. Any module may call `showNotify`; the one
// `ToastHost` mounted by the root shows the current message.
import { useSyncExternalStore } from 'react';
import { AnimatePresence, motion } from 'motion/react';

export type ToastKind = 'success' | 'error';

export interface ToastMessage {
  message: string;
  type: ToastKind;
  /** distinguishes two equal texts so the pill re-enters */
  seq: number;
}

export const TOAST_MS = 3000;

let current: ToastMessage | null = null;
let seq = 0;
const listeners = new Set<() => void>();

function emit() {
  for (const l of listeners) l();
}

/**
 * Shows `message` for 3 seconds, replacing a message on show. Each message's timer clears
 * whatever is shown when it fires, so a second message within 3 s of the first is cut short.
 */
export function showNotify(message: string, type: ToastKind = 'success'): void {
  current = { message: String(message), type, seq: ++seq };
  emit();
  setTimeout(() => {
    current = null;
    emit();
  }, TOAST_MS);
}

export function currentToast(): ToastMessage | null {
  return current;
}

function subscribe(cb: () => void) {
  listeners.add(cb);
  return () => listeners.delete(cb);
}

export function ToastHost() {
  const toast = useSyncExternalStore(subscribe, currentToast, currentToast);
  return (
    <div className="pointer-events-none fixed inset-x-0 bottom-8 z-[500] flex justify-center">
      <AnimatePresence>
        {toast && (
          <motion.div
            key={toast.seq}
            role="status"
            data-testid="toast"
            data-kind={toast.type}
            initial={{ opacity: 0, y: 50 }}
            animate={{ opacity: 1, y: 0 }}
            exit={{ opacity: 0, y: 20 }}
            transition={{ duration: 0.25, ease: 'easeOut' }}
            className={
              'flex items-center gap-3 rounded-full border bg-zinc-900 px-6 py-3 text-xs font-bold tracking-wider uppercase shadow-2xl shadow-black/60 ' +
              (toast.type === 'success' ? 'border-green-500/50 text-green-400' : 'border-red-500/50 text-red-400')
            }
          >
            <span
              className={
                'h-2 w-2 shrink-0 rounded-full ' + (toast.type === 'success' ? 'animate-pulse bg-green-500' : 'bg-red-500')
              }
            />
            <span>{toast.message}</span>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
