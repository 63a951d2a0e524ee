// The timeline panel: toolbar, ruler and playhead, one row per track with its clips, the
// marquee, the clip context menu, and the drop targets of both drag mechanisms.
import type React from 'react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'react';
import { Plus } from 'lucide-react';
import type { EditorStore } from '../../engine/store';
import type { Clip, Track } from '../../engine/types';
import { useEditorStore } from '../../engine/useEditorStore';
import { knowTypeByAssetName, nextTrackId } from '../../engine/model';
import { startDrag, usePointerDrag } from '../dnd/pointerDrag';
import { acceptDrag, handleDropOnClip, handleDropOnEmpty, handleDropOnTrack, pointerDropHandlers } from '../dnd/drops';
import { importDroppedFiles, readWindowDrop } from '../dnd/fileDrop';
import { PendingDropGhosts } from '../dnd/PendingDropGhosts';
import { addKeyframeAt, laneCoords } from '../keyframes/laneMath';
import { LaneTooltip } from '../keyframes/KeyframeLane';
import { ClipBlock } from './ClipBlock';
import { ClipContextMenu, type MenuState } from './ClipContextMenu';
import { TrackHeader } from './TrackHeader';
import { TimelineToolbar } from './TimelineToolbar';
import { seek } from './playback';
import { Playhead } from './Playhead';
import {
  ADD_TRACK_SPACE,
  AXIS_SECONDS,
  AREA_PADDING,
  HEADER_GAP,
  LANE_HEIGHT,
  LANE_MIN_WIDTH,
  ROW_GAP,
  RULER_HEIGHT,
  TIME_ORIGIN,
  TRACK_HEADER_WIDTH,
  fadeDragValue,
  fadeKey,
  type FadeSide,
  marqueeHits,
  panelHeightFor,
  rectFromPoints,
  rulerTicks,
  seekTimeFromArea,
  seekTimeFromElement,
  timelineRows,
} from './timeAxis';
import { useThumbnailFill } from './useThumbnails';
import { blocksToBuild, clipsByTrack, nextWindow, rowInWindow, ticksInWindow, windowAround, type MountWindow, type ScrollBox } from './viewport';
import { useViewState, viewStateOf } from './viewState';

export interface TimelineProps {
  store: EditorStore;
}

