// The source monitor: one library asset on its own, with its sound through the media server,
// in and out marks, and drags of the media onto the timeline.
import type React from 'react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { Plus } from 'lucide-react';
import type { EditorStore } from '../../engine/store';
import { useEditorStore } from '../../engine/useEditorStore';
import { mediaKindOf } from '../../engine/model';
import { startDrag } from '../dnd/pointerDrag';
import { handleDragStartSource } from '../dnd/browserDrag';
import { useViewState, viewStateOf } from '../timeline/viewState';
import { FRAME_THROTTLE_MS, SOURCE_TICK_MS, bandGeometry, extractedSoundPath, scrubTime } from './sourceMath';

export interface SourceMonitorProps {
  store: EditorStore;
}

export interface SourceControls {
  togglePlay(): void;
  markIn(): void;
  markOut(): void;
}

const controls = new WeakMap<object, SourceControls>();

/** Play/pause and the marks of the source monitor shown for this store (for the key map). */
export function sourceControlsOf(store: object): SourceControls | null {
  return controls.get(store) ?? null;
}

export function SourceMonitor({ store }: SourceMonitorProps) {
  const view = viewStateOf(store);
  const asset = useViewState(store, (s) => s.sourceAsset);
  const inPoint = useViewState(store, (s) => s.inPoint);
  const outPoint = useViewState(store, (s) => s.outPoint);
  const shown = useViewState(store, (s) => s.currentTime2);
  const width = useViewState(store, (s) => s.sourceWidth);
  const projectPath = useEditorStore((s) => s.currentProjectPath, store);

  const canvasRef = useRef<HTMLCanvasElement>(null);
  const audioRef = useRef<HTMLAudioElement>(null);
  const [duration, setDuration] = useState(0);
  const [soundUsable, setSoundUsable] = useState(true);
  const [playing, setPlaying] = useState(false);
  const clock = useRef(0);
  const lastFrame = useRef(-Infinity);
  const soundRef = useRef(true);
  soundRef.current = soundUsable;
  const durationRef = useRef(0);
  durationRef.current = duration;

  const fetchFrame = useCallback(
    (t: number) => {
      const canvas = canvasRef.current;
      const a = view.get().sourceAsset;
      if (!canvas || !a) return;
      const now = performance.now();
      if (now - lastFrame.current < FRAME_THROTTLE_MS) return;
      lastFrame.current = now;
      store.deps.invoke('get_video_frame', { path: a.path, timeMs: t * 1000 })
        .then((url) => {
          const img = new Image();
          img.onload = () => {
            const c = canvasRef.current;
            const ctx = c?.getContext('2d');
            if (!c || !ctx) return;
            c.width = img.naturalWidth;
            c.height = img.naturalHeight;
            ctx.drawImage(img, 0, 0);
          };
          img.src = String(url);
        })
        .catch(() => {
          const c = canvasRef.current;
          const ctx = c?.getContext('2d');
          if (!c || !ctx) return;
          if (!c.width || !c.height) {
            c.width = 1280;
            c.height = 720;
          }
          ctx.fillStyle = '#000000';
          ctx.fillRect(0, 0, c.width, c.height);
        });
    },
    [view],
  );

  // A new asset: measure it, point the sound at the media server, start stopped at 0.
  useEffect(() => {
    setSoundUsable(true);
    clock.current = 0;
    setDuration(0);
    setPlaying(false);
    lastFrame.current = -Infinity;
    if (!asset || !projectPath) return;
    let alive = true;
    store.deps.invoke('get_duration', { path: projectPath + '/videos/' + asset.name })
      .then((d) => {
        const n = Number(d?.duration);
        if (alive) setDuration(Number.isFinite(n) && n > 0 ? n : 0);
      })
      .catch(() => alive && setDuration(0));
    fetchFrame(0);
    return () => {
      alive = false;
    };
  }, [asset, projectPath, fetchFrame]);

  const soundSrc =
    asset && projectPath
      ? store.deps.mediaServerUrl(
          mediaKindOf(asset.name) === 'video' ? extractedSoundPath(projectPath, asset.name) : projectPath + '/videos/' + asset.name,
        )
      : undefined;

  // Playback: the sound drives the clock when it can; otherwise a silent 100 ms clock.
  useEffect(() => {
    const audio = audioRef.current;
    if (!playing) {
      if (audio && soundRef.current) {
        audio.pause();
        clock.current = audio.currentTime;
      }
      return;
    }
    if (audio && soundRef.current) {
      if (Math.abs(audio.currentTime - clock.current) > 0.05) audio.currentTime = clock.current;
      audio.play().catch((err) => console.log('audio play() failed, will retry via interval:', err));
    }
    const timer = setInterval(() => {
      const a = audioRef.current;
      if (a && soundRef.current) {
        if (!a.paused) clock.current = a.currentTime;
        else {
          a.play().catch(() => {});
          clock.current += 0.1;
        }
      } else {
        clock.current += 0.1;
        const d = durationRef.current;
        if (d > 0 && clock.current >= d) {
          clock.current = d;
          view.set({ currentTime2: d });
          setPlaying(false);
          clearInterval(timer);
          return;
        }
      }
      view.set({ currentTime2: clock.current });
      fetchFrame(clock.current);
    }, SOURCE_TICK_MS);
    return () => {
      clearInterval(timer);
      audioRef.current?.pause();
    };
  }, [playing, view, fetchFrame, asset]);

  const markTime = () => {
    const a = audioRef.current;
    return a && soundRef.current ? a.currentTime : clock.current;
  };

  // The key map asks for these while the pointer is over the pane.
  useEffect(() => {
    const c: SourceControls = {
      togglePlay: () => view.get().sourceAsset && setPlaying((p) => !p),
      markIn: () => view.set({ inPoint: markTime() }),
      markOut: () => view.set({ outPoint: markTime() }),
    };
    controls.set(store, c);
    const onKey = (e: KeyboardEvent) => {
      if (!view.get().pointerOverSource || e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.code === 'Space') {
        e.preventDefault();
        c.togglePlay();
      } else if (e.key.toLowerCase() === 'i') c.markIn();
      else if (e.key.toLowerCase() === 'o') c.markOut();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      if (controls.get(store) === c) controls.delete(store);
    };
  });

  const onScrub = (e: React.MouseEvent<HTMLDivElement>) => {
    if (!asset || duration <= 0) return;
    const r = e.currentTarget.getBoundingClientRect();
    const t = scrubTime(e.clientX, r.left, r.width, duration);
    clock.current = t;
    view.set({ currentTime2: t });
    if (soundUsable && audioRef.current) audioRef.current.currentTime = t;
    fetchFrame(t);
  };

  const startResize = (e: React.PointerEvent) => {
    e.preventDefault();
    e.stopPropagation();
    document.body.style.cursor = 'col-resize';
    const move = (ev: PointerEvent) => {
      const w = Math.min(600, Math.max(200, ev.clientX - view.get().sidebarWidth));
      view.set({ sourceWidth: w });
    };
    const up = () => {
      document.body.style.cursor = '';
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
    };
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
  };

  const band = bandGeometry(inPoint, outPoint, duration);
  const head = (duration > 0 ? shown / duration : shown) * 100;

  return (
    <div data-testid="source-monitor" className="relative flex h-full flex-col bg-[#0a0b0f] p-3" style={{ maxWidth: width }}>
      <div className="mb-2 flex items-center justify-between">
        <span className="text-[10px] font-bold uppercase tracking-[0.18em] text-neutral-500">Source</span>
        <span className="max-w-[70%] truncate font-mono text-[10px] text-neutral-400" title={asset?.name}>
          {asset?.name ?? '—'}
        </span>
      </div>
      <div className="relative aspect-video w-full overflow-hidden rounded-md bg-black ring-1 ring-white/10">
        {asset ? (
          <>
            <canvas ref={canvasRef} width={1280} height={720} data-testid="source-canvas" className="h-full w-full object-contain" />
            <audio
              ref={audioRef}
              data-testid="source-audio"
              src={soundSrc}
              preload="auto"
              className="hidden"
              onError={() => setSoundUsable(false)}
              onTimeUpdate={(e) => {
                if (soundRef.current) view.set({ currentTime2: e.currentTarget.currentTime });
              }}
            />
          </>
        ) : (
          <div className="flex h-full items-center justify-center text-[11px] text-neutral-600">Select an asset to clip.</div>
        )}
        <div className="pointer-events-none absolute bottom-1.5 left-2 z-20 flex items-center gap-1.5 rounded bg-black/60 px-1.5 py-0.5">
          <span
            data-testid="source-dot"
            data-playing={playing ? 'true' : 'false'}
            className={`h-1.5 w-1.5 rounded-full ${playing ? 'animate-pulse bg-green-400' : 'bg-neutral-500'}`}
          />
          <span data-testid="source-time" className="font-mono text-[10px] tabular-nums text-neutral-200">
            {shown.toFixed(3)}s
          </span>
        </div>
        {asset && (
          <div
            data-testid="source-drag"
            draggable
            className="group absolute inset-0 z-10 flex cursor-grab items-center justify-center active:cursor-grabbing"
            onDragStart={(e) => {
              const v = view.get();
              handleDragStartSource(e, asset.name, v.inPoint, v.outPoint, () => store.deps.uuid());
            }}
            onPointerDown={(e) => startDrag(e.nativeEvent, { kind: 'asset', assetName: asset.name }, asset.name)}
          >
            <Plus size={28} className="text-white/20 transition group-hover:text-white/60" />
          </div>
        )}
      </div>
      <div
        data-testid="source-scrub"
        className="relative mt-2 h-3 w-full cursor-pointer overflow-hidden rounded-sm bg-white/[0.06] ring-1 ring-white/10"
        onClick={onScrub}
      >
        {band.width > 0 && (
          <div
            data-testid="source-band"
            className="absolute inset-y-0 bg-indigo-500/40"
            style={{ left: band.left + '%', width: band.width + '%' }}
          />
        )}
        <div className="absolute inset-y-0 w-0.5 bg-white" style={{ left: Math.min(100, Math.max(0, head)) + '%' }} />
      </div>
      <div className="mt-2 flex items-center gap-3 font-mono text-[10px]">
        <span data-testid="source-in" className="text-blue-400">
          IN: {inPoint.toFixed(2)}s
        </span>
        <span data-testid="source-out" className="text-red-400">
          OUT: {outPoint.toFixed(2)}s
        </span>
        <span className="ml-auto text-neutral-500">Press I / O to Mark</span>
      </div>
      <div
        data-testid="source-resize"
        className="absolute inset-y-0 right-0 z-30 w-1.5 cursor-col-resize hover:bg-cyan-500/30"
        onPointerDown={startResize}
      />
    </div>
  );
}
