// How clicks on the list's rows change the multi-selection. Each rule takes
// the selection as it is and the clicked row and answers the new selection;
// a plain click outside multi-select mode instead chooses the row (the one
// selection that counts as the user's own choice, so it alone may be marked
// read automatically).

export interface ListSelection {
  readonly multiMode: boolean;
  readonly checkedIds: readonly string[];
  readonly anchorId: string | null;
  readonly selectedId: string | null;
}

/** A change for the list's `onSelectionChange`; a missing field stays as it is. */
export interface SelectionUpdate {
  multiMode: boolean;
  checkedIds: string[];
  anchorId?: string | null;
  selectedId?: string | null;
}

export type ClickOutcome = { kind: "choose"; id: string } | { kind: "change"; change: SelectionUpdate };

export interface RowClick {
  readonly shift: boolean;
  /** Ctrl or Meta. */
  readonly ctrl: boolean;
}

/** The anchor of a range: the selection anchor, else the selected row, else the first visible row. */
export function rangeAnchor(selection: ListSelection, visibleIds: readonly string[]): string | null {
  return selection.anchorId ?? selection.selectedId ?? visibleIds[0] ?? null;
}

/** The rows from one id to the other, both included, in visible order; null when either is not visible. */
export function rangeBetween(visibleIds: readonly string[], from: string, to: string): string[] | null {
  const a = visibleIds.indexOf(from);
  const b = visibleIds.indexOf(to);
  if (a < 0 || b < 0) return null;
  return visibleIds.slice(Math.min(a, b), Math.max(a, b) + 1);
}

/** `base` followed by the ids of `more` it lacks, in their order. */
function union(base: readonly string[], more: readonly string[]): string[] {
  const seen = new Set(base);
  const out = [...base];
  for (const id of more) {
    if (!seen.has(id)) {
      seen.add(id);
      out.push(id);
    }
  }
  return out;
}

function toggled(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id];
}

/** The check box (or a plain click in multi-select mode) without Shift: the row's check flips. */
export function toggleCheck(selection: ListSelection, rowId: string): SelectionUpdate {
  return { multiMode: true, checkedIds: toggled(selection.checkedIds, rowId), anchorId: rowId };
}

/**
 * Shift on the check box: the range from the anchor to the row becomes the
 * checked ids and the row the selection; without a visible anchor it is a
 * plain toggle.
 */
export function shiftCheck(selection: ListSelection, visibleIds: readonly string[], rowId: string): SelectionUpdate {
  const anchor = rangeAnchor(selection, visibleIds);
  const range = anchor === null ? null : rangeBetween(visibleIds, anchor, rowId);
  if (range === null) return toggleCheck(selection, rowId);
  return { multiMode: true, checkedIds: range, selectedId: rowId };
}

/** A click on a row's body with the keys held. */
export function rowClick(selection: ListSelection, visibleIds: readonly string[], rowId: string, keys: RowClick): ClickOutcome {
  if (keys.shift) {
    const anchor = rangeAnchor(selection, visibleIds);
    const range = anchor === null ? null : rangeBetween(visibleIds, anchor, rowId);
    if (range === null) {
      return { kind: "change", change: { multiMode: true, checkedIds: [rowId], anchorId: rowId, selectedId: rowId } };
    }
    const checkedIds = keys.ctrl ? union(selection.checkedIds, range) : range;
    return { kind: "change", change: { multiMode: true, checkedIds, anchorId: anchor, selectedId: rowId } };
  }
  if (keys.ctrl) {
    // Ctrl on a second row while one message is merely selected checks both.
    const fromSelection =
      !selection.multiMode && selection.selectedId !== null && selection.selectedId !== rowId && selection.checkedIds.length === 0;
    const base = fromSelection ? [selection.selectedId as string] : selection.checkedIds;
    const checkedIds = toggled(base, rowId);
    return { kind: "change", change: { multiMode: checkedIds.length > 0, checkedIds, anchorId: rowId, selectedId: rowId } };
  }
  if (selection.multiMode) return { kind: "change", change: toggleCheck(selection, rowId) };
  return { kind: "choose", id: rowId };
}
