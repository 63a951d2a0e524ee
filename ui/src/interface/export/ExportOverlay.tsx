// Full-window layer while an export renders: its progress and the way to stop it.
import { useEffect, useRef } from 'react';
import { AnimatePresence } from 'motion/react';
import { FadeLayer } from '../common/FadeLayer';
import { X } from 'lucide-react';
import { glideSteps } from './glide';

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
            <div className="h-1.5 w-full overflow-hidden rounded-full bg-zinc-800/80">
              <GlidingBar pct={pct} />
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

/**
 * A bar that glides to its width (ease-out). Its width is set only at the moments it passes a
 * whole pixel, a few times for each percent: an animated width or transform had the whole window
 * drawn again sixty times a second for the length of the export.
 */
function GlidingBar({ pct }: { pct: number }) {
  const bar = useRef<HTMLDivElement>(null);
  const shown = useRef(0);
  useEffect(() => {
    const el = bar.current;
    const track = el?.parentElement;
    if (!el || !track) return;
    const timers = glideSteps(shown.current, (track.clientWidth * pct) / 100, window.devicePixelRatio || 1).map(({ at, width }) =>
      setTimeout(() => {
        shown.current = width;
        el.style.width = width + 'px';
      }, at),
    );
    return () => timers.forEach(clearTimeout);
  }, [pct]);
  return (
    <div
      ref={bar}
      data-testid="export-bar"
      className="h-full rounded-full bg-cyan-400 shadow-[0_0_12px] shadow-cyan-400/70"
      style={{ width: 0 }}
    />
  );
}
