// The program monitor: the composed timeline picture, the transport, picking a clip in the
// picture and moving it with the pointer.
import type React from 'react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Move, Pause, Play, SkipBack, SkipForward, XCircle } from 'lucide-react';
import type { EditorStore } from '../../engine/store';
import type { Clip, Vec2 } from '../../engine/types';
import { useEditorStore } from '../../engine/useEditorStore';
import { getInterpolatedValueWithFades } from '../../engine/keyframes';
import { jumpToEdge, togglePlay } from '../timeline/playback';
import { drawnRect, pickClip, programBox } from './sourceMath';

export interface ProgramMonitorProps {
  store: EditorStore;
  /** the picture engine; without one the box stays black */
  engine?: { attachCanvas(canvas: HTMLCanvasElement, plainCanvas?: HTMLCanvasElement): () => void } | null;
}

type Mode = 'none' | 'transform';

export function ProgramMonitor({ store, engine }: ProgramMonitorProps) {
  const config = useEditorStore((s) => s.projectConfig, store);
  const isPlaying = useEditorStore((s) => s.isPlaying, store);
  const clips = useEditorStore((s) => s.clips, store);
  const currentTime = useEditorStore((s) => s.currentTime, store);
  const playbackClock = useEditorStore((s) => s.playbackClock, store);

  const wrapRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const plainRef = useRef<HTMLCanvasElement>(null);
  const [avail, setAvail] = useState({ w: 640, h: 360 });
  const [mode, setMode] = useState<Mode>('none');
  const [picked, setPicked] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const moving = useRef<{ x: number; y: number; moved: boolean } | null>(null);
  const suppressClick = useRef(false);

  const W = config.width || 1920;
  const H = config.height || 1080;

  useLayoutEffect(() => {
    const el = wrapRef.current;
    if (!el) return;
    const measure = () => setAvail({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  useEffect(() => {
    const canvas = canvasRef.current;
    const attach =
      engine?.attachCanvas ?? (store as unknown as { attachCanvas?: (c: HTMLCanvasElement, p?: HTMLCanvasElement) => () => void }).attachCanvas;
    if (!canvas || !attach) return;
    try {
      return attach(canvas, plainRef.current ?? undefined);
    } catch (err) {
      console.error('Preview unavailable:', err);
    }
  }, [engine, store]);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const t = setTimeout(() => window.addEventListener('click', close), 0);
    return () => {
      clearTimeout(t);
      window.removeEventListener('click', close);
    };
  }, [menu]);

  const box = programBox(avail.w, avail.h, W, H);
  const pickedClip = picked ? clips.find((c) => c.id === picked) ?? null : null;
  const scale = box.width > 0 ? box.width / W : 0;
  const outline = pickedClip ? drawnRect(pickedClip, currentTime, W, H, getInterpolatedValueWithFades) : null;

  const toProject = (e: React.MouseEvent) => {
    const r = canvasRef.current!.getBoundingClientRect();
    return { x: ((e.clientX - r.left) * W) / r.width, y: ((e.clientY - r.top) * H) / r.height };
  };

  const onContextMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    const p = toProject(e);
    const s = store.getState();
    const hit = pickClip(s.topClips, p.x, p.y, s.currentTime, W, H, getInterpolatedValueWithFades);
    if (!hit) {
      setPicked(null);
      setMenu(null);
      return;
    }
    setPicked(hit.id);
    setMenu({ x: e.clientX, y: e.clientY });
  };

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0 || mode !== 'transform' || !pickedClip) return;
    moving.current = { x: e.clientX, y: e.clientY, moved: false };
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const m = moving.current;
    if (!m || !picked) return;
    const dx = e.clientX - m.x;
    const dy = e.clientY - m.y;
    if (dx === 0 && dy === 0) return;
    const s = store.getState();
    const clip = s.clips.find((c) => c.id === picked);
    if (!clip) return;
    const pos = getInterpolatedValueWithFades(s.currentTime, clip, 'position') as Vec2;
    store.updateKeyframes(clip.id, 'position', { x: (pos?.x ?? 0) + dx, y: (pos?.y ?? 0) + dy });
    moving.current = { x: e.clientX, y: e.clientY, moved: true };
  };
  const onPointerUp = () => {
    const m = moving.current;
    moving.current = null;
    // The click that ends a move is not a play/pause click.
    if (m?.moved) suppressClick.current = true;
  };
  const onClick = () => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    togglePlay(store);
  };

  const clearMode = () => {
    if (picked) store.update((s) => ({ clips: s.clips.map((c: Clip) => (c.id === picked ? { ...c, activeKeyframeView: null } : c)) }));
    setMode('none');
    setMenu(null);
  };

  const tbtn = 'grid h-8 w-8 place-items-center rounded-full text-neutral-400 transition hover:bg-white/10 hover:text-white';

  return (
    <div data-testid="program-monitor" className="flex h-full min-w-0 flex-col bg-[#07080b] p-3">
      <div className="mb-2 flex items-center justify-between">
        <span className="text-[10px] font-bold uppercase tracking-[0.18em] text-neutral-500">Program</span>
        <span className="font-mono text-[10px] text-neutral-500">
          {W} × {H} · {config.fps} fps
          {mode === 'transform' && <span className="ml-2 rounded bg-red-600/25 px-1.5 py-px text-red-300">TRANSFORM</span>}
        </span>
      </div>
      <div ref={wrapRef} className="flex min-h-0 flex-1 items-center justify-center">
        <div
          data-testid="program-box"
          className={`group relative overflow-hidden bg-black shadow-[0_0_0_1px_rgba(255,255,255,0.08),0_20px_60px_rgba(0,0,0,0.6)] ${
            mode === 'transform' ? 'cursor-move' : 'cursor-pointer'
          }`}
          style={{ width: box.width, height: box.height }}
          onClick={onClick}
          onContextMenu={onContextMenu}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
        >
          <canvas ref={canvasRef} width={W} height={H} data-testid="program-canvas" className="block h-full w-full" />
          {/* the same picture drawn without samples, shown instead when they would change no pixel */}
          <canvas ref={plainRef} width={W} height={H} className="pointer-events-none absolute inset-0 block h-full w-full" style={{ visibility: 'hidden' }} />
          <div className="pointer-events-none absolute inset-0 grid place-items-center">
            <div className="rounded-full bg-black/30 p-3 text-white/20 transition group-hover:text-white/60">
              {isPlaying ? <Pause size={30} /> : <Play size={30} />}
            </div>
          </div>
          {outline && (
            <div
              data-testid="program-outline"
              className="pointer-events-none absolute border-2 border-red-500"
              style={{
                left: outline.left * scale,
                top: outline.top * scale,
                width: outline.width * scale,
                height: outline.height * scale,
              }}
            />
          )}
        </div>
      </div>
      <div className="mt-2 flex items-center justify-center gap-3">
        <button type="button" title="Previous edge" data-testid="transport-back" className={tbtn} onClick={() => jumpToEdge(store, -1)}>
          <SkipBack size={16} />
        </button>
        <button
          type="button"
          title={isPlaying ? 'Pause' : 'Play'}
          data-testid="transport-play"
          className="grid h-10 w-10 place-items-center rounded-full bg-white text-black shadow-lg transition hover:scale-105 hover:bg-cyan-200"
          onClick={() => togglePlay(store)}
        >
          {isPlaying ? <Pause size={18} fill="currentColor" /> : <Play size={18} fill="currentColor" className="translate-x-px" />}
        </button>
        <button type="button" title="Next edge" data-testid="transport-forward" className={tbtn} onClick={() => jumpToEdge(store, 1)}>
          <SkipForward size={16} />
        </button>
        <span className="sr-only">{playbackClock}</span>
      </div>
      {menu &&
        createPortal(
          <div
            data-testid="clip-actions"
            className="fixed z-[400] w-[208px] rounded-lg border border-white/10 bg-[#161a22]/95 p-1 shadow-[0_12px_40px_rgba(0,0,0,0.6)] backdrop-blur"
            style={{ left: menu.x, top: menu.y }}
            onClick={(e) => e.stopPropagation()}
          >
            <div className="px-2.5 pb-1 pt-1.5 text-[10px] font-bold uppercase tracking-wider text-neutral-500">Clip Actions</div>
            <button
              type="button"
              className="flex w-full items-center gap-2 rounded-md px-2.5 py-1.5 text-left text-[12px] text-neutral-200 hover:bg-white/10"
              onClick={() => {
                setMode('transform');
                setMenu(null);
              }}
            >
              <Move size={13} /> Set Position (Transform)
            </button>
            <button
              type="button"
              className="flex w-full items-center gap-2 rounded-md px-2.5 py-1.5 text-left text-[12px] text-neutral-200 hover:bg-white/10"
              onClick={clearMode}
            >
              <XCircle size={13} /> Clear Mode
            </button>
          </div>,
          document.body,
        )}
    </div>
  );
}
