import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { ChevronRight, EyeOff, KeyRound, Trash2, Unlink, Volume2 } from 'lucide-react';
import type { EditorStore } from '../../engine/store';
import type { Clip } from '../../engine/types';
import { setActiveLane, type LaneProperty } from '../keyframes/laneMath';
import { menuPosition } from './timeAxis';

export interface MenuState {
  x: number;
  y: number;
  kind: string | null;
  clipId: string;
}

const LANES: [string, LaneProperty][] = [
  ['Volume', 'volume'],
  ['Opacity', 'opacity'],
  ['Speed', 'speed'],
  ['3D Rotation', 'rotation3d'],
  ['Position', 'position'],
  ['Zoom', 'zoom'],
];

const item =
  'flex w-full items-center gap-2 rounded-md px-2.5 py-1.5 text-left text-[12px] text-neutral-200 transition hover:bg-white/10 hover:text-white';

/** The one context menu of the timeline; its entries act on the right-clicked clip only. */
export function ClipContextMenu({ store, menu, clip, onClose }: { store: EditorStore; menu: MenuState; clip: Clip; onClose: () => void }) {
  const [sub, setSub] = useState(false);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    // Any click made after the menu opened closes it. Listening at once (rather than after a
    // timer) keeps a quick click from slipping by while the page is busy drawing; the event
    // that opened the menu is older than this moment and is ignored.
    const openedAt = performance.now();
    const close = (e: MouseEvent) => {
      if (e.timeStamp > openedAt) closeRef.current();
    };
    window.addEventListener('click', close);
    return () => window.removeEventListener('click', close);
  }, []);

  const pos = menuPosition(menu.x, menu.y, window.innerWidth, window.innerHeight);
  const setLanes = (fn: (c: Clip[]) => Clip[]) => store.update((s) => ({ clips: fn(s.clips) }));
  const act = (fn: () => void) => (e: React.MouseEvent) => {
    e.stopPropagation();
    fn();
    onClose();
  };

  return createPortal(
    <div
      data-testid="clip-menu"
      role="menu"
      className="fixed z-[400] min-w-[200px] rounded-lg border border-white/10 bg-[#161a22]/95 p-1 shadow-[0_12px_40px_rgba(0,0,0,0.6)] backdrop-blur"
      style={{ left: pos.x, top: pos.y }}
      onClick={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      {menu.kind === 'video' && (
        <>
          <button type="button" role="menuitem" className={item} onClick={act(() => void store.separateAudio(clip))}>
            {clip.mute ? <Volume2 size={13} /> : <Unlink size={13} />}
            {clip.mute ? 'Recover Audio' : 'Separate Audio'}
          </button>
          <div className="my-1 h-px bg-white/10" />
        </>
      )}
      <button type="button" role="menuitem" className={item} onClick={act(() => setLanes((c) => setActiveLane(c, clip.id, null)))}>
        <EyeOff size={13} /> Hide Keyframes
      </button>
      <div className="relative" onMouseEnter={() => setSub(true)} onMouseLeave={() => setSub(false)}>
        <button type="button" role="menuitem" className={`${item} ${sub ? 'bg-white/10' : ''}`} onClick={(e) => { e.stopPropagation(); setSub(true); }}>
          <KeyRound size={13} /> <span className="flex-1">Keyframable</span> <ChevronRight size={13} />
        </button>
        {sub && (
          <div
            data-testid="clip-submenu"
            className={`absolute ${pos.y + 260 > window.innerHeight ? 'bottom-0' : 'top-0'} min-w-[150px] rounded-lg border border-white/10 bg-[#161a22]/95 p-1 shadow-[0_12px_40px_rgba(0,0,0,0.6)] ${
              pos.x + 360 > window.innerWidth ? 'right-full mr-1' : 'left-full ml-1'
            }`}
          >
            {LANES.map(([label, lane]) => (
              <button
                key={lane}
                type="button"
                role="menuitem"
                className={`${item} ${clip.activeKeyframeView === lane ? 'text-violet-300' : ''}`}
                onClick={act(() => setLanes((c) => setActiveLane(c, clip.id, lane)))}
              >
                {label}
              </button>
            ))}
          </div>
        )}
      </div>
      <div className="my-1 h-px bg-white/10" />
      <button
        type="button"
        role="menuitem"
        className={`${item} text-rose-300 hover:bg-rose-600/20 hover:text-rose-200`}
        onClick={act(() => store.update((s) => ({ clips: s.clips.filter((c) => c.id !== clip.id) })))}
      >
        <Trash2 size={13} /> Remove Clip
      </button>
    </div>,
    document.body,
  );
}
