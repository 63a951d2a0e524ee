// The maker's news: asked once per run, shown in a drawer under the bell, and the important
// items once a day in a spotlight.
import { useEffect, useImperativeHandle, useState, type Ref } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { FadeLayer } from '../common/FadeLayer';
import { ArrowUpRight, Radio, RadioTower, X } from 'lucide-react';
import type { Notification } from '../../host';
import { useEditorStoreApi } from '../../engine/useEditorStore';
import { storedSettingsFolder, storedSpotlightDate, storeSpotlightDate, utcToday } from '../common/storage';
import { isWebLink, openExternal } from '../common/links';
import { NotificationSpotlight } from './NotificationSpotlight';

export type { Notification };

export function isImportant(n: Notification): boolean {
  return n.type_ === 'update' || n.type_ === 'urgent';
}

export interface NotificationCenterHandle {
  toggle: () => void;
}

// One request per run of the page, whatever remounts happen.
let requested = false;

export function NotificationCenter({
  onNewNotifications,
  ref,
}: {
  onNewNotifications: (v: boolean) => void;
  ref?: Ref<NotificationCenterHandle>;
}) {
  const [items, setItems] = useState<Notification[]>([]);
  const [open, setOpen] = useState(false);
  const [spotItems, setSpotItems] = useState<Notification[]>([]);
  const [spotOpen, setSpotOpen] = useState(false);
  const store = useEditorStoreApi();

  useImperativeHandle(ref, () => ({ toggle: () => setOpen((o) => !o) }), []);

  useEffect(() => {
    if (requested) return;
    const folder = storedSettingsFolder();
    if (!folder) return;
    requested = true;
    store.deps.invoke('check_notifications', { settingsPath: folder })
      .then((answer) => {
        const list = Array.isArray(answer) ? answer : [];
        setItems(list);
        if (list.length > 0) onNewNotifications(true);
        const today = utcToday();
        if (storedSpotlightDate() !== today) {
          const important = list.filter(isImportant);
          if (important.length > 0) {
            setSpotItems(important);
            setSpotOpen(true);
            storeSpotlightDate(today);
          }
        }
      })
      .catch((e) => console.error('Trimlark Notification Error:', e));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <>
      <AnimatePresence>
        {open && (
            <FadeLayer
              key="feed-layer"
              data-testid="feed-layer"
              className="fixed inset-0 z-[700] bg-black/40 backdrop-blur-sm"
              onClick={() => setOpen(false)}
            />
        )}
        {open && (
            <motion.div
              key="feed-panel"
              data-testid="feed-panel"
              className="fixed top-16 right-6 z-[701] flex w-[400px] flex-col overflow-hidden rounded-2xl border border-zinc-800 bg-zinc-950/95 shadow-2xl shadow-black backdrop-blur-xl"
              initial={{ opacity: 0, scale: 0.9, x: 50 }}
              animate={{ opacity: 1, scale: 1, x: 0 }}
              exit={{ opacity: 0, scale: 0.9, x: 50 }}
              transition={{ duration: 0.2, ease: 'easeOut' }}
            >
              <div className="flex items-center justify-between border-b border-zinc-800 px-5 py-3.5">
                <div className="flex items-center gap-2.5">
                  <RadioTower size={16} className="text-cyan-400" />
                  <span className="text-sm font-semibold tracking-wide text-white">System Feed</span>
                </div>
                <button
                  type="button"
                  aria-label="Close"
                  data-testid="feed-close"
                  onClick={() => setOpen(false)}
                  className="rounded-md p-1 text-zinc-500 transition-colors hover:bg-zinc-800 hover:text-white"
                >
                  <X size={16} />
                </button>
              </div>
              <div className="max-h-[60vh] overflow-y-auto p-3" data-testid="feed-body">
                {items.length === 0 ? (
                  <div className="flex flex-col items-center justify-center gap-3 py-12 text-zinc-600">
                    <Radio size={28} />
                    <span className="text-xs tracking-wider uppercase">No incoming signals</span>
                  </div>
                ) : (
                  <div className="space-y-2.5">
                    {items.map((n, i) => (
                      <FeedCard key={n.id ?? i} n={n} />
                    ))}
                  </div>
                )}
              </div>
              <div className="border-t border-zinc-800 px-5 py-2.5 text-center font-mono text-[10px] tracking-widest text-zinc-600">
                Trimlark.OS // v.0.9 Beta
              </div>
            </motion.div>
        )}
      </AnimatePresence>
      <NotificationSpotlight items={spotItems} open={spotOpen} onClose={() => setSpotOpen(false)} />
    </>
  );
}

function FeedCard({ n }: { n: Notification }) {
  const store = useEditorStoreApi();
  const caption = n.link_text ? n.link_text : 'Access';
  return (
    <div
      data-testid="feed-card"
      className="group relative overflow-hidden rounded-xl border border-zinc-800 bg-zinc-900/70 transition-colors hover:border-cyan-500/30"
    >
      {isImportant(n) && (
        <span data-testid="feed-important" className="absolute top-3 right-3 z-10 h-2 w-2 animate-pulse rounded-full bg-cyan-400 shadow-[0_0_8px] shadow-cyan-400" />
      )}
      {n.image ? (
        <img
          src={n.image}
          alt=""
          className="h-32 w-full object-cover grayscale transition-[filter] duration-300 group-hover:grayscale-0"
          onError={(e) => (e.currentTarget.style.visibility = 'hidden')}
        />
      ) : null}
      <div className="p-4">
        <div className="pr-4 text-sm font-semibold text-cyan-400">{n.title}</div>
        <p className="mt-1 text-xs leading-relaxed text-zinc-400">{n.description}</p>
        {n.link && isWebLink(n.link) && (
          <a
            href={n.link}
            rel="noreferrer noopener"
            target="_blank"
            data-testid="feed-link"
            onClick={(e) => {
              e.preventDefault();
              void openExternal(store.deps, n.link!);
            }}
            className="mt-3 inline-flex items-center gap-1 text-xs font-semibold text-zinc-200 transition-colors hover:text-cyan-300"
          >
            {caption} <ArrowUpRight size={13} />
          </a>
        )}
      </div>
    </div>
  );
}
