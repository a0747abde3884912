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

/** One pending timer at most. */
export interface TimerSlot {
  cancel(): void;
  readonly pending: boolean;
}

function timerSlot() {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    start(delayMs: number, run: () => void) {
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

export interface BurstThrottle extends TimerSlot {
  /** Starts the timer unless one is pending; a pending one absorbs the call. */
  trigger(): void;
}

export function burstThrottle(delayMs: number, run: () => void): BurstThrottle {
  const slot = timerSlot();
  return {
    trigger() {
      if (!slot.pending) slot.start(delayMs, run);
    },
    cancel: slot.cancel,
    get pending() {
      return slot.pending;
    },
  };
}

export interface Debounce extends TimerSlot {
  /** Restarts the wait; `run` follows `delayMs` after the last call. */
  schedule(): void;
}

export function debounce(delayMs: number, run: () => void): Debounce {
  const slot = timerSlot();
  return {
    schedule() {
      slot.cancel();
      slot.start(delayMs, run);
    },
    cancel: slot.cancel,
    get pending() {
      return slot.pending;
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
