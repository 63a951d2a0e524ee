// The typography rows of a text clip: font, size, colours and the background's size.
import type { Clip } from '../../engine/types';
import { showNotify } from '../common/notify';
import { BlurOnlyField, ColorRow, FieldRow, NumberField, Section, Slider, inputCls, smallInput } from './fields';
import { fontChoiceName, PALETTE } from './inspectorMath';

/** Text larger than this is drawn larger than a 4K frame; a typed 111220 is a slip of the keys. */
export const MAX_FONT_SIZE = 1000;
export const FONT_SIZE_MESSAGE = `Font size must be a number from 1 to ${MAX_FONT_SIZE}.`;

export function TypographySection({ clip, write, fonts }: { clip: Clip; write: (p: Partial<Clip>) => void; fonts: string[] }) {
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
            <NumberField
              testId="field-font-size"
              className={smallInput}
              shown={String(Math.round(size))}
              commit={(n) => {
                const px = Math.round(n);
                if (px < 1 || px > MAX_FONT_SIZE) showNotify(FONT_SIZE_MESSAGE, 'error');
                else write({ font_size: px });
              }}
            />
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
