// The inspector: every field of the one selected clip. Animated properties go through the
// engine's updateKeyframes; the other fields write their key of the clip directly.
import type React from 'react';
import { useEffect, useState } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { FadeLayer } from '../common/FadeLayer';
import { Ban, Diamond, Plus, Sparkles, X } from 'lucide-react';
import type { EditorStore } from '../../engine/store';
import type { Clip, Effect, Rotation3d, Vec2 } from '../../engine/types';
import { COLOR_MAP, FALLBACK_CLIP_HEX } from '../../engine/types';
import { useEditorStore } from '../../engine/useEditorStore';
import { getInterpolatedValueWithFades } from '../../engine/keyframes';
import { mediaKindOf } from '../../engine/model';
import { effectDefinition, type SliderParam, type SwitchParam } from '../../engine/effectList';
import { clamp, fontChoiceName, keyframeHere, kindFlags, parseNumber, pickerStart, PALETTE, resolveColor } from './inspectorMath';

export interface InspectorProps {
  store: EditorStore;
  /** full paths of the installed font files */
  availableFonts?: string[];
}

type Tab = 'basic' | 'effects' | 'transitions';
let keptTab: Tab = 'basic';

/** A field's editable copy: reset whenever the shown value changes, committed on blur or Enter. */
export function useLocalValue(shown: string, commit: (n: number) => void) {
  const [local, setLocal] = useState(shown);
  useEffect(() => setLocal(shown), [shown]);
  const handleBlurOrEnter = (e: React.FocusEvent<HTMLInputElement> | React.KeyboardEvent<HTMLInputElement>) => {
    if (e.type === 'keydown' && (e as React.KeyboardEvent).key !== 'Enter') return;
    const n = parseNumber(String(local));
    if (n !== null) commit(n);
    if (e.type === 'keydown') (e.currentTarget as HTMLInputElement).blur();
  };
  return [local, setLocal, handleBlurOrEnter] as const;
}

const inputCls =
  'h-7 w-full rounded-md border border-white/10 bg-black/40 px-2 font-mono text-[11px] text-neutral-100 outline-none transition focus:border-violet-500/70 focus:bg-black/60';
const smallInput =
  'h-6 w-16 rounded border border-white/10 bg-black/40 px-1.5 text-right font-mono text-[11px] text-neutral-100 outline-none focus:border-violet-500/70';

function FieldRow({
  label,
  children,
  keyframable = true,
  accent = FALLBACK_CLIP_HEX,
  here = false,
  right,
  testId,
}: {
  label: React.ReactNode;
  children?: React.ReactNode;
  keyframable?: boolean;
  accent?: string;
  here?: boolean;
  right?: React.ReactNode;
  testId?: string;
}) {
  return (
    <div className="flex flex-col gap-1.5" data-testid={testId}>
      <div className="flex items-center justify-between gap-2">
        <span className="flex items-center gap-1.5 text-[10px] font-semibold uppercase tracking-wider text-neutral-400">
          {label}
          {keyframable && (
            <span
              data-testid="kf-diamond"
              data-here={here ? 'true' : 'false'}
              className={`relative inline-grid place-items-center transition ${here ? 'text-red-500' : 'opacity-50 hover:opacity-100'}`}
              style={here ? undefined : { color: accent }}
            >
              <Diamond size={10} fill="currentColor" />
              {here && <Plus size={7} strokeWidth={4} className="absolute text-white" />}
            </span>
          )}
        </span>
        {right}
      </div>
      {children}
    </div>
  );
}

function NumberField({
  shown,
  commit,
  testId,
  step,
  min,
  max,
  className = inputCls,
  keepTyped,
}: {
  shown: string;
  commit: (n: number) => void;
  testId?: string;
  step?: number;
  min?: number;
  max?: number;
  className?: string;
  /** the position-style rule: a lone "-" or an empty field is kept as typed, other text only when it is a number */
  keepTyped?: boolean;
}) {
  const [local, setLocal, done] = useLocalValue(shown, commit);
  return (
    <input
      data-testid={testId}
      type="text"
      inputMode="decimal"
      value={local}
      step={step}
      min={min}
      max={max}
      className={className}
      onChange={(e) => {
        const v = e.target.value;
        if (!keepTyped || v === '' || v === '-' || parseNumber(v) !== null) setLocal(v);
      }}
      onBlur={done}
      onKeyDown={done}
    />
  );
}

