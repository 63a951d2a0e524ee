// The inspector's building blocks: the labelled row, number fields (committed on blur or Enter
// through useLocalValue), sliders, fade fields, colour rows and sections.
import type React from 'react';
import { Ban, Diamond, Plus } from 'lucide-react';
import { FALLBACK_CLIP_HEX } from '../../engine/types';
import { selectOnFocus } from '../common/selectOnFocus';
import { clamp, parseNumber, pickerStart, resolveColor } from './inspectorMath';
import { useLocalValue } from './useLocalValue';

export const inputCls =
  'h-7 w-full rounded-md border border-white/10 bg-black/40 px-2 font-mono text-[11px] text-neutral-100 outline-none transition focus:border-violet-500/70 focus:bg-black/60';
export const smallInput =
  'h-6 w-16 rounded border border-white/10 bg-black/40 px-1.5 text-right font-mono text-[11px] text-neutral-100 outline-none focus:border-violet-500/70';

export function FieldRow({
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

/** What a number field keeps of a typed text: the text itself, or null to keep the old one. */
export type TypedRule = (typed: string) => string | null;

/** The position rule: a lone "-" or an empty field is kept as typed, other text only when it is a number. */
export const keepNumberOrSign: TypedRule = (v) => (v === '' || v === '-' || parseNumber(v) !== null ? v : null);

/** A typed number is shown clamped to lo..hi; other text as typed. */
export const clampTyped =
  (lo: number, hi: number): TypedRule =>
  (v) => {
    const n = parseNumber(v);
    return n === null ? v : String(clamp(n, lo, hi));
  };

export function NumberField({
  shown,
  commit,
  testId,
  step,
  min,
  max,
  className = inputCls,
  typed,
}: {
  shown: string;
  commit: (n: number) => void;
  testId?: string;
  step?: number;
  min?: number;
  max?: number;
  className?: string;
  /** what typing keeps; everything as typed when absent */
  typed?: TypedRule;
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
      {...selectOnFocus}
      onChange={(e) => {
        const v = typed ? typed(e.target.value) : e.target.value;
        if (v !== null) setLocal(v);
      }}
      onBlur={done}
      onKeyDown={done}
    />
  );
}

/** Opacity in percent: shown as round(opacity × 100), committed as the typed number / 100. */
export function OpacityField({ shown, commit }: { shown: number; commit: (n: number) => void }) {
  return <NumberField testId="field-opacity" className={smallInput} shown={String(Math.round(shown * 100))} commit={(n) => commit(n / 100)} />;
}

export const MIN_SPEED = 0.1;
export const MAX_SPEED = 10;

/** Speed with two decimals; a typed number shows and commits clamped to 0.1..10. */
export function SpeedField({ shown, commit }: { shown: number; commit: (n: number) => void }) {
  return (
    <NumberField
      testId="field-speed"
      className={smallInput}
      shown={shown.toFixed(2)}
      typed={clampTyped(MIN_SPEED, MAX_SPEED)}
      commit={(n) => commit(clamp(n, MIN_SPEED, MAX_SPEED))}
    />
  );
}

/** Committed on blur only (Enter does nothing of its own). */
export function BlurOnlyField({ label, shown, commit }: { label: string; shown: number; commit: (n: number) => void }) {
  const [local, setLocal] = useLocalValue(String(shown), commit);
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
        {...selectOnFocus}
        onChange={(e) => setLocal(e.target.value)}
        onBlur={() => {
          const n = parseNumber(local);
          if (n !== null) commit(n);
        }}
      />
    </label>
  );
}

export function Slider({
  value,
  min,
  max,
  step,
  onChange,
  accent,
  testId,
}: {
  value: number;
  min: number;
  max: number;
  step: number;
  onChange: (v: number) => void;
  accent: string;
  testId?: string;
}) {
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

export function Section({ title, color, children }: { title: string; color: string; children: React.ReactNode }) {
  return (
    <div className="flex flex-col gap-3 border-t border-white/[0.06] pt-3">
      <h4 className="text-[10px] font-bold uppercase tracking-[0.18em]" style={{ color }}>
        {title}
      </h4>
      {children}
    </div>
  );
}

/** A fade length written on every change. */
export function FadeField({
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
      {...selectOnFocus}
      onChange={(e) => {
        const n = parseFloat(e.target.value);
        if (zeroWhenNaN) onChange(Number.isFinite(n) ? n : 0);
        else onChange(Number.isFinite(n) ? n : undefined);
      }}
    />
  );
}

export function ColorRow({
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
