import { describe, expect, it } from "vitest";
import { DetailCache, type CachedDetail } from "./detailCache";

const complete = (id: string) => ({ message: { id, isBodyLoaded: true } });
const headerOnly = (id: string) => ({ message: { id, isBodyLoaded: false } });

function filled(ids: string[]) {
  const cache = new DetailCache<CachedDetail>();
  for (const id of ids) cache.store(id, complete(id));
  return cache;
}

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `m${from + i}`);

describe("DetailCache", () => {
  it.each<[string, string[], string[], string[]]>([
    ["25 details all stay", range(1, 25), range(1, 25), []],
    ["the 26th pushes out the oldest", range(1, 26), range(2, 26), ["m1"]],
    ["storing again makes an entry the newest", [...range(1, 25), "m1", "m26"], ["m1", ...range(3, 26)], ["m2"]],
  ])("%s", (_name, stored, kept, gone) => {
    const cache = filled(stored);
    expect(cache.size).toBe(Math.min(25, new Set(stored).size));
    for (const id of kept) expect(cache.usable(id), id).toBeDefined();
    for (const id of gone) expect(cache.usable(id), id).toBeUndefined();
  });

  it("serves only details whose body is loaded", () => {
    const cache = new DetailCache<CachedDetail>();
    cache.store("h", headerOnly("h"));
    cache.store("c", complete("c"));
    expect(cache.usable("h")).toBeUndefined();
    expect(cache.usable("c")).toEqual(complete("c"));
  });

  it("a malformed detail is never served and breaks nothing", () => {
    const cache = new DetailCache<CachedDetail>();
    cache.store("a", {});
    cache.store("b", { message: null });
    cache.store("c", { message: { isBodyLoaded: "yes" as unknown as boolean } });
    expect(["a", "b", "c"].map((id) => cache.usable(id))).toEqual([undefined, undefined, undefined]);
  });

  it("drops one entry or all of them", () => {
    const cache = filled(["a", "b"]);
    cache.drop("a");
    expect(cache.usable("a")).toBeUndefined();
    expect(cache.usable("b")).toBeDefined();
    cache.clear();
    expect(cache.size).toBe(0);
  });
});
