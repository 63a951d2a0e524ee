// The library column: project media, fonts for text clips, effects and transitions. Every card
// can be dragged onto the timeline (pointer drag and browser drag alike).
import type React from 'react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { motion } from 'motion/react';
import {
  AudioLines,
  Download,
  Film,
  Image as ImageIcon,
  Loader2,
  Music,
  Search,
  Sparkles,
  Type,
  Upload,
  Wand2,
  X,
  Blend,
  Clapperboard,
} from 'lucide-react';
import type { EditorStore } from '../../engine/store';
import type { Asset } from '../../engine/types';
import { useEditorStore } from '../../engine/useEditorStore';
import { mediaKindOf } from '../../engine/model';
import { storedSettingsFolder } from '../common/storage';
import { SETTINGS_FOLDER_NAME } from '../settings/appSettings';
import { startDrag } from '../dnd/pointerDrag';
import { usePendingDrops } from '../dnd/pendingDrops';
import { handleDragStart, handleDragStartEffect, handleDragStartText, handleDragStartTransition } from '../dnd/browserDrag';
import { formatTime } from '../timeline/timeAxis';
import { useViewState, viewStateOf } from '../timeline/viewState';
import {
  AUDIO_EFFECT_LIST,
  LIBRARY_TABS,
  type LibraryTab,
  TRANSITION_LIST,
  VIDEO_EFFECT_LIST,
  type CloudFont,
  cloudFontsShown,
  contentUrl,
  displayFontName,
  filterAssets,
  fontExtension,
  fontFamilyOfPath,
  plainFileName,
  readCatalogue,
  toggledSelection,
} from './libraryData';
import { useCloudFontFaces } from './cloudFontFaces';

export interface LibrarySidebarProps {
  store: EditorStore;
  /** full paths of the installed font files */
  availableFonts?: string[];
  /** lists and registers the installed fonts again */
  loadSystemFonts?: () => void | Promise<void>;
}

const CONTENT_BASE = typeof __CONTENT_SERVER_BASE__ === 'string' ? __CONTENT_SERVER_BASE__ : '';

const TAB_ICON: Record<LibraryTab, typeof Film> = { Media: Clapperboard, Text: Type, Effects: Wand2, Transitions: Blend };
const ACCENT: Record<string, string> = {
  fuchsia: 'bg-fuchsia-500/20 text-fuchsia-300 ring-fuchsia-500/50',
  cyan: 'bg-cyan-500/20 text-cyan-300 ring-cyan-500/50',
  purple: 'bg-purple-500/20 text-purple-300 ring-purple-500/50',
  blue: 'bg-blue-500/20 text-blue-300 ring-blue-500/50',
};

function useWindowWidth() {
  const [w, setW] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setW(window.innerWidth);
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return w;
}

