// The question before a snapshot replaces the timeline.
import { AnimatePresence, motion } from 'motion/react';
import { AlertTriangle } from 'lucide-react';
import { FadeLayer } from '../common/FadeLayer';

export function RestoreConfirm({ target, onConfirm, onCancel }: { target: string | null; onConfirm: () => void; onCancel: () => void }) {
  return (
    <AnimatePresence>
      {target && (
        <FadeLayer
          key="restore"
          data-testid="restore-confirm"
          className="absolute inset-0 z-10 flex items-center justify-center bg-black/80 p-8"
        >
          <motion.div
            initial={{ scale: 0.95 }}
            animate={{ scale: 1 }}
            className="w-full max-w-sm rounded-2xl border border-red-500/30 bg-zinc-900 p-6 shadow-2xl shadow-red-950/30"
          >
            <AlertTriangle className="mb-3 animate-pulse text-red-500" size={30} />
            <h4 className="text-lg font-semibold text-white">Confirm Version Restore</h4>
            <p className="mt-2 text-sm leading-relaxed text-zinc-400">
              Are you sure you want to roll back the project to this state? Any unsaved changes in your current
              timeline session will be permanently lost.
            </p>
            <p className="mt-3 truncate rounded-md bg-black/50 px-3 py-2 font-mono text-[11px] text-zinc-400">
              Target: {target}
            </p>
            <div className="mt-5 grid grid-cols-2 gap-2">
              <button
                type="button"
                data-testid="restore-confirm-yes"
                onClick={onConfirm}
                className="rounded-lg bg-red-600 px-4 py-2 text-sm font-semibold text-white transition-colors hover:bg-red-500"
              >
                Confirm Restore
              </button>
              <button
                type="button"
                onClick={onCancel}
                className="rounded-lg border border-zinc-700 px-4 py-2 text-sm font-medium text-zinc-300 transition-colors hover:bg-zinc-800"
              >
                Cancel
              </button>
            </div>
          </motion.div>
        </FadeLayer>
      )}
    </AnimatePresence>
  );
}
