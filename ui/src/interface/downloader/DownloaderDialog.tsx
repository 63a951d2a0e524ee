// Brings a video from a web address into the open project through the host's downloader.
import { AnimatePresence, motion } from 'motion/react';
import { FadeLayer } from '../common/FadeLayer';
import { Link2, SquarePlay } from 'lucide-react';

export interface DownloaderDialogProps {
  open: boolean;
  url: string;
  busy: boolean;
  onUrl: (url: string) => void;
  onFetch: () => void;
  onClose: () => void;
}

export function DownloaderDialog(p: DownloaderDialogProps) {
  return (
    <AnimatePresence>
      {p.open && (
        <FadeLayer
          key="downloader"
          data-testid="downloader"
          className="fixed inset-0 z-[300] flex items-center justify-center bg-black/90"
          duration={0.15}
        >
          <motion.div
            initial={{ y: 20, opacity: 0 }}
            animate={{ y: 0, opacity: 1 }}
            exit={{ y: 20, opacity: 0 }}
            transition={{ duration: 0.2, ease: 'easeOut' }}
            className="w-full max-w-md overflow-hidden rounded-2xl border border-zinc-800 bg-zinc-950 shadow-2xl shadow-black"
          >
            <div className="h-0.5 bg-gradient-to-r from-transparent via-red-500 to-transparent" />
            <div className="p-6">
              <h3 className="flex items-center gap-2 text-sm font-black tracking-[0.2em] text-white">
                <SquarePlay size={20} className="text-red-500" /> YT DOWNLOAD
              </h3>
              <form
                className="mt-5 space-y-3"
                onSubmit={(e) => {
                  e.preventDefault();
                  if (!p.busy) p.onFetch();
                }}
              >
                <div className="relative">
                  <Link2 size={15} className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-zinc-600" />
                  <input
                    autoFocus
                    data-testid="dl-url"
                    value={p.url}
                    onChange={(e) => p.onUrl(e.target.value)}
                    placeholder="Video URL..."
                    className="w-full rounded-lg border border-zinc-800 bg-zinc-900 py-2.5 pr-3 pl-9 font-mono text-sm text-white outline-none placeholder:font-sans placeholder:text-zinc-600 focus:border-red-500 focus:ring-2 focus:ring-red-500/20"
                  />
                </div>
                <button
                  type="submit"
                  data-testid="dl-fetch"
                  disabled={p.busy}
                  className={
                    'w-full rounded-lg py-2.5 text-xs font-black tracking-[0.2em] transition-colors ' +
                    (p.busy
                      ? 'cursor-not-allowed bg-zinc-800 text-zinc-500'
                      : 'bg-red-600 text-white shadow-lg shadow-red-900/40 hover:bg-red-500')
                  }
                >
                  {p.busy ? 'DOWNLOADING...' : 'FETCH MEDIA'}
                </button>
                <button
                  type="button"
                  data-testid="dl-close"
                  onClick={p.onClose}
                  className="w-full rounded-lg py-2 text-xs font-medium text-zinc-500 transition-colors hover:text-zinc-200"
                >
                  {' Close '}
                </button>
              </form>
            </div>
          </motion.div>
        </FadeLayer>
      )}
    </AnimatePresence>
  );
}
