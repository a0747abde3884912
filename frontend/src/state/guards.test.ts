// The guards against late native answers, driven the way the page uses them:
// requests start, their answers arrive in another order.

import { describe, expect, it } from "vitest";
import { SelectionGuard } from "./selectionGuard";
import { SequenceGuard } from "./sequenceGuard";

describe("SequenceGuard (list query)", () => {
  type Step = ["query", string] | ["tool"] | ["answer", string];
  const cases: Array<[string, Step[], string[]]> = [
    ["answers in order: only the newest counts", [["query", "a"], ["answer", "a"], ["query", "b"], ["answer", "b"]], ["a", "b"]],
    ["answers in reverse order: the older one is dropped", [["query", "a"], ["query", "b"], ["answer", "b"], ["answer", "a"]], ["b"]],
    ["a switch to a tool drops the answer on its way", [["query", "a"], ["tool"], ["answer", "a"]], []],
    ["after the tool, a new query counts again", [["query", "a"], ["tool"], ["query", "b"], ["answer", "a"], ["answer", "b"]], ["b"]],
  ];

  it.each(cases)("%s", (_name, steps, expected) => {
    const guard = new SequenceGuard();
    const tickets = new Map<string, number>();
    const accepted: string[] = [];
    for (const step of steps) {
      if (step[0] === "query") tickets.set(step[1], guard.next());
      else if (step[0] === "tool") guard.invalidate();
      else if (guard.isCurrent(tickets.get(step[1])!)) accepted.push(step[1]);
    }
    expect(accepted).toEqual(expected);
  });
});

describe("SelectionGuard (message detail)", () => {
  it("drops the detail of a message that is no longer selected", () => {
    const guard = new SelectionGuard();
    const first = guard.select("m1");
    const second = guard.select("m2");
    expect(guard.isCurrent(first)).toBe(false);
    expect(guard.isCurrent(second)).toBe(true);
    expect(guard.selectedId).toBe("m2");
  });

  it("a round trip away and back is a change: the first request's answer is dropped", () => {
    const guard = new SelectionGuard();
    const first = guard.select("m1");
    guard.select("m2");
    const again = guard.select("m1");
    expect(guard.isCurrent(first)).toBe(false);
    expect(guard.isCurrent(again)).toBe(true);
    expect(guard.isSelected("m1")).toBe(true);
  });

  it("clearing the selection makes every answer stale", () => {
    const guard = new SelectionGuard();
    const ticket = guard.select("m1");
    guard.select(null);
    expect(guard.isCurrent(ticket)).toBe(false);
    expect(guard.selectedId).toBeNull();
    expect(guard.isSelected("m1")).toBe(false);
  });
});