interface Marquee {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/**
 * Follows a pointer from a press until the button is released anywhere. The release is a
 * position too: on a busy page the last moves before it may never be delivered.
 */
function trackPointer(onMove: (e: PointerEvent) => void, onEnd?: () => void) {
  const up = (e: PointerEvent) => {
    document.removeEventListener('pointermove', onMove);
    document.removeEventListener('pointerup', up);
    document.removeEventListener('pointercancel', up);
    if (e.type === 'pointerup') onMove(e);
    onEnd?.();
  };
  document.addEventListener('pointermove', onMove);
  document.addEventListener('pointerup', up);
  document.addEventListener('pointercancel', up);
}

export function Timeline({ store }: TimelineProps) {
  const clips = useEditorStore((s) => s.clips, store);
  const tracks = useEditorStore((s) => s.tracks, store);
  const assets = useEditorStore((s) => s.assets, store);
  const selectedClipIds = useEditorStore((s) => s.selectedClipIds, store);
  const draggedClipId = useEditorStore((s) => s.draggedClipId, store);
  const projectPath = useEditorStore((s) => s.currentProjectPath, store);
  const projectLoaded = useEditorStore((s) => s.projectLoaded, store);
  const pps = useViewState(store, (s) => s.pixelsPerSecond);
  const panelHeight = useViewState(store, (s) => s.panelHeight);
  const view = viewStateOf(store);

  const areaRef = useRef<HTMLDivElement>(null);
  const [marquee, setMarquee] = useState<Marquee | null>(null);
  const marqueeRef = useRef<Marquee | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const ppsRef = useRef(pps);
  ppsRef.current = pps;

  // Only the rows and blocks near the visible box are built (see viewport.ts).
  const boxRef = useRef<ScrollBox>({ left: 0, top: 0, width: typeof window !== 'undefined' ? window.innerWidth : 1600, height: panelHeight, pps });
  // The window last drawn. A zoom step draws at once the window around where it scrolls to, so
  // the box read after it finds that window drawn and draws nothing again.
  const drawnRef = useRef<MountWindow | null>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  // The blocks built at the last drawing: they stay, and new ones in view are built at once, the
  // rest of the window a few each frame (see blocksToBuild).
  const mountedRef = useRef<ReadonlySet<string>>(new Set());
  const readBox = useCallback(() => {
    const a = areaRef.current;
    if (!a) return;
    boxRef.current = { left: a.scrollLeft, top: a.scrollTop, width: a.clientWidth, height: a.clientHeight, pps: ppsRef.current };
    const drawn = drawnRef.current;
    if (nextWindow(drawn, boxRef.current) !== drawn) redraw();
  }, []);
  useLayoutEffect(() => {
    readBox();
    const a = areaRef.current;
    if (!a || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => readBox());
    ro.observe(a);
    return () => ro.disconnect();
  }, [readBox]);

  const rows = useMemo(() => timelineRows(tracks), [tracks]);
  const byTrack = useMemo(() => clipsByTrack(clips), [clips]);
  const assetByName = useMemo(() => new Map(assets.map((a) => [a.name, a])), [assets]);
  const selected = useMemo(() => new Set(selectedClipIds), [selectedClipIds]);

  useThumbnailFill(store, clips, projectPath, projectLoaded);

  // Pointer drops from any drag source land through these handlers.
  const handlers = useMemo(() => pointerDropHandlers(store, () => ppsRef.current), [store]);
  usePointerDrag({ pixelsPerSecond: pps, ...handlers });

  const setClips = useCallback((fn: (c: Clip[]) => Clip[]) => store.update((s) => ({ clips: fn(s.clips) })), [store]);

  // A zoom change keeps the playhead at the lanes' left edge.
  const firstZoom = useRef(true);
  useLayoutEffect(() => {
    if (firstZoom.current) {
      firstZoom.current = false;
      return;
    }
    const area = areaRef.current;
    if (area) area.scrollLeft = store.getState().playbackClock * pps;
    readBox();
  }, [pps, store, readBox]);

  // Files dropped on the window from the desktop, while this editor and project are shown.
  useEffect(() => {
    if (!projectLoaded || !projectPath) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    store.deps.listen('drag-drop', (payload) => {
      const drop = readWindowDrop(payload, window.devicePixelRatio || 1);
      if (!drop) return;
      const area = areaRef.current;
      const r = area?.getBoundingClientRect();
      const rowEls = Array.from(area?.querySelectorAll<HTMLElement>('[data-row-track]') ?? []);
      const tracksNow = store.getState().tracks;
      const geo = {
        area: r && area ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom, scrollLeft: area.scrollLeft } : null,
        rows: rowEls
          .map((el) => {
            const id = Number(el.dataset.rowTrack);
            const track = tracksNow.find((t) => Number(t.id) === id);
            const b = el.getBoundingClientRect();
            return track ? { track, top: b.top, bottom: b.bottom } : null;
          })
          .filter((x): x is { track: Track; top: number; bottom: number } => x !== null),
        pixelsPerSecond: ppsRef.current,
      };
      void importDroppedFiles(store, drop, geo);
    })
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch((err) => console.error('File drop listener failed:', err));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [store, projectLoaded, projectPath]);

  // Panel resize from the strip on its top edge.
  const startResize = (e: React.PointerEvent) => {
    e.preventDefault();
    document.body.style.cursor = 'row-resize';
    trackPointer(
      (ev) => {
        const h = panelHeightFor(ev.clientY, window.innerHeight);
        if (h !== null) view.set({ panelHeight: h });
      },
      () => {
        document.body.style.cursor = '';
      },
    );
  };

  const selectClip = useCallback(
    (id: string, additive: boolean) => {
      store.update((s) => ({
        selectedClipIds: additive
          ? s.selectedClipIds.includes(id)
            ? s.selectedClipIds.filter((x) => x !== id)
            : [...s.selectedClipIds, id]
          : [id],
        selectedAssets: [],
      }));
    },
    [store],
  );

  const onClipPointerDown = useCallback(
    (e: React.PointerEvent, clip: Clip) => {
      const target = e.target as HTMLElement;
      if (target.closest('[data-no-drag], button, [data-keyframe]')) return;
      const track = store.getState().tracks.find((t) => Number(t.id) === Number(clip.trackId));
      if (track?.lock) return;
      const additive = e.shiftKey || e.ctrlKey || e.metaKey;
      store.update((s) => ({
        // With Shift or Ctrl the click that follows decides (it toggles the clip).
        selectedClipIds: s.selectedClipIds.includes(clip.id) || additive ? s.selectedClipIds : [clip.id],
        draggedClipId: clip.id,
      }));
      if (e.button === 0) {
        const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
        startDragClip(e, clip, r.left);
      }
    },
    [store],
  );

  function startDragClip(e: React.PointerEvent, clip: Clip, blockLeft: number) {
    startDrag(e.nativeEvent, {
      kind: 'clip',
      clipId: clip.id,
      anchorStart: clip.start,
      clickOffset: (e.clientX - blockLeft) / ppsRef.current,
      trackId: Number(clip.trackId),
      assetName: clip.name,
    });
  }

  const addKeyframeAtPointer = useCallback(
    (e: React.MouseEvent, el: Element, clipId: string) => {
      const clip = store.getState().clips.find((c) => c.id === clipId);
      if (!clip || !clip.activeKeyframeView) return;
      const { t, p } = laneCoords(e.clientX, e.clientY, el.getBoundingClientRect(), ppsRef.current);
      const next = addKeyframeAt(clip, t, p, () => store.deps.uuid());
      if (!next) return;
      setClips((list) => list.map((c) => (c.id === clipId ? next : c)));
      if (clip.activeKeyframeView === 'speed') setTimeout(() => store.applySpeedRetiming(clipId), 0);
    },
    [store, setClips],
  );

  const onClipClick = useCallback(
    (e: React.MouseEvent, clip: Clip) => {
      e.stopPropagation();
      selectClip(clip.id, e.shiftKey || e.ctrlKey || e.metaKey);
      setMenu(null);
      const lane = clip.activeKeyframeView;
      if (lane && lane !== 'position' && lane !== 'rotation3d') addKeyframeAtPointer(e, e.currentTarget as Element, clip.id);
    },
    [selectClip, addKeyframeAtPointer],
  );

  const onClipContextMenu = useCallback((e: React.MouseEvent, clip: Clip, kind: string | null) => {
    e.preventDefault();
    e.stopPropagation();
    setMenu({ x: e.clientX, y: e.clientY, kind, clipId: clip.id });
  }, []);

  const onFadeStart = useCallback(
    (e: React.PointerEvent, clip: Clip, side: FadeSide, kind: string | null) => {
      e.stopPropagation();
      e.preventDefault();
      const key = fadeKey(side, kind);
      const startValue = Number(clip[key] ?? 0) || 0;
      const pressX = e.clientX;
      trackPointer((ev) => {
        const v = fadeDragValue(startValue, side, pressX, ev.clientX, ppsRef.current, clip.duration);
        setClips((list) => list.map((c) => (c.id === clip.id ? { ...c, [key]: v } : c)));
      });
    },
    [setClips],
  );

  const onTrimStart = useCallback(
    (e: React.PointerEvent, clip: Clip, side: 'left' | 'right') => {
      e.stopPropagation();
      e.preventDefault();
      // Every move trims the clip as it was at the press, by the pointer's distance from it at
      // the zoom of that moment, so the edge stays under the pointer.
      const pressX = e.clientX;
      const from = store.getState().clips.find((c) => c.id === clip.id) ?? clip;
      trackPointer((ev) => store.trimClip(clip.id, (ev.clientX - pressX) / ppsRef.current, side, from));
    },
    [store],
  );

  const onBlockDragOver = useCallback((e: React.DragEvent) => acceptDrag(e), []);
  const onBlockDrop = useCallback((e: React.DragEvent, clip: Clip) => handleDropOnClip(store, e, clip.id), [store]);
  const onAddKeyframe = useCallback(
    (e: React.MouseEvent, el: Element, clip: Clip) => addKeyframeAtPointer(e, el, clip.id),
    [addKeyframeAtPointer],
  );

  // Marquee selection on the area's empty part.
  const onAreaPointerDown = (e: React.PointerEvent) => {
    const t = e.target as HTMLElement;
    if (e.button !== 0 || t.closest('[data-row-track], [data-ruler], [data-clip-id], button, [data-playhead]')) return;
    const m = { x0: e.clientX, y0: e.clientY, x1: e.clientX, y1: e.clientY };
    marqueeRef.current = m;
    setMarquee(m);
    if (!e.shiftKey) store.update({ selectedClipIds: [] });
  };
  const onAreaPointerMove = (e: React.PointerEvent) => {
    const m = marqueeRef.current;
    if (!m) return;
    const next = { ...m, x1: e.clientX, y1: e.clientY };
    marqueeRef.current = next;
    setMarquee(next);
    const box = rectFromPoints(next.x0, next.y0, next.x1, next.y1);
    const blocks = Array.from(areaRef.current?.querySelectorAll<HTMLElement>('[data-drop-target="clip"]') ?? []).map((el) => {
      const r = el.getBoundingClientRect();
      return { id: el.dataset.clipId!, box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } };
    });
    store.update({ selectedClipIds: marqueeHits(box, blocks) });
  };
  const endMarquee = () => {
    if (!marqueeRef.current) return;
    marqueeRef.current = null;
    setMarquee(null);
  };

