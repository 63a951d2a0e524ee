// Full-window layer while an export renders: its progress and the way to stop it.
import { AnimatePresence, motion } from 'motion/react';
import { FadeLayer } from '../common/FadeLayer';
import { X } from 'lucide-react';

export function ExportOverlay({ rendering, progress, onAbort }: { rendering: boolean; progress: number; onAbort: () => void }) {
  const pct = Math.max(0, Math.min(100, Math.round(Number.isFinite(progress) ? progress : 0)));
  return (
    <AnimatePresence>
      {/* The host's 100 after the assembly means done, even before the call itself answers. */}
      {rendering && pct < 100 && (
        <FadeLayer
          key="export-overlay"
          data-testid="export-overlay"
          className="fixed inset-0 z-[900] flex items-center justify-center bg-[#050507]/95 backdrop-blur-2xl"
          duration={0.2}
        >
          <div className="flex w-80 flex-col items-center">
            <div className="mb-8 flex h-16 w-16 items-center justify-center rounded-full border border-cyan-500/20 bg-cyan-500/5">
              <div className="h-8 w-8 animate-spin rounded-full border-2 border-cyan-400/20 border-t-cyan-400" />
            </div>
            <div className="h-1.5 w-full overflow-hidden rounded-full bg-zinc-800/80">
              <motion.div
                data-testid="export-bar"
                className="h-full rounded-full bg-cyan-400 shadow-[0_0_12px] shadow-cyan-400/70"
                initial={{ width: 0 }}
                animate={{ width: pct + '%' }}
                transition={{ duration: 0.4, ease: 'easeOut' }}
              />
            </div>
            <div className="mt-4 font-mono text-xs tracking-[0.2em] text-zinc-400" data-testid="export-label">
              Rendering Master: <span className="text-cyan-300">{pct}%</span>
            </div>
            <button
              type="button"
              data-testid="export-abort"
              onClick={onAbort}
              className="mt-10 flex items-center gap-2 rounded-full border border-red-500/40 bg-red-500/10 px-5 py-2 text-xs font-semibold tracking-wider text-red-300 transition-colors hover:bg-red-500/20 hover:text-red-200"
            >
              <X size={14} /> Abort Mission
            </button>
          </div>
        </FadeLayer>
      )}
    </AnimatePresence>
  );
}