function Slider({ value, min, max, step, onChange, accent, testId }: { value: number; min: number; max: number; step: number; onChange: (v: number) => void; accent: string; testId?: string }) {
  return (
    <input
      data-testid={testId}
      type="range"
      min={min}
      max={max}
      step={step}
      value={Number.isFinite(value) ? value : min}
      onChange={(e) => onChange(Number(e.target.value))}
      className="h-1 w-full cursor-pointer"
      style={{ accentColor: accent }}
    />
  );
}

function Section({ title, color, children }: { title: string; color: string; children: React.ReactNode }) {
  return (
    <div className="flex flex-col gap-3 border-t border-white/[0.06] pt-3">
      <h4 className="text-[10px] font-bold uppercase tracking-[0.18em]" style={{ color }}>
        {title}
      </h4>
      {children}
    </div>
  );
}

export function Inspector({ store, availableFonts = [] }: InspectorProps) {
  const selectedClipIds = useEditorStore((s) => s.selectedClipIds, store);
  const clips = useEditorStore((s) => s.clips, store);
  const assets = useEditorStore((s) => s.assets, store);
  useEditorStore((s) => s.currentTime, store);
  const live = useEditorStore((s) => s.playbackClock, store);
  const [tab, setTabState] = useState<Tab>(keptTab);
  const setTab = (t: Tab) => {
    keptTab = t;
    setTabState(t);
  };

  if (selectedClipIds.length !== 1) return null;
  const clip = clips.find((c) => c.id === selectedClipIds[0]);
  if (!clip) return null;
  const asset = assets.find((a) => a.name === clip.name);
  const flags = kindFlags(clip, asset, clip.type ? null : mediaKindOf(clip.name, false, clips));
  if (!asset && !flags.text) return null;
  const accent = COLOR_MAP[clip.color] ?? FALLBACK_CLIP_HEX;
  const tabs: [Tab, string][] = flags.text ? [['basic', 'Basic']] : [['basic', 'Basic'], ['effects', 'Effects'], ['transitions', 'Transitions']];
  const activeTab = tabs.some(([t]) => t === tab) ? tab : 'basic';

  return (
    <aside data-testid="inspector" className="flex h-full w-[300px] shrink-0 flex-col border-l border-white/[0.07] bg-[#0d0f14]">
      <div className="flex items-center gap-2 border-b border-white/[0.06] px-3 py-2.5">
        <span className="h-2.5 w-2.5 rounded-full" style={{ background: accent }} />
        <span className="min-w-0 flex-1 truncate text-[11px] font-semibold text-neutral-200" title={clip.name}>
          {clip.name}
        </span>
        <span className="rounded bg-white/5 px-1.5 py-px font-mono text-[9px] uppercase text-neutral-500">{flags.kind}</span>
      </div>
      <div className="relative flex border-b border-white/[0.06] px-2">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            data-testid={`inspector-tab-${id}`}
            className={`relative px-3 py-2 text-[11px] font-semibold transition ${activeTab === id ? 'text-white' : 'text-neutral-500 hover:text-neutral-300'}`}
            onClick={() => setTab(id)}
          >
            {label}
            {activeTab === id && <motion.div layoutId="inspector-tab-line" className="absolute inset-x-2 -bottom-px h-0.5 rounded bg-violet-500" />}
          </button>
        ))}
      </div>
      <div className="tl-scroll min-h-0 flex-1 overflow-y-auto">
        <AnimatePresence mode="wait">
          <FadeLayer
            key={activeTab}
            duration={0.15}
            className="p-3"
          >
            {activeTab === 'basic' && <BasicPanel store={store} clip={clip} flags={flags} accent={accent} live={live} fonts={availableFonts} />}
            {activeTab === 'effects' && <EffectsPanel store={store} clip={clip} />}
            {activeTab === 'transitions' && <TransitionsPanel clip={clip} />}
          </FadeLayer>
        </AnimatePresence>
      </div>
    </aside>
  );
}

