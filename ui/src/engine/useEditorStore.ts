// React access to the editor store.
import { createContext, createElement, useContext, useSyncExternalStore } from 'react';
import type { ReactNode } from 'react';
import type { EditorState } from './types';
import type { EditorStore } from './store';

const EditorStoreContext = createContext<EditorStore | null>(null);

/** Makes a store available to `useEditorStore` below it. */
export function EditorStoreProvider(props: { store: EditorStore; children?: ReactNode }) {
  return createElement(EditorStoreContext.Provider, { value: props.store }, props.children);
}

/** The store given by the nearest EditorStoreProvider. */
export function useEditorStoreApi(): EditorStore {
  const store = useContext(EditorStoreContext);
  if (!store) throw new Error('useEditorStore needs an EditorStoreProvider');
  return store;
}

/**
 * Reads the editor state (or a part of it) and re-renders when it changes. The selector must
 * return a member or a value that stays the same object while its inputs do.
 * Pass `store` to read a store without a provider.
 */
export function useEditorStore(): EditorState;
export function useEditorStore<T>(selector: (s: EditorState) => T, store?: EditorStore): T;
export function useEditorStore<T>(selector?: (s: EditorState) => T, store?: EditorStore): T | EditorState {
  const fromContext = useContext(EditorStoreContext);
  const s = store ?? fromContext;
  if (!s) throw new Error('useEditorStore needs an EditorStoreProvider');
  const read = () => (selector ? selector(s.getState()) : s.getState());
  return useSyncExternalStore(s.subscribe, read, read);
}
