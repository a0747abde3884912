import { describe, expect, it } from "vitest";
import { cutGroups, grownRenderCount, INITIAL_RENDER_COUNT, isNearBottom, renderCountForSelection } from "./windowing";

describe("windowed rendering", () => {
  it("500 rows: 120 drawn, 240 after nearing the bottom, 339 once row 299 is selected", () => {
    let count = INITIAL_RENDER_COUNT;
    expect(count).toBe(120);
    count = grownRenderCount(count, 500);
    expect(count).toBe(240);
    expect(renderCountForSelection(count, 120)).toBe(240);
    count = renderCountForSelection(count, 299);
    expect(count).toBe(339);
    expect(grownRenderCount(480, 500)).toBe(500);
    expect(grownRenderCount(120, 50)).toBe(120);
  });

  it.each<[number, number, number, boolean]>([
    [0, 600, 2000, false],
    [1041, 600, 2000, true],
    [1040, 600, 2000, false],
    [0, 600, 600, true],
  ])("scrollTop %d of a %d px view over %d px: near the bottom %s", (top, view, height, near) => {
    expect(isNearBottom(top, view, height)).toBe(near);
  });

  it("cuts the groups after the render count, the last one partly", () => {
    const groups = [
      { label: "今天" as const, messages: [1, 2, 3] },
      { label: "昨天" as const, messages: [4, 5] },
      { label: "更早" as const, messages: [6] },
    ];
    expect(cutGroups(groups, 4)).toEqual([groups[0], { label: "昨天", messages: [4] }]);
    expect(cutGroups(groups, 10)).toEqual(groups);
    expect(cutGroups([{ label: null, messages: [] }], 120)).toEqual([{ label: null, messages: [] }]);
  });
});