function BasicPanel({
  store,
  clip,
  flags,
  accent,
  live,
  fonts,
}: {
  store: EditorStore;
  clip: Clip;
  flags: ReturnType<typeof kindFlags>;
  accent: string;
  live: number;
  fonts: string[];
}) {
  const value = (lane: string) => getInterpolatedValueWithFades(live, clip, lane);
  const opacity = Number(value('opacity'));
  const zoom = Number(value('zoom'));
  const volume = Number(value('volume'));
  const speedRaw = Number(value('speed'));
  const speed = Number.isFinite(speedRaw) ? speedRaw : 1;
  const pos = (value('position') ?? { x: 0, y: 0 }) as Vec2;
  const rot = (value('rotation3d') ?? { rot: 0, rot3d: 0 }) as Rotation3d;
  const here = (p: string) => keyframeHere(clip, p, live);
  const kf = (lane: string, v: unknown) => store.updateKeyframes(clip.id, lane, v as never);
  const write = (patch: Partial<Clip>) => store.update((s) => ({ clips: s.clips.map((c) => (c.id === clip.id ? { ...c, ...patch } : c)) }));
  const visual = flags.video || flags.text || flags.image;
  const sound = flags.video || flags.audio;

  return (
    <div className="flex flex-col gap-3.5" data-testid="basic-panel">
      <h3 className="text-[11px] font-bold uppercase tracking-[0.18em]" style={{ color: accent }}>
        Basic
      </h3>
      {flags.text && (
        <FieldRow label="Text" keyframable={false} accent={accent}>
          <textarea
            data-testid="field-text"
            rows={3}
            value={clip.name}
            className="min-h-[60px] resize-y rounded-md border border-white/10 bg-black/40 p-2 text-[12px] text-neutral-100 outline-none focus:border-violet-500/70"
            onKeyDown={(e) => e.stopPropagation()}
            onChange={(e) => write({ name: e.target.value })}
          />
        </FieldRow>
      )}
      {visual && (
        <div className="grid grid-cols-2 gap-2">
          <FieldRow label="Position X" accent={accent} here={here('position')}>
            <NumberField
              testId="field-pos-x"
              keepTyped
              shown={String(pos?.x ?? 0)}
              commit={(n) => kf('position', { ...(pos ?? { x: 0, y: 0 }), x: n })}
            />
          </FieldRow>
          <FieldRow label="Position Y" accent={accent} here={here('position')}>
            <NumberField
              testId="field-pos-y"
              keepTyped
              shown={String(pos?.y ?? 0)}
              commit={(n) => kf('position', { ...(pos ?? { x: 0, y: 0 }), y: n })}
            />
          </FieldRow>
        </div>
      )}
      {visual && (
        <FieldRow
          label="Scale / Zoom"
          accent={accent}
          here={here('zoom')}
          right={
            <span className="flex items-center gap-1 font-mono text-[10px] text-neutral-500">
              <NumberField testId="field-zoom" className={smallInput} shown={zoom.toFixed(2)} commit={(n) => kf('zoom', n)} />x
            </span>
          }
        >
          <Slider testId="slider-zoom" value={zoom} min={0.1} max={5} step={0.01} accent={accent} onChange={(v) => kf('zoom', v)} />
        </FieldRow>
      )}
      {flags.text && <Typography clip={clip} write={write} fonts={fonts} />}
      {sound && (
        <FieldRow
          label="Volume"
          accent={accent}
          here={here('volume')}
          right={
            <span className="flex items-center gap-1 font-mono text-[10px] text-neutral-500">
              <NumberField
                testId="field-volume"
                className={smallInput}
                shown={Number.isFinite(volume) ? String(Math.round(volume * 100) / 100) : '0'}
                commit={(n) => kf('volume', n)}
              />{' '}
              DB
            </span>
          }
        >
          <Slider testId="slider-volume" value={volume} min={-20} max={20} step={1} accent={accent} onChange={(v) => kf('volume', Number(v))} />
        </FieldRow>
      )}
      {visual && (
        <FieldRow
          label="Opacity"
          accent={accent}
          here={here('opacity')}
          right={
            <span className="flex items-center gap-1 font-mono text-[10px] text-neutral-500">
              <OpacityField shown={opacity} commit={(n) => kf('opacity', n)} />%
            </span>
          }
        >
          <Slider testId="slider-opacity" value={opacity} min={0} max={1} step={0.01} accent={accent} onChange={(v) => kf('opacity', v)} />
        </FieldRow>
      )}
      {sound && (
        <FieldRow label="Speed" accent={accent} here={here('speed')}>
          <div className="flex items-center gap-2">
            <Slider testId="slider-speed" value={speed} min={0.1} max={10} step={0.01} accent={accent} onChange={(v) => kf('speed', v)} />
            <SpeedField shown={speed} commit={(n) => kf('speed', n)} />
            <span className="font-mono text-[10px] text-neutral-500"> X </span>
          </div>
        </FieldRow>
      )}
      {visual && (
        <div className="grid grid-cols-2 gap-2">
          <FieldRow label="Rotation" accent={accent}>
            <NumberField testId="field-rot" keepTyped shown={String(rot?.rot ?? 0)} commit={(n) => kf('rotation3d', { ...(rot ?? { rot: 0, rot3d: 0 }), rot: n })} />
          </FieldRow>
          <FieldRow label="3D Rot" accent={accent}>
            <NumberField testId="field-rot3d" keepTyped shown={String(rot?.rot3d ?? 0)} commit={(n) => kf('rotation3d', { ...(rot ?? { rot: 0, rot3d: 0 }), rot3d: n })} />
          </FieldRow>
        </div>
      )}
      {visual && (
        <Section title="Video Transitions" color="#a78bfa">
          <div className="grid grid-cols-2 gap-2">
            <FieldRow label="Video Fade In" keyframable={false}>
              <FadeField testId="field-fadein" value={clip.fadein} onChange={(v) => write({ fadein: v })} />
            </FieldRow>
            <FieldRow label="Video Fade Out" keyframable={false}>
              <FadeField testId="field-fadeout" value={clip.fadeout} onChange={(v) => write({ fadeout: v })} />
            </FieldRow>
          </div>
        </Section>
      )}
      {(flags.video || flags.audio || flags.image) && (
        <Section title="Audio Transitions" color="#f0abfc">
          <div className="grid grid-cols-2 gap-2">
            <FieldRow label="Fade In (s)" keyframable={false}>
              <FadeField testId="field-fadein-audio" min={0} zeroWhenNaN value={clip.fadeinAudio} onChange={(v) => write({ fadeinAudio: v })} />
            </FieldRow>
            <FieldRow label="Fade Out (s)" keyframable={false}>
              <FadeField testId="field-fadeout-audio" min={0} zeroWhenNaN value={clip.fadeoutAudio} onChange={(v) => write({ fadeoutAudio: v })} />
            </FieldRow>
          </div>
        </Section>
      )}
      {visual && (
        <FieldRow label="Blending Mode" keyframable={false}>
          <select
            data-testid="field-blend"
            value={clip.blendmode ?? 'normal'}
            className={inputCls}
            onChange={(e) => write({ blendmode: e.target.value })}
          >
            <option value="normal">Normal</option>
            <option value="screen">Screen</option>
            <option value="add">Add</option>
            <option value="multiply">Multiply</option>
            <option value="overlay">Overlay</option>
          </select>
        </FieldRow>
      )}
      {visual && (
        <FieldRow label="Mask (Beta)" keyframable={false}>
          <div className="flex h-12 items-center justify-center rounded-md border border-dashed border-white/30 text-[10px] text-neutral-400 opacity-40">
            Drop mask here
          </div>
        </FieldRow>
      )}
      <div className="pt-1 text-center text-[9px] uppercase tracking-[0.2em] text-neutral-600">Transform & Compositing</div>
    </div>
  );
}

