// The workspace's keyboard map: which command a key press means in the
// current state. One handler on the window gets key presses after the page's
// components (a component that handles a key itself stops it first); the
// rules apply in order and the first that matches decides. A key that means
// nothing is left to the web view.

import type { MailMessage } from "../bridge/records";
import type { ShellState } from "../state/shellState";

export interface KeyPress {
  key: string;
  /** Ctrl, or the Meta key. */
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  /** The target is an input, a text area, a select or editable content. */
  inField: boolean;
  /** A dialog backdrop is in the page (notice, shortcut sheet, folder dialog, …). */
  backdrop: boolean;
}

export type KeyCommand =
  | { kind: "escape" }
  | { kind: "checkAll" }
  | { kind: "palette" }
  | { kind: "compose" }
  | { kind: "focusSearch" }
  | { kind: "syncAll" }
  | { kind: "undo" }
  | { kind: "shortcuts" }
  | { kind: "extend"; step: 1 | -1 }
  | { kind: "move"; step: 1 | -1 }
  | { kind: "batch"; action: "delete" | "archive" | "star" }
  | { kind: "delete" | "archive" | "toggleStar" | "reply" | "replyAll" | "forward" | "toggleRead" | "standalone"; message: MailMessage };

/** The message the keys act on: the selected row, else the message of the shown detail. */
export function currentMessage(state: ShellState): MailMessage | null {
  return state.messages.find((m) => m.id === state.selectedId) ?? state.detail?.message ?? null;
}

export function keyCommand(press: KeyPress, state: ShellState, listIds: readonly string[]): KeyCommand | null {
  const { key, ctrl, shift, alt, inField } = press;
  const lower = key.length === 1 ? key.toLowerCase() : key;
  if (state.locked) return null;
  if (key === "Escape") return { kind: "escape" };

  const composerOpen = state.compose !== null;
  const dialogOpen =
    composerOpen ||
    state.addAccountOpen ||
    state.accountSettings !== null ||
    state.paletteOpen ||
    state.standaloneId !== null ||
    press.backdrop;
  const isTool = state.nav.kind === "tool";

  if (ctrl && lower === "a" && !shift && !alt) {
    return !inField && !dialogOpen && !isTool && listIds.length > 0 ? { kind: "checkAll" } : null;
  }
  if (ctrl && lower === "k" && !alt) return { kind: "palette" };
  if (ctrl && lower === "n" && !alt && !shift) return composerOpen ? null : { kind: "compose" };
  if (ctrl && lower === "f" && !shift && !alt) return composerOpen ? null : { kind: "focusSearch" };
  if (ctrl && lower === "r" && !shift && !alt) return composerOpen ? null : { kind: "syncAll" };
  if (ctrl && lower === "z" && !shift && !alt) return inField || composerOpen || press.backdrop ? null : { kind: "undo" };

  if (inField) return null;
  // "?" also closes the shortcut sheet, the one dialog it may be pressed over.
  const onlyShortcuts = state.shortcutsOpen && !composerOpen && !state.addAccountOpen && state.accountSettings === null && !state.paletteOpen && state.standaloneId === null;
  if (key === "?" && !ctrl && !alt && (!dialogOpen || onlyShortcuts)) return { kind: "shortcuts" };
  if (dialogOpen || isTool) return null;

  const current = currentMessage(state);
  const checked = state.checkedIds.length > 0;
  const plain = !ctrl && !alt;
  const withCurrent = (kind: Extract<KeyCommand, { message: MailMessage }>["kind"]): KeyCommand | null =>
    current ? { kind, message: current } : null;

  if (shift && plain && (key === "ArrowDown" || key === "ArrowUp")) {
    return listIds.length > 0 ? { kind: "extend", step: key === "ArrowDown" ? 1 : -1 } : null;
  }
  if (plain && key === "/") return { kind: "focusSearch" };
  if (plain && !shift && (lower === "j" || key === "ArrowDown")) return listIds.length > 0 ? { kind: "move", step: 1 } : null;
  if (plain && !shift && (lower === "k" || key === "ArrowUp")) return listIds.length > 0 ? { kind: "move", step: -1 } : null;
  if (plain && !shift && lower === "c") return { kind: "compose" };
  if (plain && (key === "Delete" || key === "Backspace")) {
    return checked ? { kind: "batch", action: "delete" } : withCurrent("delete");
  }
  if (plain && !shift && lower === "e") return checked ? { kind: "batch", action: "archive" } : withCurrent("archive");
  if (plain && !shift && lower === "s") return checked ? { kind: "batch", action: "star" } : withCurrent("toggleStar");
  if (plain && !shift && lower === "r") return withCurrent("reply");
  if (plain && !shift && lower === "a") return withCurrent("replyAll");
  if (plain && !shift && lower === "f") return withCurrent("forward");
  if (plain && !shift && lower === "u") return withCurrent("toggleRead");
  if (plain && key === "Enter") return withCurrent("standalone");
  if (ctrl && !alt && !shift && lower === "e") return checked ? { kind: "batch", action: "archive" } : withCurrent("archive");
  if (ctrl && !alt && shift && lower === "r") return withCurrent("reply");
  if (ctrl && !alt && shift && lower === "f") return withCurrent("forward");
  if (ctrl && !alt && shift && lower === "o") return withCurrent("standalone");
  return null;
}

