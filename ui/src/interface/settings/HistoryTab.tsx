// The settings dialog's "history" tab: the project's snapshots, newest first. A project keeps
// one per settled edit, up to 50,000, so only the rows in view (and a few around them) are drawn.
import { useCallback, useMemo, useRef } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { History, RotateCcw } from 'lucide-react';
import { historyLabel } from './appSettings';

/**
 * A row's height with the gap under it, in pixels: the button's two fixed-height lines and
 * padding (62) and the gap (6). Rows are not measured: measuring each one as it comes into view
 * made a second layout on opening and moved the list while it scrolled.
 */
const ROW = 68;
const rowSize = () => ROW;

export function HistoryTab({ loading, names, onPick }: { loading: boolean; names: string[]; onPick: (n: string) => void }) {
  return (
    <div>
      <h3 className="flex items-center gap-2 text-base font-semibold text-white">
        <History size={17} className="text-purple-400" /> Backup History Logs
      </h3>
      <p className="mt-1.5 mb-5 text-sm leading-relaxed text-zinc-500">
        Select a historical auto-save version below to restore the timeline and configurations to that specific state.
      </p>
      {loading ? (
        <div className="rounded-xl border border-zinc-800 bg-zinc-900/50 px-4 py-8 text-center text-sm text-zinc-500" data-testid="history-loading">
          Reading backup filesystem...
        </div>
      ) : names.length === 0 ? (
        <div className="rounded-xl border border-dashed border-zinc-800 px-4 py-8 text-center text-sm text-zinc-500" data-testid="history-empty">
          No history files found for this project.
        </div>
      ) : (
        <HistoryList names={names} onPick={onPick} />
      )}
    </div>
  );
}

function HistoryList({ names, onPick }: { names: string[]; onPick: (n: string) => void }) {
  const scroller = useRef<HTMLDivElement>(null);
  // A label formats a date; a row that scrolls back into view takes the one made before.
  const labels = useMemo(() => new Map<string, string>(), [names]);
  const label = (n: string) => {
    let l = labels.get(n);
    if (l === undefined) labels.set(n, (l = historyLabel(n)));
    return l;
  };
  // A new key function would make the list lay out all its rows again on every scrolled frame.
  const keyOf = useCallback((i: number) => names[i], [names]);
  const rows = useVirtualizer({
    count: names.length,
    getScrollElement: () => scroller.current,
    estimateSize: rowSize,
    overscan: 12,
    // The first paint already shows the rows of a list at its full height.
    initialRect: { width: 0, height: 450 },
    getItemKey: keyOf,
  });
  return (
    <div ref={scroller} className="max-h-[450px] overflow-y-auto pr-1" data-testid="history-list" data-count={names.length}>
      <div className="relative w-full" style={{ height: rows.getTotalSize() }}>
        {rows.getVirtualItems().map((row) => {
          const n = names[row.index];
          return (
            <div
              key={row.key}
              className="absolute top-0 left-0 w-full pb-1.5"
              style={{ height: ROW, transform: `translateY(${row.start}px)` }}
            >
              <button
                type="button"
                data-testid="history-item"
                data-name={n}
                onClick={() => onPick(n)}
                className="group flex w-full items-center justify-between gap-3 rounded-xl border border-zinc-800 bg-zinc-900 px-4 py-3 text-left transition-colors hover:border-purple-500/50 hover:bg-purple-500/5"
              >
                <span className="min-w-0">
                  <span className="block truncate text-sm font-bold text-zinc-100">{label(n)}</span>
                  <span className="mt-0.5 block truncate font-mono text-[10px] leading-[14px] text-zinc-500">{n}</span>
                </span>
                <span className="flex shrink-0 items-center gap-1 rounded-full border border-purple-500/30 bg-purple-500/10 px-2.5 py-1 text-[10px] font-semibold text-purple-300 opacity-70 transition-opacity group-hover:opacity-100">
                  <RotateCcw size={11} /> Restore Version
                </span>
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
}