function OpacityField({ shown, commit }: { shown: number; commit: (n: number) => void }) {
  const text = String(Math.round(shown * 100));
  const [local, setLocal] = useState<string>(text);
  useEffect(() => setLocal(text), [text]);
  const done = (e: React.FocusEvent<HTMLInputElement> | React.KeyboardEvent<HTMLInputElement>) => {
    if (e.type === 'keydown' && (e as React.KeyboardEvent).key !== 'Enter') return;
    const n = parseNumber(local);
    if (n !== null) commit(n / 100);
    if (e.type === 'keydown') e.currentTarget.blur();
  };
  return (
    <input
      data-testid="field-opacity"
      type="text"
      inputMode="decimal"
      value={local}
      className={smallInput}
      onChange={(e) => setLocal(e.target.value)}
      onBlur={done}
      onKeyDown={done}
    />
  );
}

function SpeedField({ shown, commit }: { shown: number; commit: (n: number) => void }) {
  const text = shown.toFixed(2);
  const [local, setLocal] = useState<string>(text);
  useEffect(() => setLocal(text), [text]);
  const done = (e: React.FocusEvent<HTMLInputElement> | React.KeyboardEvent<HTMLInputElement>) => {
    if (e.type === 'keydown' && (e as React.KeyboardEvent).key !== 'Enter') return;
    const n = parseNumber(local);
    if (n !== null) commit(clamp(n, 0.1, 10));
    if (e.type === 'keydown') e.currentTarget.blur();
  };
  return (
    <input
      data-testid="field-speed"
      type="text"
      inputMode="decimal"
      value={local}
      className={smallInput}
      onChange={(e) => {
        const n = parseNumber(e.target.value);
        setLocal(n === null ? e.target.value : String(clamp(n, 0.1, 10)));
      }}
      onBlur={done}
      onKeyDown={done}
    />
  );
}

