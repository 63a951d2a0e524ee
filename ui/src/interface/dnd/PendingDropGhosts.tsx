// Placeholders on the timeline for dropped files whose clips are on their way: on the row the
// clip is expected on, or on the new rows below the last one, at the drop's time.
import { Loader2 } from 'lucide-react';
import type { EditorStore } from '../../engine/store';
import { useEditorStore } from '../../engine/useEditorStore';
import { CLIP_INSET, LANE_HEIGHT, ROW_GAP, RULER_HEIGHT, TIME_ORIGIN, timelineRows } from '../timeline/timeAxis';
import { usePendingDrops } from './pendingDrops';

/** The longest a dropped file's clip is made. */
const DROP_LENGTH = 10;

export function PendingDropGhosts({ store, pixelsPerSecond }: { store: EditorStore; pixelsPerSecond: number }) {
  const projectPath = useEditorStore((s) => s.currentProjectPath, store);
  const tracks = useEditorStore((s) => s.tracks, store);
  const assets = useEditorStore((s) => s.assets, store);
  const drops = usePendingDrops(store, projectPath).filter((d) => d.at);
  if (drops.length === 0) return null;
  const rows = timelineRows(tracks);
  let below = 0;
  return (
    <>
      {drops.map((d) => {
        const at = d.at!;
        const onRow = at.trackId === null ? -1 : rows.findIndex((t) => Number(t.id) === at.trackId);
        const index = onRow >= 0 ? onRow : rows.length + below++;
        const known = assets.find((a) => a.name === d.name);
        const seconds = known && known.duration > 0 ? Math.min(known.duration, DROP_LENGTH) : DROP_LENGTH;
        return (
          <div
            key={d.id}
            data-testid="pending-drop"
            data-name={d.name}
            className="pointer-events-none absolute z-20 flex items-center gap-1.5 overflow-hidden rounded-md border border-dashed border-cyan-400/70 bg-cyan-500/15 px-2 text-[10px] font-semibold uppercase tracking-wide text-cyan-100"
            style={{
              left: TIME_ORIGIN + at.time * pixelsPerSecond,
              top: RULER_HEIGHT + ROW_GAP + index * (LANE_HEIGHT + ROW_GAP) + CLIP_INSET,
              width: Math.max(24, seconds * pixelsPerSecond),
              height: LANE_HEIGHT - 2 * CLIP_INSET,
            }}
          >
            <Loader2 size={12} className="shrink-0 animate-spin" />
            <span className="truncate">{d.name}</span>
          </div>
        );
      })}
    </>
  );
}