export function LibrarySidebar({ store, availableFonts = [], loadSystemFonts }: LibrarySidebarProps) {
  const [activeTab, setActiveTab] = useState<LibraryTab>('Media');
  const [cloudFonts, setCloudFonts] = useState<CloudFont[]>([]);
  const [progress, setProgress] = useState<Record<string, number>>({});
  const sidebarWidth = useViewState(store, (s) => s.sidebarWidth);
  const windowWidth = useWindowWidth();

  const clips = useEditorStore((s) => s.clips, store);
  const selectedClipIds = useEditorStore((s) => s.selectedClipIds, store);
  const first = selectedClipIds.length ? clips.find((c) => c.id === selectedClipIds[0]) : undefined;
  const typeofclip = first ? mediaKindOf(first.name, false, clips) : null;

  // The catalogue is fetched again at every visit of the Text tab.
  useEffect(() => {
    if (activeTab !== 'Text') return;
    let alive = true;
    store.deps.invoke('fetch_cloud_fonts', {})
      .then((answer) => {
        const list = readCatalogue(answer);
        if (alive && list) setCloudFonts(list);
      })
      .catch((err) => console.error('Cloud fonts failed:', err));
    return () => {
      alive = false;
    };
  }, [activeTab]);

  const shownCloud = useMemo(() => cloudFontsShown(cloudFonts, availableFonts), [cloudFonts, availableFonts]);
  useCloudFontFaces(shownCloud, CONTENT_BASE);

  const reloadFonts = loadSystemFonts ?? (() => store.deps.loadSystemFonts());
  const downloadCloudFont = async (file: string) => {
    if (!plainFileName(file)) return;
    const folder = storedSettingsFolder();
    const path = folder + '/fonts/' + file;
    const url = contentUrl(CONTENT_BASE, 'assets/fonts/' + encodeURIComponent(file));
    setProgress((p) => ({ ...p, [file]: 10 }));
    try {
      await store.deps.invoke('download_font_file', { url, path });
      setProgress((p) => ({ ...p, [file]: 100 }));
      await reloadFonts();
    } catch (err) {
      console.error('Download failed', err);
      setProgress((p) => ({ ...p, [file]: 0 }));
    }
  };

  const index = LIBRARY_TABS.findIndex((t) => t.id === activeTab);

  return (
    <div data-testid="library" className="flex h-full w-full border-r border-white/[0.07] bg-[#0d0f14]" style={{ width: sidebarWidth }}>
      <nav className="relative flex w-[60px] shrink-0 flex-col items-center gap-2 border-r border-white/[0.06] bg-[#0a0c10] py-3">
        <motion.div
          className="absolute left-0 h-6 w-[3px] rounded-r bg-cyan-400 shadow-[0_0_8px_rgba(34,211,238,0.8)]"
          animate={{ top: 12 + index * 48 + 8 }}
          transition={{ type: 'spring', stiffness: 420, damping: 32 }}
        />
        {LIBRARY_TABS.map((t) => {
          const Icon = TAB_ICON[t.id];
          const on = t.id === activeTab;
          return (
            <button
              key={t.id}
              type="button"
              title={t.label}
              data-testid={`tab-${t.id}`}
              aria-pressed={on}
              className={`grid h-10 w-10 place-items-center rounded-lg transition ${
                on ? `ring-1 ${ACCENT[t.accent]}` : 'text-neutral-500 hover:bg-white/5 hover:text-neutral-200'
              }`}
              onClick={() => setActiveTab(t.id)}
            >
              <Icon size={18} />
            </button>
          );
        })}
      </nav>
      <div className="relative min-w-0 flex-1 overflow-hidden">
        {activeTab === 'Media' && (windowWidth >= 1024 ? <MediaTab store={store} /> : null)}
        {activeTab === 'Media' && <ResizeHandle store={store} />}
        {activeTab === 'Text' && (
          <TextTab installed={availableFonts} cloud={shownCloud} progress={progress} onDownload={downloadCloudFont} />
        )}
        {activeTab === 'Effects' && <EffectsTab typeofclip={typeofclip} />}
        {activeTab === 'Transitions' && <TransitionsTab />}
      </div>
    </div>
  );
}

function ResizeHandle({ store }: { store: EditorStore }) {
  const view = viewStateOf(store);
  const onDown = (e: React.PointerEvent) => {
    e.preventDefault();
    view.set({ isResizingSidebar: true });
    document.body.style.cursor = 'col-resize';
    const move = (ev: PointerEvent) => {
      if (!view.get().isResizingSidebar) return;
      view.set({ sidebarWidth: Math.min(500, Math.max(180, ev.clientX)) });
    };
    const up = () => {
      view.set({ isResizingSidebar: false });
      document.body.style.cursor = '';
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
    };
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
  };
  return (
    <div
      data-testid="sidebar-resize"
      className="absolute inset-y-0 right-0 z-20 w-1 cursor-col-resize bg-transparent transition hover:bg-fuchsia-500/40"
      onPointerDown={onDown}
    />
  );
}

function Heading({ children, count }: { children: React.ReactNode; count?: number }) {
  return (
    <div className="mb-3 flex items-center justify-between">
      <h2 className="text-[11px] font-bold uppercase tracking-[0.16em] text-neutral-300">{children}</h2>
      {count !== undefined && <span className="rounded bg-white/5 px-1.5 py-px font-mono text-[9px] text-neutral-500">{count}</span>}
    </div>
  );
}

