// The settings dialog's "project" tab: the open project's name, frame size, rate and sound.
import { type ReactNode, useEffect, useState } from 'react';
import { Film, Monitor, Music } from 'lucide-react';
import type { ProjectSettings } from '../../engine/types';
import { selectOnFocus } from '../common/selectOnFocus';
import { cardCls, inputCls, labelCls } from './settingsStyles';

export const FORMAT_PRESETS = [
  { label: '4K Ultra HD', width: 3840, height: 2160 },
  { label: '1080p Full HD', width: 1920, height: 1080 },
  { label: 'TikTok / Shorts', width: 1080, height: 1920 },
  { label: 'Instagram Square', width: 1080, height: 1080 },
] as const;

const FPS_CHOICES = [
  { label: '23.976 fps', value: 23.976 },
  { label: '24 fps', value: 24 },
  { label: '30 fps', value: 30 },
  { label: '60 fps', value: 60 },
];

const RATE_CHOICES = [
  { label: '44100 Hz', value: 44100 },
  { label: '48000 Hz', value: 48000 },
];


/** The largest frame side the preview and the export draw (the WebGL limit every machine has). */
export const MAX_FRAME_SIDE = 8192;
export const FRAME_SIZE_MESSAGE = `Width and height must be even numbers of pixels from 2 to ${MAX_FRAME_SIDE}.`;

/** H.264 in 4:2:0 needs even sides; beyond the limit the monitor and the export draw nothing. */
export function renderableFrameSide(n: number): boolean {
  return Number.isInteger(n) && n >= 2 && n <= MAX_FRAME_SIDE && n % 2 === 0;
}

/** Leading whole number of a text, 0 when it does not start with one. */
function wholeNumber(text: string): number {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? 0 : n;
}

export function ProjectTab({ draft, setDraft }: { draft: ProjectSettings; setDraft: (f: (d: ProjectSettings) => ProjectSettings) => void }) {
  return (
    <div className="space-y-7">
      <div>
        <label className={labelCls} htmlFor="st-name">
          Project Name
        </label>
        <input
          id="st-name"
          data-testid="st-name"
          className={inputCls}
          value={draft.name}
          onChange={(e) => {
            const name = e.target.value;
            setDraft((d) => ({ ...d, name }));
          }}
        />
      </div>

      <div>
        <div className={labelCls}>
          <Monitor size={13} /> Format Presets
        </div>
        <div className="grid grid-cols-2 gap-2">
          {FORMAT_PRESETS.map((f) => {
            const on = draft.width === f.width && draft.height === f.height;
            return (
              <button
                key={f.label}
                type="button"
                data-testid="preset"
                data-active={on ? 'true' : 'false'}
                onClick={() => setDraft((d) => ({ ...d, width: f.width, height: f.height }))}
                className={
                  'flex flex-col items-start rounded-xl border px-4 py-3 text-left transition-colors ' +
                  (on
                    ? 'border-blue-500 bg-blue-500/10 text-blue-300'
                    : 'border-zinc-800 bg-zinc-900 text-zinc-300 hover:border-zinc-600')
                }
              >
                <span className="text-sm font-semibold">{f.label}</span>
                <span className="mt-0.5 font-mono text-[11px] text-zinc-500">
                  {f.width}x{f.height}
                </span>
              </button>
            );
          })}
        </div>
      </div>

      <div className="grid grid-cols-2 gap-4">
        <PixelField draft={draft} setDraft={setDraft} field="width" label="Width" />
        <PixelField draft={draft} setDraft={setDraft} field="height" label="Height" />
      </div>

      <div className="grid grid-cols-2 gap-4">
        <ChoiceField
          id="st-fps"
          label={
            <>
              <Film size={13} /> Frame Rate
            </>
          }
          value={draft.fps}
          unit="fps"
          choices={FPS_CHOICES}
          onChange={(fps) => setDraft((d) => ({ ...d, fps }))}
        />
        <ChoiceField
          id="st-rate"
          label={
            <>
              <Music size={13} /> Sample Rate
            </>
          }
          value={draft.sampleRate}
          unit="Hz"
          choices={RATE_CHOICES}
          onChange={(sampleRate) => setDraft((d) => ({ ...d, sampleRate }))}
        />
      </div>
    </div>
  );
}

/** A number picked from a list; a stored value outside the list stays shown as it is. */
function ChoiceField(p: {
  id: string;
  label: ReactNode;
  value: number;
  unit: string;
  choices: readonly { label: string; value: number }[];
  onChange: (value: number) => void;
}) {
  return (
    <div>
      <label className={labelCls} htmlFor={p.id}>
        {p.label}
      </label>
      <select id={p.id} data-testid={p.id} className={inputCls} value={String(p.value)} onChange={(e) => p.onChange(Number(e.target.value))}>
        {!p.choices.some((c) => c.value === p.value) && (
          <option value={String(p.value)}>
            {p.value} {p.unit}
          </option>
        )}
        {p.choices.map((c) => (
          <option key={c.value} value={String(c.value)}>
            {c.label}
          </option>
        ))}
      </select>
    </div>
  );
}

/** One of the frame's sizes, in whole pixels. */
function PixelField(p: {
  draft: ProjectSettings;
  setDraft: (f: (d: ProjectSettings) => ProjectSettings) => void;
  field: 'width' | 'height';
  label: string;
}) {
  const id = `st-${p.field}`;
  const value = p.draft[p.field];
  // The field shows what was typed; the draft holds its whole number (0 for an empty field).
  const [text, setText] = useState(String(value));
  useEffect(() => {
    setText((t) => (wholeNumber(t) === value ? t : String(value)));
  }, [value]);
  return (
    <div>
      <label className={labelCls} htmlFor={id}>
        {p.label}
      </label>
      <input
        id={id}
        data-testid={id}
        type="number"
        className={inputCls}
        value={text}
        {...selectOnFocus}
        onChange={(e) => {
          const typed = e.target.value;
          setText(typed);
          const n = wholeNumber(typed);
          p.setDraft((d) => ({ ...d, [p.field]: n }));
        }}
      />
    </div>
  );
}
