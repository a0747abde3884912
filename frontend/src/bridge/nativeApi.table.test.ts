// The wrappers against the application's operation table, as generated from
// the native side: the same names, each taking the table's arguments.
import { describe, expect, it } from "vitest";
import { makeNativeApi, operations } from "../generated/operations";
import { nativeApi } from "./nativeApi";

describe("nativeApi and the operation table", () => {
  const generated = makeNativeApi(() => Promise.resolve(null));

  it("wraps every operation the page calls, and nothing else", () => {
    expect(Object.keys(nativeApi).sort()).toEqual(Object.keys(generated).sort());
    expect(operations.length - 1).toBe(Object.keys(generated).length); // all but BringToFront
  });

  it("takes each operation's arguments", () => {
    const wrappers = nativeApi as unknown as Record<string, (...args: unknown[]) => unknown>;
    for (const [name, fn] of Object.entries(generated)) {
      expect(wrappers[name]?.length, name).toBe(fn.length);
    }
  });
});
