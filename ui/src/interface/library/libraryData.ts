// Catalogues and small rules of the library sidebar.
import { AUDIO_EFFECTS, VIDEO_EFFECTS } from '../../engine/effectList';
import type { Asset } from '../../engine/types';

export const LIBRARY_TABS = [
  { id: 'Media', label: 'Media', accent: 'fuchsia' },
  { id: 'Text', label: 'Text', accent: 'cyan' },
  { id: 'Effects', label: 'Effects', accent: 'purple' },
  { id: 'Transitions', label: 'Transitions', accent: 'blue' },
] as const;
export type LibraryTab = (typeof LIBRARY_TABS)[number]['id'];

/** The effect cards, in the effect list's order. */
export const VIDEO_EFFECT_LIST = VIDEO_EFFECTS;
export const AUDIO_EFFECT_LIST = AUDIO_EFFECTS;

export const TRANSITION_LIST = [
  { id: 'smooth_push', label: 'Smooth Push' },
  { id: 'rgb_split_glitch', label: 'RGB Split Glitch' },
  { id: 'cube_flip', label: 'Cube Flip' },
  { id: 'dissolve', label: 'Dissolve' },
  { id: 'fade_out_in', label: 'Fade-out in' },
] as const;

/** Assets whose name or kind contains the search text (lower case); all of them for an empty text. */
export function filterAssets(assets: readonly Asset[], query: string): Asset[] {
  const q = query.toLowerCase();
  if (!q) return [...assets];
  return assets.filter((a) => a.name.toLowerCase().includes(q) || String(a.type).toLowerCase().includes(q));
}

/**
 * The asset selection after a click: alone, or toggled in with Shift/Ctrl. Membership is by
 * record, so a record replaced by an edit no longer counts as selected.
 */
export function toggledSelection(selected: readonly Asset[], asset: Asset, additive: boolean): Asset[] {
  if (!additive) return [asset];
  if (selected.includes(asset)) return selected.filter((a) => a.name !== asset.name);
  return [...selected, asset];
}

/** A font file's family: its name without the folder, cut before its first ".". */
export function fontFamilyOfPath(path: string): string {
  const file = path.split(/[\\/]/).pop() ?? '';
  const dot = file.indexOf('.');
  return dot < 0 ? file : file.slice(0, dot);
}

export function fontExtension(path: string): string {
  const file = path.split(/[\\/]/).pop() ?? '';
  const dot = file.lastIndexOf('.');
  return dot < 0 ? '' : file.slice(dot + 1).toUpperCase();
}

export function displayFontName(base: string): string {
  return base.replace(/_/g, ' ');
}

export interface CloudFont {
  id: string;
  file: string;
}

/** Catalogue entries that carry a usable file name. */
export function readCatalogue(answer: unknown): CloudFont[] | null {
  if (!answer || typeof answer !== 'object') return null;
  const fonts = (answer as { fonts?: unknown }).fonts;
  if (!Array.isArray(fonts)) return null;
  return fonts
    .filter((f): f is { id?: unknown; file: string } => !!f && typeof f === 'object' && typeof (f as { file?: unknown }).file === 'string')
    .map((f) => ({ id: String(f.id ?? f.file), file: f.file }));
}

/** A cloud entry counts as installed when an installed path contains its file name. */
export function cloudFontsShown(catalogue: readonly CloudFont[], installed: readonly string[]): CloudFont[] {
  return catalogue.filter((f) => !installed.some((p) => p.includes(f.file)));
}

/** Only plain file names are downloaded into the fonts folder. */
export function plainFileName(file: string): boolean {
  return !!file && !/[\\/:]/.test(file) && file !== '.' && file !== '..';
}

export function contentUrl(base: string, path: string): string {
  return base.replace(/\/+$/, '') + '/' + path.replace(/^\/+/, '');
}
