import { describe, expect, it } from "vitest";
import { placeMenu, submenuOpensLeft } from "./menuPlacement";

describe("context menu placement", () => {
  it.each<[string, [number, number], { left: number; top: number }]>([
    ["fits where it was opened", [100, 100], { left: 100, top: 100 }],
    ["near the right edge moves left", [1300, 100], { left: 1360 - 220 - 10, top: 100 }],
    ["near the bottom moves up", [100, 800], { left: 100, top: 860 - 300 - 10 }],
    ["exactly at the margin stays", [1130, 550], { left: 1130, top: 550 }],
  ])("%s", (_name, [x, y], expected) => {
    expect(placeMenu({ x, y, width: 220, height: 300 }, 1360, 860)).toEqual(expected);
  });

  it("a menu larger than the window keeps 8 px from the left and top", () => {
    expect(placeMenu({ x: 50, y: 50, width: 500, height: 900 }, 400, 600)).toEqual({ left: 8, top: 8 });
  });

  it("a submenu opens left when less than 400 px remain right of the menu's left edge", () => {
    expect(submenuOpensLeft(960, 1360)).toBe(false);
    expect(submenuOpensLeft(961, 1360)).toBe(true);
  });
});