  const startKnobDrag = (e: React.PointerEvent) => {
    e.preventDefault();
    e.stopPropagation();
    trackPointer((ev) => {
      const area = areaRef.current;
      if (!area) return;
      const r = area.getBoundingClientRect();
      seek(store, seekTimeFromArea(ev.clientX, r.left, area.scrollLeft, ppsRef.current));
    });
  };

  const addTrack = () => store.update((s) => ({ tracks: [...s.tracks, { id: nextTrackId(s.tracks), type: 'video' }] }));

  const furthest = clips.reduce((m, c) => Math.max(m, (c.start + c.duration) * pps), 0);
  const laneWidth = Math.max(LANE_MIN_WIDTH, furthest + 400);
  // Drawn at a new zoom before the scroll that goes with it has been read: the window is the one
  // around the place the zoom scrolls to.
  let win: MountWindow;
  let sight: ScrollBox;
  const drawn = drawnRef.current;
  const zoomed = !!drawn && drawn.pps !== pps;
  if (zoomed) {
    const b = boxRef.current;
    const maxLeft = Math.max(0, 2 * AREA_PADDING + TIME_ORIGIN + laneWidth - b.width);
    sight = { ...b, left: Math.min(maxLeft, Math.max(0, store.getState().playbackClock * pps)), pps };
    win = windowAround(sight);
  } else {
    sight = { ...boxRef.current, pps };
    win = nextWindow(drawn, sight);
  }
  drawnRef.current = win;
  const dragged = draggedClipId ? clips.find((c) => c.id === draggedClipId) : undefined;
  // A zoom step's own frame builds only what it shows, and lets go of nothing.
  const built = blocksToBuild(rows, byTrack, pps, win, sight, mountedRef.current, dragged, zoomed ? 0 : undefined, zoomed ? 0 : undefined);
  const allTicks = useMemo(() => rulerTicks(pps), [pps]);
  // The ruler's ticks too are built only within the window.
  const ticks = ticksInWindow(allTicks, win);
  const menuClip = menu ? clips.find((c) => c.id === menu.clipId) ?? null : null;
  useLayoutEffect(() => {
    mountedRef.current = built.ids;
  });
  // The rest of the window every other frame: a frame that paints a zoom step or a scroll has
  // no time left for building what cannot be seen.
  useEffect(() => {
    if (!built.deferred) return;
    let next = requestAnimationFrame(() => (next = requestAnimationFrame(redraw)));
    return () => cancelAnimationFrame(next);
  });

