import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useToolList } from "./useToolList";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
beforeEach(() => {
  root = createRoot(document.createElement("div"));
});
afterEach(() => act(() => root.unmount()));

/** Loads answered by hand, in any order. */
function loads() {
  const pending: Array<{ resolve(list: string[]): void; reject(e: Error): void }> = [];
  const load = () => new Promise<string[]>((resolve, reject) => pending.push({ resolve, reject }));
  return { load, pending };
}

function mount(load: () => Promise<string[]>) {
  const seen: { items: string[]; reload: () => Promise<void> } = { items: [], reload: async () => {} };
  function Probe() {
    [seen.items, seen.reload] = useToolList(load);
    return null;
  }
  act(() => root.render(<Probe />));
  return seen;
}

it("a failed opening load shows an empty list; a failed reload keeps the list", async () => {
  const l = loads();
  const seen = mount(l.load);
  await act(async () => l.pending[0].reject(new Error("store closed")));
  expect(seen.items).toEqual([]);
  await act(async () => void seen.reload());
  await act(async () => l.pending[1].resolve(["a"]));
  expect(seen.items).toEqual(["a"]);
  await act(async () => void seen.reload());
  await act(async () => l.pending[2].reject(new Error("busy")));
  expect(seen.items).toEqual(["a"]);
});

it("an older answer arriving after a newer one does not replace it", async () => {
  const l = loads();
  const seen = mount(l.load);
  await act(async () => void seen.reload());
  await act(async () => l.pending[1].resolve(["after the change"]));
  await act(async () => l.pending[0].resolve(["before the change"]));
  expect(seen.items).toEqual(["after the change"]);
});
