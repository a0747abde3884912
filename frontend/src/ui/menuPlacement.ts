// Where a right-click menu goes: at the pointer, pushed back inside the
// window when it would pass the right or bottom edge (10 px margin, never
// closer than 8 px to the left or top), and on which side a submenu opens.

export const EDGE_MARGIN_PX = 10;
export const MIN_OFFSET_PX = 8;
/** A submenu opens to the left when less than this remains right of the menu's left edge. */
export const SUBMENU_ROOM_PX = 400;
/** A submenu overlaps its menu by this much. */
export const SUBMENU_OVERLAP_PX = 4;

function along(start: number, size: number, room: number): number {
  if (start + size > room - EDGE_MARGIN_PX) return Math.max(MIN_OFFSET_PX, room - size - EDGE_MARGIN_PX);
  return start;
}

export interface MenuBox {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export function placeMenu(box: MenuBox, windowWidth: number, windowHeight: number): { left: number; top: number } {
  return { left: along(box.x, box.width, windowWidth), top: along(box.y, box.height, windowHeight) };
}

export function submenuOpensLeft(menuLeft: number, windowWidth: number): boolean {
  return menuLeft + SUBMENU_ROOM_PX > windowWidth;
}
