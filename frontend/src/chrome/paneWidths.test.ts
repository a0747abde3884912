import { describe, expect, it } from "vitest";
import { draggedWidth, type ResizablePane } from "./paneWidths";

describe("pane resizer widths", () => {
  it.each<[ResizablePane, number, number, number]>([
    ["sidebar", 228, 40, 268],
    ["sidebar", 228, -400, 180],
    ["sidebar", 228, 500, 340],
    ["list", 336, -100, 260],
    ["list", 336, 150, 486],
    ["list", 336, 900, 520],
    ["list", 336, Number.NaN, 336],
  ])("%s from %d moved by %d is %d", (pane, start, dx, width) => {
    expect(draggedWidth(pane, start, 500, 500 + dx)).toBe(width);
  });
});
