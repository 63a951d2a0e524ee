// The inspector: every field of the one selected clip, in three tabs. The header, the tabs and
// the tab's content are all drawn from the selected clip of this render; the panels are keyed
// by the clip, so nothing a field holds carries over to another clip.
import { useState } from 'react';
import { motion } from 'motion/react';
import { FadeLayer } from '../common/FadeLayer';
import type { EditorStore } from '../../engine/store';
import { COLOR_MAP, FALLBACK_CLIP_HEX } from '../../engine/types';
import { useEditorStore } from '../../engine/useEditorStore';
import { mediaKindOf } from '../../engine/model';
import { kindFlags } from './inspectorMath';
import { BasicPanel } from './BasicPanel';
import { EffectsPanel } from './EffectsPanel';
import { TransitionsPanel } from './TransitionsPanel';

export interface InspectorProps {
  store: EditorStore;
  /** full paths of the installed font files */
  availableFonts?: string[];
}

type Tab = 'basic' | 'effects' | 'transitions';
/** The tab chosen last; kept when the selection changes, also while no inspector is shown. */
let keptTab: Tab = 'basic';

export function Inspector({ store, availableFonts = [] }: InspectorProps) {
  const selectedClipIds = useEditorStore((s) => s.selectedClipIds, store);
  const clips = useEditorStore((s) => s.clips, store);
  const assets = useEditorStore((s) => s.assets, store);
  useEditorStore((s) => s.currentTime, store);
  const live = useEditorStore((s) => s.playbackClock, store);
  const [tab, setTabState] = useState<Tab>(keptTab);
  const setTab = (t: Tab) => {
    keptTab = t;
    setTabState(t);
  };

  if (selectedClipIds.length !== 1) return null;
  const clip = clips.find((c) => c.id === selectedClipIds[0]);
  if (!clip) return null;
  const asset = assets.find((a) => a.name === clip.name);
  const flags = kindFlags(clip, asset, clip.type ? null : mediaKindOf(clip.name, false, clips));
  if (!asset && !flags.text) return null;
  const accent = COLOR_MAP[clip.color] ?? FALLBACK_CLIP_HEX;
  const tabs: [Tab, string][] = flags.text ? [['basic', 'Basic']] : [['basic', 'Basic'], ['effects', 'Effects'], ['transitions', 'Transitions']];
  const activeTab = tabs.some(([t]) => t === tab) ? tab : 'basic';

  return (
    <aside data-testid="inspector" className="flex h-full w-[300px] shrink-0 flex-col border-l border-white/[0.07] bg-[#0d0f14]">
      <div className="flex items-center gap-2 border-b border-white/[0.06] px-3 py-2.5">
        <span className="h-2.5 w-2.5 rounded-full" style={{ background: accent }} />
        <span data-testid="inspector-title" className="min-w-0 flex-1 truncate text-[11px] font-semibold text-neutral-200" title={clip.name}>
          {clip.name}
        </span>
        <span className="rounded bg-white/5 px-1.5 py-px font-mono text-[9px] uppercase text-neutral-500">{flags.kind}</span>
      </div>
      <div className="relative flex border-b border-white/[0.06] px-2">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            data-testid={`inspector-tab-${id}`}
            className={`relative px-3 py-2 text-[11px] font-semibold transition ${activeTab === id ? 'text-white' : 'text-neutral-500 hover:text-neutral-300'}`}
            onClick={() => setTab(id)}
          >
            {label}
            {activeTab === id && <motion.div layoutId="inspector-tab-line" className="absolute inset-x-2 -bottom-px h-0.5 rounded bg-violet-500" />}
          </button>
        ))}
      </div>
      <div className="tl-scroll min-h-0 flex-1 overflow-y-auto">
        {/* A new tab fades in. The one it replaces goes at once: held for a fade out, it would
            show the clip it was drawn for, and the new content would wait for it. */}
        <FadeLayer key={activeTab} duration={0.15} className="p-3">
          {activeTab === 'basic' && (
            <BasicPanel key={clip.id} store={store} clip={clip} flags={flags} accent={accent} live={live} fonts={availableFonts} />
          )}
          {activeTab === 'effects' && <EffectsPanel key={clip.id} store={store} clip={clip} />}
          {activeTab === 'transitions' && <TransitionsPanel key={clip.id} clip={clip} />}
        </FadeLayer>
      </div>
    </aside>
  );
}
