import { describe, expect, it } from "vitest";
import { rowClick, shiftCheck, toggleCheck, type ClickOutcome, type ListSelection } from "./selectionRules";

const ids = ["r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10"];
const none: ListSelection = { multiMode: false, checkedIds: [], anchorId: null, selectedId: null };
const plain = { shift: false, ctrl: false };
const shift = { shift: true, ctrl: false };
const ctrl = { shift: false, ctrl: true };
const ctrlShift = { shift: true, ctrl: true };

/** Applies an outcome the way AppShell does (a choice selects and anchors). */
function apply(s: ListSelection, outcome: ClickOutcome): ListSelection {
  if (outcome.kind === "choose") return { multiMode: false, checkedIds: [], anchorId: outcome.id, selectedId: outcome.id };
  const c = outcome.change;
  return {
    multiMode: c.multiMode,
    checkedIds: c.checkedIds,
    anchorId: c.anchorId === undefined ? s.anchorId : c.anchorId,
    selectedId: c.selectedId === undefined ? s.selectedId : c.selectedId,
  };
}

describe("row clicks", () => {
  it("row 3, Shift+row 7, then Ctrl+Shift+row 10 checks 3 to 10, each once", () => {
    let s = apply(none, rowClick(none, ids, "r3", plain));
    expect(s).toEqual({ multiMode: false, checkedIds: [], anchorId: "r3", selectedId: "r3" });
    s = apply(s, rowClick(s, ids, "r7", shift));
    expect(s).toEqual({ multiMode: true, checkedIds: ["r3", "r4", "r5", "r6", "r7"], anchorId: "r3", selectedId: "r7" });
    s = apply(s, rowClick(s, ids, "r10", ctrlShift));
    expect(s.checkedIds).toEqual(["r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10"]);
    expect([s.anchorId, s.selectedId]).toEqual(["r3", "r10"]);
  });

  it.each<[string, ListSelection, string, { shift: boolean; ctrl: boolean }, ListSelection | "choose"]>([
    ["Shift upwards from the anchor", { ...none, anchorId: "r5", selectedId: "r5" }, "r2", shift,
      { multiMode: true, checkedIds: ["r2", "r3", "r4", "r5"], anchorId: "r5", selectedId: "r2" }],
    ["Shift with nothing selected ranges from the first row", none, "r3", shift,
      { multiMode: true, checkedIds: ["r1", "r2", "r3"], anchorId: "r1", selectedId: "r3" }],
    ["Shift with an anchor no longer listed checks the row alone", { ...none, anchorId: "gone", selectedId: "gone" }, "r4", shift,
      { multiMode: true, checkedIds: ["r4"], anchorId: "r4", selectedId: "r4" }],
    ["Ctrl on another row while one is selected checks both", { ...none, anchorId: "r2", selectedId: "r2" }, "r6", ctrl,
      { multiMode: true, checkedIds: ["r2", "r6"], anchorId: "r6", selectedId: "r6" }],
    ["Ctrl on the selected row alone checks it", { ...none, anchorId: "r2", selectedId: "r2" }, "r2", ctrl,
      { multiMode: true, checkedIds: ["r2"], anchorId: "r2", selectedId: "r2" }],
    ["Ctrl unchecks the last checked row and leaves multi-select", { multiMode: true, checkedIds: ["r4"], anchorId: "r4", selectedId: "r4" }, "r4", ctrl,
      { multiMode: false, checkedIds: [], anchorId: "r4", selectedId: "r4" }],
    ["a plain click in multi-select toggles", { multiMode: true, checkedIds: ["r1", "r2"], anchorId: "r1", selectedId: "r1" }, "r2", plain,
      { multiMode: true, checkedIds: ["r1"], anchorId: "r2", selectedId: "r1" }],
    ["a plain click otherwise chooses the row", { multiMode: false, checkedIds: ["r1"], anchorId: "r1", selectedId: "r1" }, "r5", plain, "choose"],
  ])("%s", (_name, s, row, keys, expected) => {
    const outcome = rowClick(s, ids, row, keys);
    if (expected === "choose") expect(outcome).toEqual({ kind: "choose", id: row });
    else expect(apply(s, outcome)).toEqual(expected);
  });
});

describe("check boxes", () => {
  it("without Shift a box flips its row and makes it the anchor", () => {
    const s: ListSelection = { multiMode: true, checkedIds: ["r1"], anchorId: "r1", selectedId: "r1" };
    expect(toggleCheck(s, "r3")).toEqual({ multiMode: true, checkedIds: ["r1", "r3"], anchorId: "r3" });
    expect(toggleCheck(s, "r1")).toEqual({ multiMode: true, checkedIds: [], anchorId: "r1" });
  });

  it("with Shift the range from the anchor replaces the checks and the row is selected", () => {
    const s: ListSelection = { multiMode: true, checkedIds: ["r9"], anchorId: "r2", selectedId: "r2" };
    expect(shiftCheck(s, ids, "r4")).toEqual({ multiMode: true, checkedIds: ["r2", "r3", "r4"], selectedId: "r4" });
    expect(shiftCheck({ ...s, anchorId: "gone", selectedId: null }, ids, "r4")).toEqual({ multiMode: true, checkedIds: ["r9", "r4"], anchorId: "r4" });
  });
});
