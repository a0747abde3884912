import { describe, expect, it } from "vitest";
import { keepEqual, keptProjection } from "./keepEqual";

const row = (id: string, fields: Record<string, unknown> = {}) => ({
  id,
  subject: `Subject ${id}`,
  from: { name: "Alice", address: "alice@example.com" },
  to: [{ name: "Me", address: "me@example.com" }],
  isRead: false,
  ...fields,
});

// A fresh copy, as a new JSON answer would be.
const again = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

describe("keepEqual", () => {
  it("answers the previous value for an equal answer, at any depth", () => {
    const prev = { accounts: [row("a"), row("b")], preferences: { listDensity: "compact", n: 0, none: null }, version: "1.0" };
    expect(keepEqual(prev, again(prev))).toBe(prev);
    const list = [row("a"), row("b"), row("c")];
    expect(keepEqual(list, again(list))).toBe(list);
  });

  it("shares every unchanged part of a changed answer", () => {
    const prev = [row("a"), row("b"), row("c")];
    const next = again(prev);
    next[1].isRead = true;
    const kept = keepEqual(prev, next);
    expect(kept).not.toBe(prev);
    expect(kept).toEqual(next);
    expect(kept[0]).toBe(prev[0]);
    expect(kept[1]).not.toBe(prev[1]);
    expect(kept[1].from).toBe(prev[1].from);
    expect(kept[1].to).toBe(prev[1].to);
    expect(kept[2]).toBe(prev[2]);
  });

  it("matches rows by id, so an arrival, a removal or a new order keeps the other rows", () => {
    const prev = [row("b"), row("c"), row("d")];
    const cases: Array<[string, string[]]> = [
      ["arrival at the top", ["a", "b", "c", "d"]],
      ["removal in the middle", ["b", "d"]],
      ["new order", ["d", "c", "b"]],
    ];
    for (const [name, ids] of cases) {
      const next = ids.map((id) => row(id));
      const kept = keepEqual(prev, next);
      expect(kept, name).not.toBe(prev);
      expect(kept, name).toEqual(next);
      for (const item of kept) {
        const before = prev.find((p) => p.id === item.id);
        if (before) expect(item, `${name}: ${item.id}`).toBe(before);
      }
    }
  });

  it("matches rows by the field it is told, and keeps only those still equal", () => {
    // Contacts carry no id: their address is their key, and a VIP mark moves a contact to the top.
    const contact = (address: string, isVip = false) => ({ address, name: address.toUpperCase(), isVip, accountIds: ["a1"] });
    const prev = [contact("b"), contact("c"), contact("d")];
    const next = [contact("d", true), contact("b"), contact("c")];
    const kept = keepEqual(prev, next, "address");
    expect(kept).toEqual(next);
    expect(kept[1]).toBe(prev[0]);
    expect(kept[2]).toBe(prev[1]);
    expect(kept[0]).not.toBe(prev[2]);
    expect(kept[0].accountIds).toBe(prev[2].accountIds);
    expect(keepEqual(prev, next)[1], "matched by index without the key").not.toBe(prev[0]);
  });

  it("tells apart what only looks alike", () => {
    const cases: Array<[string, unknown, unknown]> = [
      ["a field added", { a: 1 }, { a: 1, b: 2 }],
      ["a field removed", { a: 1, b: 2 }, { a: 1 }],
      ["a field renamed with the same value", { a: 1 }, { b: 1 }],
      ["a field set to undefined", { a: 1 }, { a: 1, b: undefined }],
      ["an array grown", [1, 2], [1, 2, 3]],
      ["an array shortened", [1, 2, 3], [1, 2]],
      ["an array for an object", { 0: 1 }, [1]],
      ["an object for an array", [1], { 0: 1 }],
      ["null for an object", { a: 1 }, null],
      ["a number for its text", { n: 1 }, { n: "1" }],
      ["minus zero for zero", { n: 0 }, { n: -0 }],
      ["rows with equal ids but other content", [row("a")], [row("a", { isRead: true })]],
    ];
    for (const [name, prev, next] of cases) {
      const kept = keepEqual(prev, next);
      expect(kept, name).not.toBe(prev);
      expect(Object.is(kept, next) || JSON.stringify(kept) === JSON.stringify(next), name).toBe(true);
      if (typeof next === "object" && next !== null) expect(Object.keys(kept as object), name).toEqual(Object.keys(next));
    }
    expect(keepEqual(NaN, NaN)).toBeNaN();
    const date = new Date(0);
    expect(keepEqual(new Date(0), date), "anything but arrays and plain objects is compared by identity").toBe(date);
  });
});

describe("keptProjection", () => {
  it("keeps its answer while what it projects to stays equal, and only then", () => {
    let projections = 0;
    const names = keptProjection((accounts: Array<{ id: string; displayName: string; lastSyncDate?: string }>) => {
      projections++;
      return accounts.map(({ id, displayName }) => ({ id, displayName }));
    });
    const accounts = [{ id: "a", displayName: "A", lastSyncDate: "1" }, { id: "b", displayName: "B" }];
    const first = names(accounts);
    expect(names(accounts), "the same input").toBe(first);
    expect(projections).toBe(1);
    const stamped = again(accounts);
    stamped[0].lastSyncDate = "2";
    expect(names(stamped), "a change the projection drops").toBe(first);
    const renamed = again(stamped);
    renamed[1].displayName = "B2";
    const third = names(renamed);
    expect(third).toEqual([{ id: "a", displayName: "A" }, { id: "b", displayName: "B2" }]);
    expect(third[0], "the unchanged account").toBe(first[0]);
  });
});