function MediaTab({ store }: { store: EditorStore }) {
  const view = viewStateOf(store);
  const assets = useEditorStore((s) => s.assets, store);
  const selectedAssets = useEditorStore((s) => s.selectedAssets, store);
  const query = useViewState(store, (s) => s.searchQuery);
  const filtered = useMemo(() => filterAssets(assets, query), [assets, query]);
  const projectPath = useEditorStore((s) => s.currentProjectPath, store);
  const drops = usePendingDrops(store, projectPath);
  // Dropped files on their way into the library, once each, until their asset is listed.
  const coming = [...new Set(drops.map((d) => d.name))].filter(
    (n) => !assets.some((a) => a.name === n) && n.toLowerCase().includes(query.toLowerCase()),
  );

  const onCardClick = (e: React.MouseEvent, asset: Asset) => {
    const additive = e.shiftKey || e.ctrlKey || e.metaKey;
    store.update((s) => ({ selectedAssets: toggledSelection(s.selectedAssets, asset, additive), selectedClipIds: [] }));
    view.set({ sourceAsset: asset, inPoint: 0, outPoint: 0, currentTime2: 0 });
  };

  return (
    <div data-testid="media-tab" className="tl-scroll flex h-full flex-col overflow-y-auto p-3">
      <Heading count={assets.length}>Media Library</Heading>
      <button
        type="button"
        data-testid="import-media"
        className="mb-3 flex items-center justify-center gap-2 rounded-lg border border-dashed border-fuchsia-500/40 bg-fuchsia-500/[0.06] py-3 text-[11px] font-semibold uppercase tracking-wider text-fuchsia-200 transition hover:border-fuchsia-400 hover:bg-fuchsia-500/15"
        onClick={() => void store.handleImportFile()}
      >
        <Upload size={14} /> Import Media
      </button>
      <div className="relative mb-3">
        <Search size={13} className="pointer-events-none absolute left-2.5 top-1/2 -translate-y-1/2 text-neutral-500" />
        <input
          data-testid="asset-search"
          value={query}
          onChange={(e) => view.set({ searchQuery: e.target.value })}
          placeholder="Search assets..."
          className="h-8 w-full rounded-md border border-white/10 bg-black/40 pl-8 pr-7 text-[12px] text-neutral-200 outline-none placeholder:text-neutral-600 focus:border-fuchsia-500/60"
        />
        {query && (
          <button
            type="button"
            aria-label="Clear search"
            className="absolute right-1.5 top-1/2 -translate-y-1/2 rounded p-0.5 text-neutral-500 hover:bg-white/10 hover:text-white"
            onClick={() => view.set({ searchQuery: '' })}
          >
            <X size={12} />
          </button>
        )}
      </div>
      {filtered.length === 0 && coming.length === 0 ? (
        <div className="mt-6 text-center font-mono text-[11px] text-neutral-600">No assets found_</div>
      ) : (
        <div className="grid gap-2" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(150px, 1fr))' }}>
          {coming.map((name) => (
            <div
              key={'coming:' + name}
              data-testid="asset-coming"
              data-asset={name}
              className="relative aspect-video overflow-hidden rounded-md border border-dashed border-fuchsia-400/50 bg-[#151820]"
            >
              <div className="flex h-full items-center justify-center">
                <Loader2 size={18} className="animate-spin text-fuchsia-300/70" />
              </div>
              <span className="absolute inset-x-0 bottom-0 truncate bg-black/60 px-1.5 py-0.5 text-[10px] font-medium text-white">{name}</span>
            </div>
          ))}
          {filtered.map((a, i) => (
            <AssetCard
              key={a.name}
              asset={a}
              index={i}
              selected={selectedAssets.includes(a)}
              onClick={(e) => onCardClick(e, a)}
              onRename={(next) => void store.handleRenameAsset(a.name, next)}
            />
          ))}
        </div>
      )}
    </div>
  );
}

