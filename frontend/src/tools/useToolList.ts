// The one list a mail-data tool page keeps in memory: loaded when the page
// opens and again after each of the page's own changes, never cached between
// openings. A failed load leaves the list as it was (empty on opening). The
// pages' actions (save, run, toggle, delete) fail silently too: no notice and
// the list unchanged, so nothing on screen claims a change that did not happen.
// A reload keeps the items that did not change (keepEqual, matched by the
// field `key`), so a page's memoised cards draw again only for their own item.

import { useCallback, useEffect, useRef, useState } from "react";
import { keepEqual } from "../state/keepEqual";

export function useToolList<T>(load: () => Promise<T[]>, key = "id"): [T[], () => Promise<void>] {
  const [items, setItems] = useState<T[]>([]);
  const loadRef = useRef(load);
  loadRef.current = load;
  // Answers can arrive out of order (a reload after a change racing the
  // opening load): only the newest request may set the list.
  const latest = useRef(0);
  const reload = useCallback(async () => {
    const seq = ++latest.current;
    try {
      const list = await loadRef.current();
      if (seq === latest.current) setItems((shown) => keepEqual(shown, list, key));
    } catch {
      /* the list stays as it was */
    }
  }, [key]);
  useEffect(() => void reload(), [reload]);
  return [items, reload];
}

/** Runs a page action; a failure ends it without a notice. */
export async function quietly(action: () => Promise<void>): Promise<void> {
  try {
    await action();
  } catch {
    /* the page stays as it was */
  }
}
