// Preview faces of the cloud fonts, loaded straight from the content server. Faces are made
// with the FontFace API, so no catalogue text is ever pasted into a style sheet.
import { useEffect } from 'react';
import { contentUrl, fontFamilyOfPath, type CloudFont } from './libraryData';

const added = new Map<string, FontFace>();

export function previewFaceName(file: string): string {
  return fontFamilyOfPath(file) + '_preview';
}

export function useCloudFontFaces(fonts: readonly CloudFont[], base: string) {
  useEffect(() => {
    if (typeof FontFace === 'undefined' || !base) return;
    for (const f of fonts) {
      const family = previewFaceName(f.file);
      if (added.has(family)) continue;
      try {
        const url = contentUrl(base, 'assets/fonts/' + encodeURIComponent(f.file));
        const face = new FontFace(family, `url(${JSON.stringify(url)})`, { display: 'swap' });
        added.set(family, face);
        document.fonts.add(face);
        face.load().catch((err) => console.error('Font preview failed:', family, err));
      } catch (err) {
        console.error('Font preview failed:', family, err);
      }
    }
  }, [fonts, base]);
}