function AssetCard({
  asset,
  index,
  selected,
  onClick,
  onRename,
}: {
  asset: Asset;
  index: number;
  selected: boolean;
  onClick: (e: React.MouseEvent) => void;
  onRename: (name: string) => void;
}) {
  const [broken, setBroken] = useState(false);
  const [name, setName] = useState(asset.name);
  const editing = useRef(false);
  useEffect(() => setName(asset.name), [asset.name]);
  useEffect(() => setBroken(false), [asset.thumbnailUrl]);
  const KindIcon = asset.type === 'audio' ? AudioLines : asset.type === 'image' ? ImageIcon : Film;
  const thumb = asset.thumbnailUrl ? asset.thumbnailUrl + '?t=' + encodeURIComponent(asset.thumbnailUrl) : '';

  const finish = (typed: string) => {
    const next = typed.trim();
    editing.current = false;
    setName(asset.name);
    if (next && next !== asset.name) onRename(next);
  };

  return (
    <motion.div
      data-testid="asset-card"
      data-asset={asset.name}
      data-selected={selected ? 'true' : 'false'}
      draggable
      initial={{ opacity: 0, y: 6 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ delay: index * 0.05, duration: 0.2 }}
      className={`group relative aspect-video cursor-pointer overflow-hidden rounded-md bg-[#151820] ring-1 transition ${
        selected ? 'ring-2 ring-cyan-400 shadow-[0_0_12px_rgba(34,211,238,0.35)]' : 'ring-white/10 hover:ring-white/25'
      }`}
      onClick={onClick}
      onDragStart={(e) => handleDragStart(e as unknown as React.DragEvent, asset.name)}
      onPointerDown={(e) => startDrag(e.nativeEvent, { kind: 'asset', assetName: asset.name }, asset.name)}
    >
      {asset.type === 'audio' ? (
        <div className="flex h-full items-center justify-center bg-gradient-to-br from-emerald-900/40 to-[#151820]">
          <Music data-testid="audio-icon" size={26} className="text-emerald-300/70" />
        </div>
      ) : thumb ? (
        !broken && (
          <img
            data-testid="asset-thumb"
            src={thumb}
            alt=""
            draggable={false}
            className="h-full w-full object-cover"
            onError={() => setBroken(true)}
          />
        )
      ) : (
        <div className="flex h-full items-center justify-center">
          <Loader2 data-testid="asset-spinner" size={18} className="animate-spin text-neutral-600" />
        </div>
      )}
      {asset.type !== 'image' && asset.duration > 0 && (
        <span
          data-testid="asset-duration"
          className="absolute bottom-1 right-1 rounded bg-black/75 px-1 font-mono text-[9px] tabular-nums text-neutral-200"
        >
          {formatTime(asset.duration)}
        </span>
      )}
      <div className="absolute left-1 top-1 rounded bg-black/70 p-0.5 text-neutral-200 opacity-0 transition group-hover:opacity-100">
        <KindIcon size={11} />
      </div>
      <div className="absolute inset-x-0 bottom-0 translate-y-full bg-gradient-to-t from-black/90 to-black/40 px-1.5 pb-1 pt-2 transition group-hover:translate-y-0 group-focus-within:translate-y-0">
        <span
          data-testid="asset-name"
          contentEditable
          suppressContentEditableWarning
          spellCheck={false}
          className="block truncate text-[10px] font-medium text-white outline-none focus:whitespace-normal focus:bg-black/60"
          onFocus={() => (editing.current = true)}
          onClick={(e) => e.stopPropagation()}
          onPointerDown={(e) => e.stopPropagation()}
          onDoubleClick={(e) => e.stopPropagation()}
          onInput={(e) => setName(e.currentTarget.textContent ?? '')}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === 'Enter') {
              e.preventDefault();
              (e.currentTarget as HTMLElement).blur();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              setName(asset.name);
              e.currentTarget.textContent = asset.name;
              editing.current = false;
              (e.currentTarget as HTMLElement).blur();
            }
          }}
          onBlur={(e) => {
            if (!editing.current) return;
            // The card shows the asset's name: a rename that goes through renames the asset (and
            // the card with it), one that is refused leaves the name as it was.
            e.currentTarget.textContent = asset.name;
            finish(name);
          }}
        >
          {asset.name}
        </span>
      </div>
    </motion.div>
  );
}

function TextTab({
  installed,
  cloud,
  progress,
  onDownload,
}: {
  installed: string[];
  cloud: CloudFont[];
  progress: Record<string, number>;
  onDownload: (file: string) => void;
}) {
  if (installed.length === 0 && cloud.length === 0) {
    return (
      <div data-testid="text-tab" className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center">
        <Type size={28} className="text-cyan-400/50" />
        <div className="text-[12px] font-semibold text-neutral-300">Text No Fonts </div>
        <div data-testid="font-hint" className="text-[10px] leading-relaxed text-neutral-500">{` Download and put in subfolder fonts in ${SETTINGS_FOLDER_NAME} (check  the configurations) `}</div>
      </div>
    );
  }
  return (
    <div data-testid="text-tab" className="tl-scroll flex h-full flex-col gap-2 overflow-y-auto p-3">
      <Heading count={installed.length + cloud.length}>Fonts</Heading>
      {installed.map((path) => {
        const family = fontFamilyOfPath(path);
        return (
          <div
            key={path}
            data-testid="font-card"
            draggable
            className="flex h-[85px] shrink-0 cursor-grab flex-col justify-center rounded-lg bg-gradient-to-br from-cyan-950/40 to-[#151820] px-3 ring-1 ring-white/10 transition hover:ring-cyan-500/50"
            onDragStart={(e) => handleDragStartText(e, family, path)}
            onPointerDown={(e) => startDrag(e.nativeEvent, { kind: 'text', font: family, path }, family)}
          >
            <div className="truncate text-[20px] text-white" style={{ fontFamily: `"${family}", sans-serif` }}>
              {displayFontName(family)}
            </div>
            <div className="mt-1 font-mono text-[9px] tracking-widest text-cyan-400/70">{fontExtension(path)}</div>
          </div>
        );
      })}
      {cloud.map((f) => {
        const base = fontFamilyOfPath(f.file);
        const pct = progress[f.file] ?? 0;
        return (
          <div
            key={f.id}
            data-testid="cloud-font-card"
            className="relative flex h-[85px] shrink-0 items-center gap-2 overflow-hidden rounded-lg bg-[#12151c] px-3 ring-1 ring-white/[0.08]"
          >
            <div className="min-w-0 flex-1">
              <div className="truncate text-[20px] text-neutral-200" style={{ fontFamily: `"${base}_preview", sans-serif` }}>
                {displayFontName(base)}
              </div>
              <div className="mt-1 font-mono text-[9px] tracking-widest text-neutral-600">CLOUD</div>
            </div>
            <button
              type="button"
              title="Download"
              data-testid="font-download"
              className="grid h-8 w-8 shrink-0 place-items-center rounded-md bg-cyan-500/15 text-cyan-300 ring-1 ring-cyan-500/40 transition hover:bg-cyan-500/30"
              onClick={() => onDownload(f.file)}
            >
              <Download size={14} />
            </button>
            {pct > 0 && (
              <div data-testid="font-progress" className="absolute bottom-0 left-0 h-[2px] bg-cyan-400 transition-all" style={{ width: pct + '%' }} />
            )}
          </div>
        );
      })}
    </div>
  );
}

