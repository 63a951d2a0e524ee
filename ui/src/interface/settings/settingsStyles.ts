// Class names shared by the settings dialog's tabs.
export const cardCls = 'rounded-xl border border-zinc-800/80 bg-zinc-900/40 p-4';
export const labelCls = 'mb-2 flex items-center gap-1.5 text-[11px] font-semibold tracking-wider text-zinc-400 uppercase';
export const inputCls =
  'w-full rounded-lg border border-zinc-800 bg-zinc-950 px-3 py-2.5 text-sm text-white outline-none transition-colors focus:border-blue-500 focus:ring-2 focus:ring-blue-500/20';
