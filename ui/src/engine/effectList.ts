// The effects a clip can carry, in the library's order: id (the `name` of an `Effect` record),
// label, kind, and the parameters the inspector offers with their ranges. The library lists
// them, the inspector edits them, the compositor draws the video ones and the sound code
// plays and mixes the audio ones, all by these ids.

/** A number the inspector sets with a slider. */
export interface SliderParam {
  kind: 'slider';
  /** the key of the `Effect` record */
  key: string;
  label: string;
  min: number;
  max: number;
  step: number;
}

/** A flag the inspector flips with a switch (unset counts as off). */
export interface SwitchParam {
  kind: 'switch';
  key: string;
  label: string;
}

export type EffectParam = SliderParam | SwitchParam;

export interface EffectDefinition {
  id: string;
  label: string;
  kind: 'video' | 'audio';
  params: readonly EffectParam[];
}

const slider = (key: string, label: string, min: number, max: number): SliderParam => ({ kind: 'slider', key, label, min, max, step: 1 });
const intensity = slider('intensity', 'Intensity', 0, 100);
const active: SwitchParam = { kind: 'switch', key: 'active', label: 'Effect Active' };

export const EFFECTS = [
  {
    id: 'camera_shake',
    label: 'Camera Shake',
    kind: 'video',
    params: [slider('vIntensity', 'Vertical Intensity', 0, 50), slider('hIntensity', 'Horizontal Intensity', 0, 50), slider('frequency', 'Frequency', 0, 50)],
  },
  { id: 'chromatic_aberration', label: 'Chromatic Aberration', kind: 'video', params: [intensity] },
  { id: 'film_grain', label: 'Film Grain', kind: 'video', params: [intensity] },
  { id: 'film_grain_dust', label: 'Film Grain and Dust', kind: 'video', params: [intensity] },
  { id: 'blur', label: 'Blur', kind: 'video', params: [intensity] },
  { id: 'glitch_flash', label: 'Glitch Flash', kind: 'video', params: [intensity] },
  { id: 'glitch_rgb', label: 'Glitch RGB', kind: 'video', params: [intensity] },
  { id: 'microphone', label: 'Microfone', kind: 'audio', params: [active] },
  { id: 'alien', label: 'Alien', kind: 'audio', params: [active] },
  { id: 'pitch', label: 'Pitch', kind: 'audio', params: [slider('intensity', 'Pitch (Semitones)', -24, 24)] },
] as const satisfies readonly EffectDefinition[];

export type EffectId = (typeof EFFECTS)[number]['id'];
export type VideoEffectId = Extract<(typeof EFFECTS)[number], { kind: 'video' }>['id'];
export type AudioEffectId = Extract<(typeof EFFECTS)[number], { kind: 'audio' }>['id'];

export const VIDEO_EFFECTS = EFFECTS.filter((e) => e.kind === 'video');
export const AUDIO_EFFECTS = EFFECTS.filter((e) => e.kind === 'audio');

/** The effect of an `Effect` record's name; none for a name the page does not know. */
export function effectDefinition(name: string): EffectDefinition | undefined {
  return EFFECTS.find((e) => e.id === name);
}