function EffectCard({ id, label, category }: { id: string; label: string; category: 'video' | 'audio' }) {
  return (
    <div
      data-testid="effect-card"
      data-effect={id}
      draggable
      className={`flex h-11 cursor-grab items-center gap-2 rounded-md px-2.5 ring-1 transition ${
        category === 'audio'
          ? 'bg-fuchsia-500/[0.07] ring-fuchsia-500/20 hover:ring-fuchsia-400/60'
          : 'bg-purple-500/[0.07] ring-purple-500/20 hover:ring-purple-400/60'
      }`}
      onDragStart={(e) => handleDragStartEffect(e, id, category)}
      onPointerDown={(e) => startDrag(e.nativeEvent, { kind: 'effect', effectId: id, category }, label)}
    >
      <Sparkles size={14} className={category === 'audio' ? 'text-fuchsia-300' : 'text-purple-300'} />
      <span className="truncate text-[11px] font-medium text-neutral-200">{label}</span>
    </div>
  );
}

function EffectsTab({ typeofclip }: { typeofclip: string | null }) {
  const video = typeofclip === 'video' || typeofclip === 'image';
  const audio = typeofclip === 'video' || typeofclip === 'audio';
  return (
    <div data-testid="effects-tab" className="tl-scroll flex h-full flex-col overflow-y-auto p-3">
      {!video && !audio && (
        <div className="mt-10 flex justify-center">
          <Wand2 size={24} className="text-purple-400/30" />
        </div>
      )}
      {video && (
        <section className="mb-4">
          <Heading>Video Effects</Heading>
          <div className="grid gap-1.5">
            {VIDEO_EFFECT_LIST.map((fx) => (
              <EffectCard key={fx.id} id={fx.id} label={fx.label} category="video" />
            ))}
          </div>
        </section>
      )}
      {audio && (
        <section>
          <Heading>Audio Effects</Heading>
          <div className="grid gap-1.5">
            {AUDIO_EFFECT_LIST.map((fx) => (
              <EffectCard key={fx.id} id={fx.id} label={fx.label} category="audio" />
            ))}
          </div>
        </section>
      )}
    </div>
  );
}

function TransitionsTab() {
  return (
    <div data-testid="transitions-tab" className="tl-scroll flex h-full flex-col overflow-y-auto p-3">
      <Heading>Transitions Library</Heading>
      <div className="grid gap-1.5">
        {TRANSITION_LIST.map((t) => (
          <div
            key={t.id}
            data-testid="transition-card"
            data-transition={t.id}
            draggable
            className="flex h-11 cursor-grab items-center gap-2 rounded-md bg-blue-500/[0.07] px-2.5 ring-1 ring-blue-500/20 transition hover:ring-blue-400/60"
            onDragStart={(e) => handleDragStartTransition(e, t.id)}
            onPointerDown={(e) => startDrag(e.nativeEvent, { kind: 'transition', transitionId: t.id }, t.label)}
          >
            <Blend size={14} className="text-blue-300" />
            <span className="truncate text-[11px] font-medium text-neutral-200">{t.label}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