/** j / k: the next or previous visible row (the first when nothing is selected). */
export function movedSelection(listIds: readonly string[], selectedId: string | null, step: 1 | -1): string | null {
  if (listIds.length === 0) return null;
  const at = selectedId === null ? -1 : listIds.indexOf(selectedId);
  if (at < 0) return listIds[0];
  return listIds[Math.min(listIds.length - 1, Math.max(0, at + step))];
}

/**
 * Shift+Arrow: the anchor is the selection anchor, else the selection, else
 * the first row; the next row is one below or above the selection (the
 * anchor's row when nothing is selected), kept within the list; the rows from
 * the anchor to the next row become the checked ids (the next row alone when
 * the anchor is not listed), and the next row the selection.
 */
export function extendedRange(
  listIds: readonly string[],
  anchorId: string | null,
  selectedId: string | null,
  step: 1 | -1,
): { anchorId: string; checkedIds: string[]; selectedId: string } | null {
  if (listIds.length === 0) return null;
  const anchor = anchorId ?? selectedId ?? listIds[0];
  const anchorAt = listIds.indexOf(anchor);
  const selectedAt = selectedId === null ? -1 : listIds.indexOf(selectedId);
  const nextAt =
    selectedAt >= 0 ? Math.min(listIds.length - 1, Math.max(0, selectedAt + step)) : Math.max(0, anchorAt);
  const checkedIds = anchorAt < 0 ? [listIds[nextAt]] : listIds.slice(Math.min(anchorAt, nextAt), Math.max(anchorAt, nextAt) + 1);
  return { anchorId: anchor, checkedIds, selectedId: listIds[nextAt] };
}

/**
 * Escape closes the first open of: update notice, shortcut sheet, language
 * menu, palette, account settings, add-account dialog, standalone reader;
 * otherwise nothing while the composer or another backdrop is open; otherwise
 * it leaves multi-select mode; otherwise it empties the search text (the
 * caller takes the focus from the search box when `blurSearch` is set).
 */
export function escaped(state: ShellState, backdrop: boolean): { state: ShellState; blurSearch: boolean } {
  const close = (change: Partial<ShellState>) => ({ state: { ...state, ...change }, blurSearch: false });
  if (state.updateNotice !== null) return close({ updateNotice: null });
  if (state.shortcutsOpen) return close({ shortcutsOpen: false });
  if (state.languageMenuOpen) return close({ languageMenuOpen: false });
  if (state.paletteOpen) return close({ paletteOpen: false });
  if (state.accountSettings !== null) return close({ accountSettings: null });
  if (state.addAccountOpen) return close({ addAccountOpen: false });
  if (state.standaloneId !== null) return close({ standaloneId: null });
  if (state.compose !== null || backdrop) return { state, blurSearch: false };
  if (state.multiMode || state.checkedIds.length > 0) return close({ multiMode: false, checkedIds: [] });
  if (state.searchText !== "") return { state: { ...state, searchText: "" }, blurSearch: true };
  return { state, blurSearch: false };
}