  return (
    <div
      data-testid="timeline"
      className="relative flex shrink-0 flex-col border-t border-white/10 bg-[#0c0e13] text-neutral-300"
      style={{ height: panelHeight }}
    >
      <div
        data-testid="timeline-resize"
        className="absolute inset-x-0 -top-1 z-50 h-2 cursor-row-resize hover:bg-cyan-500/20"
        onPointerDown={startResize}
      />
      {/* The toolbar and the lanes are laid out as one contained box (it holds nothing fixed): the
          engine lays out a single box again in place, and a zoom step changes both; two boxes
          changed at once made it lay out and draw the whole window. */}
      <div className="flex min-h-0 flex-1 flex-col [contain:strict]">
        <TimelineToolbar store={store} />
        <div
          ref={areaRef}
          data-testid="timeline-area"
          data-drop-target="timeline-empty"
          className="tl-scroll relative flex-1 overflow-auto [contain:strict]"
          style={{ padding: AREA_PADDING }}
          onPointerDown={onAreaPointerDown}
          onPointerMove={onAreaPointerMove}
          onPointerUp={endMarquee}
          onPointerLeave={endMarquee}
          onScroll={readBox}
          onDragEnter={(e) => acceptDrag(e)}
          onDragOver={(e) => acceptDrag(e)}
          onDrop={(e) => handleDropOnEmpty(store, e, e.currentTarget, pps)}
        >
          <div className="relative" style={{ width: TIME_ORIGIN + laneWidth }}>
            <div className="flex" style={{ height: RULER_HEIGHT, marginBottom: ROW_GAP }}>
              <div
                className="sticky left-0 z-40 shrink-0 border-b border-white/5 bg-[#0c0e13]"
                style={{ width: TIME_ORIGIN }}
              />
              <div
                data-ruler=""
                data-testid="ruler"
                className="relative shrink-0 cursor-pointer border-b border-white/10 bg-gradient-to-b from-[#161a22] to-[#11141b]"
                style={{ width: laneWidth, height: RULER_HEIGHT }}
                onPointerDown={(e) => {
                  if (e.button !== 0) return;
                  seek(store, seekTimeFromElement(e.clientX, e.currentTarget.getBoundingClientRect().left, pps));
                }}
              >
                {ticks.map((t) => (
                  <div key={t.seconds} className="pointer-events-none absolute top-0 h-full" style={{ left: t.x }}>
                    <div className="absolute top-0 h-full w-px bg-white/[0.06]" />
                    <div className={`absolute top-0 w-px ${t.label ? 'h-3 bg-neutral-400' : 'h-2 bg-neutral-600'}`} />
                    {t.label && (
                      <span className="absolute left-1 top-3 font-mono text-[9px] tabular-nums text-neutral-400">{t.label}</span>
                    )}
                  </div>
                ))}
              </div>
            </div>

            <div className="flex flex-col" style={{ gap: ROW_GAP }}>
                {rows.map((track, index) => {
                  const locked = !!track.lock;
                  const muted = !!track.mute;
                  const near = rowInWindow(index, win);
                  const shown = built.rows[index];
                  return (
                    <div
                      key={track.id}
                      data-row-track={track.id}
                      data-testid="track-row"
                      className="group/row flex"
                      style={{ height: LANE_HEIGHT }}
                    >
                      <div className="sticky left-0 z-40 shrink-0 bg-[#0c0e13]" style={{ width: TIME_ORIGIN, paddingRight: HEADER_GAP }}>
                        {near && <TrackHeader store={store} track={track} index={index} width={TRACK_HEADER_WIDTH} />}
                      </div>
                      <div
                        data-drop-target="timeline-track"
                        data-track-id={track.id}
                        data-testid="lane"
                        className={`relative shrink-0 rounded-md bg-[#141821] shadow-[inset_0_0_0_1px_rgba(255,255,255,0.04)] transition-opacity ${
                          locked ? 'opacity-40 hover:opacity-60' : ''
                        } ${muted ? 'bg-rose-950/40' : ''}`}
                        style={{
                          width: laneWidth,
                          height: LANE_HEIGHT,
                          backgroundImage: `repeating-linear-gradient(90deg, rgba(255,255,255,0.025) 0 1px, transparent 1px ${5 * pps}px)`,
                        }}
                        onClick={(e) => {
                          seek(store, seekTimeFromElement(e.clientX, e.currentTarget.getBoundingClientRect().left, pps));
                        }}
                        onDragEnter={(e) => acceptDrag(e, true)}
                        onDragOver={(e) => acceptDrag(e, true)}
                        onDrop={(e) => handleDropOnTrack(store, e, Number(track.id), pps)}
                      >
                        <div className="absolute inset-y-0 left-0" style={{ width: AXIS_SECONDS * pps }}>
                          {shown.map((clip) => {
                            const asset = assetByName.get(clip.name);
                            if (!asset && !clip.type) return null;
                            const kind = asset ? asset.type : clipKindQuiet(clip, clips);
                            return (
                              <ClipBlock
                                key={clip.id}
                                clip={clip}
                                asset={asset}
                                kind={kind}
                                ppsRef={ppsRef}
                                lanePps={clip.activeKeyframeView ? pps : null}
                                selected={selected.has(clip.id)}
                                projectPath={projectPath}
                                onPointerDown={onClipPointerDown}
                                onClick={onClipClick}
                                onContextMenu={onClipContextMenu}
                                onFadeStart={onFadeStart}
                                onTrimStart={onTrimStart}
                                onDragOver={onBlockDragOver}
                                onDrop={onBlockDrop}
                                setClips={setClips}
                                onAddKeyframe={onAddKeyframe}
                              />
                            );
                          })}
                        </div>
                      </div>
                    </div>
                  );
                })}
            </div>

            <div className="sticky left-0 z-40 flex" style={{ width: TIME_ORIGIN, marginTop: ROW_GAP }}>
              <button
                type="button"
                data-testid="add-track"
                className="flex h-8 items-center gap-1.5 rounded-md border border-dashed border-white/15 px-3 text-[11px] font-medium text-neutral-400 transition hover:border-cyan-500/60 hover:bg-cyan-500/10 hover:text-cyan-300"
                style={{ width: TRACK_HEADER_WIDTH }}
                onClick={addTrack}
              >
                <Plus size={13} /> Add Track
              </button>
            </div>
            <div style={{ height: ADD_TRACK_SPACE }} />

            <PendingDropGhosts store={store} pixelsPerSecond={pps} />

            {/* Playhead: its centre stands at its time on the lanes' axis. */}
            <Playhead store={store} pps={pps} onKnobDown={startKnobDrag} />
          </div>
        </div>
      </div>

      {marquee && (
        <div
          data-testid="marquee"
          className="pointer-events-none fixed z-[60] border border-blue-400 bg-blue-500/15"
          style={{
            left: Math.min(marquee.x0, marquee.x1),
            top: Math.min(marquee.y0, marquee.y1),
            width: Math.abs(marquee.x1 - marquee.x0),
            height: Math.abs(marquee.y1 - marquee.y0),
          }}
        />
      )}
      {menu && menuClip && <ClipContextMenu store={store} menu={menu} clip={menuClip} onClose={() => setMenu(null)} />}
      <LaneTooltip />
    </div>
  );
}

/** A clip's kind for drawing, without the invalid-type toast of the engine's lookup. */
function clipKindQuiet(clip: Clip, clips: Clip[]): string | null {
  if (clip.type === 'text') return 'text';
  return knowTypeByAssetName(clip.name, false, clips) ?? clip.type ?? null;
}

