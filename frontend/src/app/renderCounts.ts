// How often each pane, the open tool page, the cards of its list and the
// composer are drawn, for the page tests that check that a change of one
// pane's data leaves the other panes alone. A test puts an empty record on
// the window before the page loads (`window.__corvaneRenders = {}`); without
// it counting costs one property read per drawing and records nothing.

export type CountedPart = "topBar" | "sidebar" | "list" | "row" | "reader" | "tool" | "card" | "composer";

declare global {
  interface Window {
    __corvaneRenders?: Partial<Record<CountedPart, number>>;
  }
}

/** Called at the top of a pane's function body: one more drawing of `part`. */
export function countRender(part: CountedPart): void {
  const counts = typeof window === "undefined" ? undefined : window.__corvaneRenders;
  if (typeof counts === "object" && counts !== null) counts[part] = (counts[part] ?? 0) + 1;
}
