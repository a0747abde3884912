// How a message becomes the selection. A message the user chose (click, key,
// palette, reader jump) is also the user-chosen one, which alone may be
// marked read automatically; a selection the list makes by itself (the first
// row after a query, a range extension) is not.

import type { ActionContext } from "./context";
import { setNav } from "./selectNav";
import { START_NAV } from "../state/shellState";

export interface SelectionChange {
  multiMode: boolean;
  checkedIds: string[];
  anchorId?: string | null;
  selectedId?: string | null;
}

/** The user chose a message: selection, user-chosen id and anchor. */
export function chooseMessage(ctx: ActionContext, id: string): void {
  ctx.update((s) => ({ ...s, selectedId: id, userChosenId: id, anchorId: id }));
}

/** The palette's choice: a tool page first gives way to the unified inbox. */
export function chooseMessageFromPalette(ctx: ActionContext, id: string): void {
  if (ctx.get().nav.kind === "tool") setNav(ctx, START_NAV);
  chooseMessage(ctx, id);
}

/** The list's multi-select changes; a given selectedId becomes the selection without being user-chosen. */
export function changeSelection(ctx: ActionContext, change: SelectionChange): void {
  ctx.update((s) => {
    const next = { ...s, multiMode: change.multiMode, checkedIds: [...change.checkedIds] };
    if (change.anchorId !== undefined) next.anchorId = change.anchorId;
    if (change.selectedId !== undefined && change.selectedId !== s.selectedId) {
      next.selectedId = change.selectedId;
      next.userChosenId = null;
    }
    return next;
  });
}
