// A modal carousel of the important news items.
import { useEffect, useState } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { FadeLayer } from '../common/FadeLayer';
import { AlertOctagon, ArrowUpRight, ChevronLeft, ChevronRight, Sparkles, X } from 'lucide-react';
import { isWebLink, openExternal } from '../common/links';
import { useEditorStoreApi } from '../../engine/useEditorStore';
import type { Notification } from './NotificationCenter';

export function NotificationSpotlight({ items, open, onClose }: { items: Notification[]; open: boolean; onClose: () => void }) {
  const [index, setIndex] = useState(0);
  const store = useEditorStoreApi();
  useEffect(() => {
    if (open) setIndex(0);
  }, [open]);
  const n = items[Math.min(index, items.length - 1)];
  const many = items.length > 1;
  return (
    <AnimatePresence>
      {open && n && (
        <motion.div
          key="spotlight"
          className="fixed inset-0 z-[800] flex items-center justify-center"
          data-testid="spotlight"
          initial={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.2 }}
        >
          <FadeLayer
            key="spot-layer"
            data-testid="spotlight-layer"
            className="absolute inset-0 bg-black/80 backdrop-blur-md"
            onClick={onClose}
          />
          <motion.div
            key={'spot-' + index}
            data-testid="spotlight-card"
            className="relative w-[520px] max-w-[90vw] overflow-hidden rounded-3xl border border-zinc-800 bg-zinc-950 shadow-2xl shadow-cyan-950/30"
            initial={{ opacity: 0, scale: 0.88, y: 24 }}
            animate={{ opacity: 1, scale: 1, y: 0 }}
            exit={{ opacity: 0, scale: 0.92, y: -16 }}
            transition={{ type: 'spring', stiffness: 280, damping: 24 }}
          >
            <button
              type="button"
              aria-label="Close"
              data-testid="spotlight-close"
              onClick={onClose}
              className="absolute top-4 right-4 z-20 rounded-full bg-black/60 p-1.5 text-zinc-400 backdrop-blur transition-colors hover:bg-zinc-800 hover:text-white"
            >
              <X size={16} />
            </button>
            <div
              data-testid="spotlight-badge"
              className={
                'absolute top-4 left-4 z-20 flex items-center gap-1.5 rounded-full border px-3 py-1 text-[11px] font-bold tracking-wider uppercase backdrop-blur ' +
                (n.type_ === 'update'
                  ? 'border-cyan-400/40 bg-cyan-500/15 text-cyan-300'
                  : 'border-red-400/40 bg-red-500/15 text-red-300')
              }
            >
              {n.type_ === 'update' ? <Sparkles size={12} /> : <AlertOctagon size={12} />}
              {n.type_ === 'update' ? 'Update' : 'Urgent'}
            </div>
            {n.image ? (
              <div className="relative h-52 w-full">
                <img src={n.image} alt="" className="h-full w-full object-cover" onError={(e) => (e.currentTarget.style.visibility = 'hidden')} />
                <div className="absolute inset-0 bg-gradient-to-b from-transparent via-zinc-950/30 to-zinc-950" />
              </div>
            ) : (
              <div className="h-20 bg-[radial-gradient(ellipse_at_top,rgba(34,211,238,0.18),transparent_70%)]" />
            )}
            <div className="px-8 pt-2 pb-7">
              <h3 className="text-xl font-bold text-white">{n.title}</h3>
              <p className="mt-2 text-sm leading-relaxed text-zinc-400">{n.description}</p>
              {n.link && isWebLink(n.link) && (
                <a
                  href={n.link}
                  rel="noreferrer noopener"
                  target="_blank"
                  data-testid="spotlight-link"
                  onClick={(e) => {
                    e.preventDefault();
                    void openExternal(store.deps, n.link!);
                  }}
                  className="mt-5 inline-flex items-center gap-1.5 rounded-lg bg-cyan-500 px-4 py-2 text-sm font-semibold text-black transition-colors hover:bg-cyan-400"
                >
                  {n.link_text ? n.link_text : 'View Details'} <ArrowUpRight size={15} />
                </a>
              )}
              {many && (
                <div className="mt-6 flex items-center justify-between">
                  <button
                    type="button"
                    aria-label="Previous"
                    data-testid="spotlight-prev"
                    disabled={index === 0}
                    onClick={() => setIndex((i) => Math.max(0, i - 1))}
                    className="rounded-full border border-zinc-800 p-2 text-zinc-300 transition-colors hover:bg-zinc-800 disabled:opacity-30 disabled:hover:bg-transparent"
                  >
                    <ChevronLeft size={16} />
                  </button>
                  <div className="flex items-center gap-1.5">
                    {items.map((it, i) => (
                      <button
                        key={it.id ?? i}
                        type="button"
                        aria-label={`Item ${i + 1}`}
                        data-testid="spotlight-dot"
                        onClick={() => setIndex(i)}
                        className={'h-1.5 rounded-full transition-all ' + (i === index ? 'w-6 bg-cyan-400' : 'w-1.5 bg-zinc-700 hover:bg-zinc-500')}
                      />
                    ))}
                  </div>
                  <button
                    type="button"
                    aria-label="Next"
                    data-testid="spotlight-next"
                    disabled={index === items.length - 1}
                    onClick={() => setIndex((i) => Math.min(items.length - 1, i + 1))}
                    className="rounded-full border border-zinc-800 p-2 text-zinc-300 transition-colors hover:bg-zinc-800 disabled:opacity-30 disabled:hover:bg-transparent"
                  >
                    <ChevronRight size={16} />
                  </button>
                </div>
              )}
            </div>
          </motion.div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