function FadeField({
  value,
  onChange,
  testId,
  min,
  zeroWhenNaN,
}: {
  value: number | undefined;
  onChange: (v: number | undefined) => void;
  testId: string;
  min?: number;
  zeroWhenNaN?: boolean;
}) {
  return (
    <input
      data-testid={testId}
      type="number"
      step={0.1}
      min={min}
      value={value ?? 0}
      className={inputCls}
      onChange={(e) => {
        const n = parseFloat(e.target.value);
        if (zeroWhenNaN) onChange(Number.isFinite(n) ? n : 0);
        else onChange(Number.isFinite(n) ? n : undefined);
      }}
    />
  );
}

function ColorRow({
  label,
  value,
  onChange,
  checker,
  hint,
  transparentButton,
  testId,
}: {
  label: string;
  value: string | undefined;
  onChange: (v: string) => void;
  checker?: boolean;
  hint?: string;
  transparentButton?: boolean;
  testId: string;
}) {
  const resolved = resolveColor(value);
  const isTransparent = resolved === 'transparent';
  return (
    <FieldRow label={label} keyframable={false}>
      <div className="flex items-center gap-2">
        <label
          className="relative h-6 w-6 shrink-0 cursor-pointer overflow-hidden rounded ring-1 ring-white/20"
          style={
            checker
              ? { backgroundImage: 'repeating-conic-gradient(#666 0% 25%, #333 0% 50%)', backgroundSize: '8px 8px' }
              : undefined
          }
        >
          <span className="absolute inset-0" style={{ background: resolved }} />
          <input
            data-testid={`${testId}-picker`}
            type="color"
            disabled={checker && isTransparent}
            value={pickerStart(value, checker ? '#000000' : '#ffffff')}
            className="absolute inset-0 cursor-pointer opacity-0"
            onChange={(e) => onChange(e.target.value)}
          />
        </label>
        <input
          data-testid={testId}
          list="trimlark-palette"
          value={checker ? (value ?? 'transparent') : (value ?? '')}
          placeholder={hint}
          className={inputCls}
          onChange={(e) => onChange(e.target.value)}
        />
        {transparentButton && (
          <button
            type="button"
            title="Set to transparent"
            className="grid h-7 w-7 shrink-0 place-items-center rounded-md border border-white/10 text-neutral-400 hover:bg-white/10 hover:text-white"
            onClick={() => onChange('transparent')}
          >
            <Ban size={12} />
          </button>
        )}
      </div>
    </FieldRow>
  );
}

