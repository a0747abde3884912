// A small external store for the page state: one current value, replaced
// whole by each change, and listeners told after every replacement. AppShell
// reads it through useSyncExternalStore; actions and event handlers read
// `get()` at the moment they run, so they always see the newest state rather
// than the state of the render that created them.

export interface Store<S> {
  get(): S;
  /** Replaces the state with `change(current)`; listeners run when it differs. */
  update(change: (current: S) => S): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<S>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    update(change) {
      const next = change(state);
      if (Object.is(next, state)) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
