// Start and end pictures of the video clips on the timeline, cached by project folder, clip id,
// in-point and length for the life of the page. The folder is part of the key because the
// pictures' URLs name it: after a rename the old entries point at a folder that is gone.
import { useCallback, useEffect, useSyncExternalStore } from 'react';
import type { EditorStore } from '../../engine/store';
import type { Clip } from '../../engine/types';
import { endPictureTime, sourceLengthOf } from '../../engine/media';
import { thumbnailKey } from './timeAxis';

export interface ClipThumbs {
  start: string;
  end: string;
}

const cache = new Map<string, ClipThumbs>();
/** The blocks waiting for each key: a new entry wakes only the block that shows it. */
const subs = new Map<string, Set<() => void>>();

function put(key: string, v: ClipThumbs) {
  cache.set(key, v);
  subs.get(key)?.forEach((s) => s());
}

const keyOf = (projectPath: string, clip: Clip) => projectPath + '\n' + thumbnailKey(clip);

export function thumbsFor(clip: Clip, projectPath: string | null): ClipThumbs | undefined {
  return projectPath ? cache.get(keyOf(projectPath, clip)) : undefined;
}

/** One clip's pictures; the block that shows them is drawn again only when they change. */
export function useClipThumbs(clip: Clip, projectPath: string | null): ClipThumbs | undefined {
  const key = projectPath ? keyOf(projectPath, clip) : '';
  const subscribe = useCallback(
    (cb: () => void) => {
      let set = subs.get(key);
      if (!set) subs.set(key, (set = new Set()));
      set.add(cb);
      return () => {
        set.delete(cb);
        if (set.size === 0) subs.delete(key);
      };
    },
    [key],
  );
  return useSyncExternalStore(subscribe, () => (key ? cache.get(key) : undefined));
}

/** Trims and moves change the key at every pointer step; wait for the edit to settle. */
const FILL_DELAY_MS = 250;

export function useThumbnailFill(store: EditorStore, clips: Clip[], projectPath: string | null, projectLoaded: boolean) {
  useEffect(() => {
    if (!projectLoaded || !projectPath) return;
    let cancelled = false;
    const timer = setTimeout(async () => {
      for (const clip of clips) {
        if (cancelled) return;
        const asset = store.getState().assets.find((a) => a.name === clip.name);
        if (!asset || asset.type !== 'video') continue;
        const key = keyOf(projectPath, clip);
        if (cache.has(key)) continue;
        try {
          // The clip knows its source's length before a reopened library has measured it again.
          const length = sourceLengthOf(clip, asset);
          const begin = clip.beginmoment ?? 0;
          const start = (await store.thumbnailFor(projectPath, clip.name, begin, null, length)) ?? '';
          const end = (await store.thumbnailFor(projectPath, clip.name, endPictureTime(clip, length), null, length)) ?? '';
          put(key, { start, end });
        } catch (err) {
          console.error('Erro ao gerar thumb da timeline:', err);
        }
      }
    }, FILL_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [store, clips, projectPath, projectLoaded]);
}