function Typography({ clip, write, fonts }: { clip: Clip; write: (p: Partial<Clip>) => void; fonts: string[] }) {
  const size = clip.font_size ?? 40;
  const bg = clip.bg_dimetions ?? { x: 100, y: 100 };
  const families = Array.from(new Set(fonts.map(fontChoiceName)));
  return (
    <Section title="Typography" color="#fbbf24">
      <datalist id="trimlark-palette">
        {Object.keys(PALETTE).map((n) => (
          <option key={n} value={n} />
        ))}
      </datalist>
      <FieldRow label="Font Family" keyframable={false}>
        <select data-testid="field-font" value={clip.font ?? ''} className={inputCls} onChange={(e) => write({ font: e.target.value })}>
          {clip.font && !families.includes(clip.font) && <option value={clip.font}>{clip.font}</option>}
          {families.map((f) => (
            <option key={f} value={f}>
              {f}
            </option>
          ))}
        </select>
      </FieldRow>
      <FieldRow
        label="Font Size"
        keyframable={false}
        right={
          <span className="flex items-center gap-1 font-mono text-[10px] text-neutral-500">
            <NumberField testId="field-font-size" className={smallInput} shown={String(Math.round(size))} commit={(n) => write({ font_size: Math.round(n) })} />
            px
          </span>
        }
      >
        <Slider value={size} min={1} max={200} step={1} accent="#fbbf24" onChange={(v) => write({ font_size: v })} />
      </FieldRow>
      <ColorRow label="Font Color" testId="field-font-color" value={clip.font_color} onChange={(v) => write({ font_color: v })} />
      <ColorRow
        label="Text BG Color"
        testId="field-font-bg"
        checker
        hint="transparent, #hex, name..."
        transparentButton
        value={clip.font_bgcolor}
        onChange={(v) => write({ font_bgcolor: v })}
      />
      <FieldRow label="BG Size (W / H)" keyframable={false}>
        <div className="grid grid-cols-2 gap-2">
          <BlurOnlyField label="W" shown={Math.round(bg.x)} commit={(n) => write({ bg_dimetions: { ...bg, x: n } })} />
          <BlurOnlyField label="H" shown={Math.round(bg.y)} commit={(n) => write({ bg_dimetions: { ...bg, y: n } })} />
        </div>
      </FieldRow>
    </Section>
  );
}

function BlurOnlyField({ label, shown, commit }: { label: string; shown: number; commit: (n: number) => void }) {
  const [local, setLocal] = useState(String(shown));
  useEffect(() => setLocal(String(shown)), [shown]);
  return (
    <label className="flex items-center gap-1.5">
      <span className="font-mono text-[10px] text-neutral-500">{label}</span>
      <input
        data-testid={`field-bg-${label.toLowerCase()}`}
        type="number"
        min={0}
        max={4000}
        value={local}
        className={inputCls}
        onChange={(e) => setLocal(e.target.value)}
        onBlur={() => {
          const n = parseNumber(local);
          if (n !== null) commit(n);
        }}
      />
    </label>
  );
}

function EffectsPanel({ store, clip }: { store: EditorStore; clip: Clip }) {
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

function TransitionsPanel({ clip }: { clip: Clip }) {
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
