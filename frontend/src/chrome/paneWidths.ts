// The widths of the two resizable panes while a resizer is dragged. The
// bounds are those of the stored settings, so a width the page stores is
// always one it reads back.

import { LIST_WIDTH, SIDEBAR_WIDTH, type NumberSetting } from "../state/localSettings";

export type ResizablePane = "sidebar" | "list";

export function paneSetting(pane: ResizablePane): NumberSetting {
  return pane === "sidebar" ? SIDEBAR_WIDTH : LIST_WIDTH;
}

/** The width at pointer position `x` of a drag that began at `startX` with the pane `startWidth` wide. */
export function draggedWidth(pane: ResizablePane, startWidth: number, startX: number, x: number): number {
  const { min, max } = paneSetting(pane);
  const width = startWidth + (x - startX);
  if (!Number.isFinite(width)) return Math.min(max, Math.max(min, startWidth));
  return Math.min(max, Math.max(min, width));
}
