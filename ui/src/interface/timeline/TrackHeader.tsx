import { ArrowUp, ArrowUpToLine, Lock, LockOpen, MicOff, Mic, Music, Play, Type } from 'lucide-react';
import type { EditorStore } from '../../engine/store';
import type { Track } from '../../engine/types';

const TYPE_ICON = { audio: Music, video: Play, text: Type } as const;
const TYPE_TINT: Record<string, string> = {
  audio: 'text-emerald-300 bg-emerald-500/10 ring-emerald-400/20',
  video: 'text-sky-300 bg-sky-500/10 ring-sky-400/20',
  text: 'text-amber-300 bg-amber-500/10 ring-amber-400/20',
};

/** The 192 px header of a track row: its kind, number and controls. */
export function TrackHeader({ store, track, index, width }: { store: EditorStore; track: Track; index: number; width: number }) {
  const Icon = TYPE_ICON[track.type as keyof typeof TYPE_ICON] ?? Play;
  const audio = track.type === 'audio';
  const btn =
    'grid h-6 w-6 place-items-center rounded-md text-neutral-500 transition hover:bg-white/10 hover:text-neutral-200';
  const on = 'bg-violet-600/25 text-violet-300 ring-1 ring-violet-500/50 hover:bg-violet-600/35 hover:text-violet-200';
  return (
    <div
      data-testid="track-header"
      className="flex h-full items-center gap-2 rounded-md border border-white/[0.06] bg-gradient-to-b from-[#181c25] to-[#13161e] px-2"
      style={{ width }}
    >
      <div className={`grid h-7 w-7 shrink-0 place-items-center rounded-md ring-1 ${TYPE_TINT[track.type] ?? TYPE_TINT.video}`}>
        <Icon size={14} />
      </div>
      <div className="min-w-0 flex-1 leading-tight">
        <div className="truncate text-[10px] font-bold uppercase tracking-wider text-neutral-200">{track.type} Track</div>
        <div className="font-mono text-[9px] text-neutral-500">ID: {Number(track.id) + 1}</div>
      </div>
      <div className="flex shrink-0 items-center gap-0.5">
        <button
          type="button"
          title={track.lock ? 'Unlock track' : 'Lock track'}
          data-testid="track-lock"
          aria-pressed={!!track.lock}
          className={`${btn} ${track.lock ? on : ''}`}
          onClick={() => store.toggleTrackFlag('lock', track)}
        >
          {track.lock ? <Lock size={12} /> : <LockOpen size={12} />}
        </button>
        <button
          type="button"
          title={track.mute ? 'Unmute track' : 'Mute track'}
          data-testid="track-mute"
          aria-pressed={!!track.mute}
          className={`${btn} ${track.mute ? on : ''}`}
          onClick={() => store.toggleTrackFlag('mute', track)}
        >
          {track.mute ? <MicOff size={12} /> : <Mic size={12} />}
        </button>
        {!audio && index > 0 && (
          <button type="button" title="Move to top" data-testid="track-top" className={btn} onClick={() => store.moveTrackToTop(Number(track.id))}>
            <ArrowUpToLine size={12} />
          </button>
        )}
        {!audio && index > 1 && (
          <button type="button" title="Move up" data-testid="track-up" className={btn} onClick={() => store.moveTrackUp(Number(track.id))}>
            <ArrowUp size={12} />
          </button>
        )}
      </div>
    </div>
  );
}
