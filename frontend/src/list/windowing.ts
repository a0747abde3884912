// Long lists are drawn in growing windows: the first 120 rows, 120 more each
// time the scroll position comes near the bottom, and always far enough to
// hold the selected row with some rows after it. The render count returns
// to the first window whenever the list's content changes meaning (another
// view, filter, search, account or order).

import type { ListGroup } from "./listContent";

export const INITIAL_RENDER_COUNT = 120;
export const RENDER_STEP = 120;
/** Growth starts when the scroll position is less than this far from the bottom. */
export const NEAR_BOTTOM_PX = 360;
/** Rows drawn after a selected row that lay beyond the render count. */
export const ROWS_AFTER_SELECTION = 40;

/** The next window: `step` rows more, up to the list's length (never fewer than now). */
export function grownRenderCount(count: number, total: number, step = RENDER_STEP): number {
  return Math.max(count, Math.min(total, count + step));
}

/** A selected row at or beyond the render count raises it to the row's index plus 40. */
export function renderCountForSelection(count: number, selectedIndex: number): number {
  return selectedIndex >= count ? selectedIndex + ROWS_AFTER_SELECTION : count;
}

export function isNearBottom(scrollTop: number, clientHeight: number, scrollHeight: number): boolean {
  return scrollHeight - scrollTop - clientHeight < NEAR_BOTTOM_PX;
}

/** The groups cut after `count` rows; the last shown group may be partial, empty groups go. */
export function cutGroups<M>(groups: readonly ListGroup<M>[], count: number): ListGroup<M>[] {
  const cut: ListGroup<M>[] = [];
  let left = Math.max(0, count);
  for (const group of groups) {
    if (left <= 0) break;
    const messages = group.messages.length <= left ? group.messages : group.messages.slice(0, left);
    left -= messages.length;
    if (messages.length > 0 || group.label === null) cut.push({ label: group.label, messages });
  }
  return cut;
}
