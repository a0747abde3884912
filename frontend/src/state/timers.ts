// The two timers that shape how often the page asks the native side again.
//
// "mail:synced" comes once per stored chunk of a synchronisation, often many
// times a second. It is throttled on the first event of a burst: one reload
// 450 ms after the first event, the events in between absorbed. (A debounce
// would keep postponing the reload while a long synchronisation runs.)
//
// Typing in the search box is debounced: the query runs 180 ms after the last
// keystroke. A cleared box (blank text) queries at once.

export const SYNCED_RELOAD_DELAY_MS = 450;
export const SEARCH_PAUSE_MS = 180;

export interface BurstThrottle {
  /** Starts the timer unless one is pending; a pending one absorbs the call. */
  trigger(): void;
  cancel(): void;
  readonly pending: boolean;
}

export function burstThrottle(delayMs: number, run: () => void): BurstThrottle {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    trigger() {
      if (timer !== null) return;
      timer = setTimeout(() => {
        timer = null;
        run();
      }, delayMs);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
    get pending() {
      return timer !== null;
    },
  };
}

export interface Debounce {
  /** Restarts the wait; `run` follows `delayMs` after the last call. */
  schedule(): void;
  cancel(): void;
  readonly pending: boolean;
}

export function debounce(delayMs: number, run: () => void): Debounce {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    schedule() {
      cancel();
      timer = setTimeout(() => {
        timer = null;
        run();
      }, delayMs);
    },
    cancel,
    get pending() {
      return timer !== null;
    },
  };
}

/**
 * Runs the list query after a change of navigation, search text or filters:
 * a pending delayed query is cancelled first; a search text that is not blank
 * waits for the typing pause, anything else queries at once.
 */
export function listQueryScheduler(runQuery: () => void, pauseMs = SEARCH_PAUSE_MS) {
  const delayed = debounce(pauseMs, runQuery);
  return {
    changed(searchText: string) {
      delayed.cancel();
      if (searchText.trim() !== "") delayed.schedule();
      else runQuery();
    },
    cancel: delayed.cancel,
  };
}
