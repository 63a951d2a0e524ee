// The Basic tab: position, zoom, volume, opacity, speed, rotation, fades, blending and, for
// text clips, the text and its typography. Animated properties go through the engine's
// updateKeyframes; the other fields write their key of the clip directly.
import type { EditorStore } from '../../engine/store';
import type { Clip, Rotation3d, Vec2 } from '../../engine/types';
import { getInterpolatedValueWithFades } from '../../engine/keyframes';
import { FadeField, FieldRow, NumberField, OpacityField, Section, Slider, SpeedField, inputCls, keepNumberOrSign, smallInput } from './fields';
import { keyframeHere, type KindFlags } from './inspectorMath';
import { TypographySection } from './TypographySection';

export function BasicPanel({
  store,
  clip,
  flags,
  accent,
  live,
  fonts,
}: {
  store: EditorStore;
  clip: Clip;
  flags: KindFlags;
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
              typed={keepNumberOrSign}
              shown={String(pos?.x ?? 0)}
              commit={(n) => kf('position', { ...(pos ?? { x: 0, y: 0 }), x: n })}
            />
          </FieldRow>
          <FieldRow label="Position Y" accent={accent} here={here('position')}>
            <NumberField
              testId="field-pos-y"
              typed={keepNumberOrSign}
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
      {flags.text && <TypographySection clip={clip} write={write} fonts={fonts} />}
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
            <NumberField testId="field-rot" typed={keepNumberOrSign} shown={String(rot?.rot ?? 0)} commit={(n) => kf('rotation3d', { ...(rot ?? { rot: 0, rot3d: 0 }), rot: n })} />
          </FieldRow>
          <FieldRow label="3D Rot" accent={accent}>
            <NumberField testId="field-rot3d" typed={keepNumberOrSign} shown={String(rot?.rot3d ?? 0)} commit={(n) => kf('rotation3d', { ...(rot ?? { rot: 0, rot3d: 0 }), rot3d: n })} />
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
