// The user's installed fonts (the settings folder's "fonts"), registered with the document so
// the text clips and the font list can use them by family name.
import type { EngineDeps } from '../../engine/deps';
import { storedSettingsFolder } from '../common/storage';

/** Family of a font file: its base name cut before the first ".", "Unknown" when that is empty. */
export function fontFamilyOf(path: string): string {
  const base = path.split(/[/\\]/).pop() ?? '';
  const family = base.split('.')[0];
  return family ? family : 'Unknown';
}

/**
 * Lists the fonts and adds a face for each; answers the listed paths, or null when the
 * listing failed (the caller keeps its previous list).
 */
export async function loadSystemFonts(deps: Pick<EngineDeps, 'invoke' | 'convertFileSrc'>): Promise<string[] | null> {
  const folder = storedSettingsFolder();
  // Without a settings folder there is no fonts folder to list.
  if (!folder) return [];
  let paths: string[];
  try {
    paths = await deps.invoke('list_fonts', { fontsPath: folder + '/fonts' });
  } catch (e) {
    console.error(e);
    return null;
  }
  if (!Array.isArray(paths)) return [];
  for (const p of paths) {
    const family = fontFamilyOf(p);
    try {
      const face = new FontFace(family, `url(${JSON.stringify(deps.convertFileSrc(p))})`);
      face
        .load()
        .then((loaded) => document.fonts.add(loaded))
        .catch((err) => console.error('Erro ao carregar fonte:', family, err));
    } catch (err) {
      console.error('Erro ao carregar fonte:', family, err);
    }
  }
  return paths;
}
