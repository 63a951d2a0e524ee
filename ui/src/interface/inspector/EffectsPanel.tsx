// The Effects tab: the clip's applied effects, each with the controls of its parameters.
import { Sparkles, X } from 'lucide-react';
import type { EditorStore } from '../../engine/store';
import type { Clip, Effect } from '../../engine/types';
import { effectDefinition, type SliderParam, type SwitchParam } from '../../engine/effectList';

export function EffectsPanel({ store, clip }: { store: EditorStore; clip: Clip }) {
  const effects = clip.effects ?? [];
  return (
    <div className="flex flex-col gap-3" data-testid="effects-panel">
      <div className="flex items-center gap-2">
        <h3 className="text-[11px] font-bold uppercase tracking-[0.18em] text-fuchsia-300">Applied Effects</h3>
        <span className="rounded bg-white/5 px-1.5 font-mono text-[10px] text-neutral-400">{effects.length}</span>
      </div>
      {effects.length === 0 ? (
        <div className="flex h-24 items-center justify-center rounded-lg border border-dashed border-white/15 text-[11px] text-neutral-500">
          Drag an effect onto the clip
        </div>
      ) : (
        effects.map((fx) => (
          <div key={fx.instanceId ?? fx.id} data-testid="effect-item" className="rounded-lg bg-white/[0.03] p-2.5 ring-1 ring-white/[0.08]">
            <div className="mb-2 flex items-center gap-2">
              <Sparkles size={13} className={fx.category === 'audio' ? 'text-fuchsia-400' : 'text-purple-400'} />
              <div className="min-w-0 flex-1">
                <div className="truncate text-[11px] font-bold uppercase tracking-wide text-neutral-100">{fx.name.replace(/_/g, ' ')}</div>
                <div className="text-[9px] uppercase tracking-wider text-neutral-500">{fx.category || 'Video'}</div>
              </div>
              <button
                type="button"
                aria-label="Remove effect"
                data-testid="effect-remove"
                className="grid h-6 w-6 place-items-center rounded text-neutral-500 hover:bg-rose-600/20 hover:text-rose-300"
                onClick={() => store.removeEffectFromClip(clip.id, fx.id)}
              >
                <X size={13} />
              </button>
            </div>
            <EffectParamsEditor effect={fx} onChange={(values) => store.updateEffectParams(clip.id, fx.instanceId, values)} />
          </div>
        ))
      )}
    </div>
  );
}

function ParamSlider({ param, value, onChange }: { param: SliderParam; value: unknown; onChange: (n: number) => void }) {
  const { label, min, max, step } = param;
  const set = typeof value === 'number';
  return (
    <div className="flex flex-col gap-1">
      <div className="flex justify-between text-[10px] text-neutral-400">
        <span>{label}</span>
        <span data-testid="param-value" className="font-mono text-neutral-300">
          {set ? (value as number).toFixed(0) : '0'}
        </span>
      </div>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={set ? (value as number) : (min + max) / 2}
        className="h-1 w-full cursor-pointer accent-purple-500"
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </div>
  );
}

function ParamSwitch({ param, value, onChange }: { param: SwitchParam; value: unknown; onChange: (on: boolean) => void }) {
  const on = value === true;
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      data-testid="effect-active"
      className="flex w-full items-center justify-between text-[10px] text-neutral-400"
      onClick={() => onChange(!on)}
    >
      {param.label}
      <span className={`relative h-4 w-7 rounded-full transition ${on ? 'bg-violet-600' : 'bg-white/15'}`}>
        <span className={`absolute top-0.5 h-3 w-3 rounded-full bg-white transition-all ${on ? 'left-3.5' : 'left-0.5'}`} />
      </span>
    </button>
  );
}

/** The controls of an effect's parameters, as the effect list gives them. */
export function EffectParamsEditor({ effect, onChange }: { effect: Effect; onChange: (values: Record<string, unknown>) => void }) {
  const params = effectDefinition(effect.name)?.params ?? [];
  if (params.length === 0) return <div className="text-[10px] text-neutral-500">No configurable parameters for this effect.</div>;
  const controls = params.map((p) =>
    p.kind === 'slider' ? (
      <ParamSlider key={p.key} param={p} value={effect[p.key]} onChange={(v) => onChange({ [p.key]: v })} />
    ) : (
      <ParamSwitch key={p.key} param={p} value={effect[p.key]} onChange={(v) => onChange({ [p.key]: v })} />
    ),
  );
  return controls.length === 1 ? controls[0] : <div className="flex flex-col gap-2">{controls}</div>;
}
