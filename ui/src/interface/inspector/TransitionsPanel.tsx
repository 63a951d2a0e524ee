// The Transitions tab.
import type { Clip } from '../../engine/types';

export function TransitionsPanel({ clip }: { clip: Clip }) {
  const has = (clip.transitions ?? []).length > 0;
  return (
    <div className="flex flex-col gap-3" data-testid="transitions-panel">
      <h3 className="text-[11px] font-bold uppercase tracking-[0.18em] text-blue-300">Transition Settings</h3>
      <div className="rounded-lg bg-white/[0.03] p-3 text-[11px] text-neutral-400 ring-1 ring-white/[0.08]">
        {has ? 'Aqui entrarão os sliders de duração da transição.' : 'No transitions on this clip'}
      </div>
    </div>
  );
}
