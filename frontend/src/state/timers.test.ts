import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SEARCH_PAUSE_MS, SYNCED_RELOAD_DELAY_MS, burstThrottle, listQueryScheduler } from "./timers";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** Fires `act` at each given time and records when `run` happened. */
function timeline(events: number[], until: number, act: () => void, runs: number[]) {
  let now = 0;
  for (const at of events) {
    vi.advanceTimersByTime(at - now);
    now = at;
    act();
  }
  vi.advanceTimersByTime(until - now);
  return runs;
}

describe("'mail:synced' throttle", () => {
  it.each([
    ["one event", [0], 1000, [450]],
    ["three events 100 ms apart give one reload, 450 ms after the first", [0, 100, 200], 1000, [450]],
    ["a fourth event 600 ms after the first gives a second reload 450 ms after it", [0, 100, 200, 600], 2000, [450, 1050]],
    ["an event exactly when the reload fires starts the next window", [0, 450], 2000, [450, 900]],
  ])("%s", (_name, events, until, expected) => {
    const runs: number[] = [];
    const start = Date.now();
    const throttle = burstThrottle(SYNCED_RELOAD_DELAY_MS, () => runs.push(Date.now() - start));
    expect(timeline(events, until, () => throttle.trigger(), runs)).toEqual(expected);
  });

  it("cancel drops the pending reload", () => {
    const run = vi.fn();
    const throttle = burstThrottle(SYNCED_RELOAD_DELAY_MS, run);
    throttle.trigger();
    expect(throttle.pending).toBe(true);
    throttle.cancel();
    vi.advanceTimersByTime(1000);
    expect(run).not.toHaveBeenCalled();
    expect(throttle.pending).toBe(false);
  });
});

describe("list query after a change", () => {
  it.each<[string, Array<[number, string]>, number[]]>([
    ["typing queries once, 180 ms after the last keystroke", [[0, "a"], [100, "ab"], [250, "abc"]], [430]],
    ["pauses longer than 180 ms query each time", [[0, "a"], [200, "ab"]], [180, 380]],
    ["a cleared box queries at once and cancels the pending query", [[0, "a"], [50, ""]], [50]],
    ["blanks count as a cleared box", [[0, "   "]], [0]],
    ["a change of navigation with no search text queries at once", [[0, ""], [10, ""]], [0, 10]],
  ])("%s", (_name, changes, expected) => {
    const runs: number[] = [];
    const start = Date.now();
    const scheduler = listQueryScheduler(() => runs.push(Date.now() - start), SEARCH_PAUSE_MS);
    let i = 0;
    timeline(changes.map(([at]) => at), 2000, () => scheduler.changed(changes[i++][1]), runs);
    expect(runs).toEqual(expected);
  });
});
