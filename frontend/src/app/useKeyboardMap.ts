// The window's key handler: it turns a key press into a command of the
// keyboard map and runs it through the shell's handlers. Registered on the
// window in the bubbling phase, so the page's components see keys first and
// can stop the ones they handle.

import { useEffect } from "react";
import { escaped, extendedRange, keyCommand, movedSelection, type KeyCommand } from "./keyboardMap";
import type { ShellController } from "./shellController";
import { SEARCH_INPUT_ID } from "../list/searchBox";

function inField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
}

function searchBox(): HTMLElement | null {
  return document.getElementById(SEARCH_INPUT_ID);
}

/** Runs a command; false when it took no effect (the key then stays the web view's). */
function run(controller: ShellController, command: KeyCommand, listIds: string[], backdrop: boolean): boolean {
  const h = controller.handlers;
  const store = controller.store;
  const state = store.get();
  switch (command.kind) {
    case "escape": {
      const result = escaped(state, backdrop);
      if (result.state === state) return false;
      store.update(() => result.state);
      if (result.blurSearch) searchBox()?.blur();
      return true;
    }
    case "checkAll":
      store.update((s) => ({ ...s, multiMode: true, checkedIds: [...listIds] }));
      return true;
    case "palette":
      store.update((s) => ({ ...s, paletteOpen: !s.paletteOpen }));
      return true;
    case "compose":
      h.onCompose();
      return true;
    case "focusSearch": {
      const box = searchBox();
      box?.focus();
      return box !== null;
    }
    case "syncAll":
      void h.onSyncAll();
      return true;
    case "undo":
      void h.onUndo();
      return true;
    case "shortcuts":
      store.update((s) => ({ ...s, shortcutsOpen: !s.shortcutsOpen }));
      return true;
    case "extend": {
      const range = extendedRange(listIds, state.anchorId, state.selectedId, command.step);
      if (range === null) return false;
      h.onSelectionChange({ multiMode: true, checkedIds: range.checkedIds, anchorId: range.anchorId, selectedId: range.selectedId });
      return true;
    }
    case "move": {
      const id = movedSelection(listIds, state.selectedId, command.step);
      if (id === null) return false;
      store.update((s) => ({ ...s, multiMode: false, checkedIds: [] }));
      h.onSelectMessage(id);
      return true;
    }
    case "batch":
      void h.onBatchAction([...state.checkedIds], command.action);
      return true;
    case "archive":
      void h.onArchive(command.message);
      return true;
    case "delete":
      void h.onDelete(command.message);
      return true;
    case "toggleStar":
      void h.onToggleStar(command.message);
      return true;
    case "toggleRead":
      void h.onToggleRead(command.message);
      return true;
    case "reply":
      void h.onReply(command.message, false);
      return true;
    case "replyAll":
      void h.onReply(command.message, true);
      return true;
    case "forward":
      void h.onForward(command.message);
      return true;
    case "standalone":
      h.onOpenStandalone(command.message);
      return true;
  }
}

export function useKeyboardMap(controller: ShellController): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing) return;
      const state = controller.store.get();
      if (state.bootstrap === null) return;
      const visible = controller.visibleIds.current;
      const listIds = visible.length > 0 ? visible : state.messages.map((m) => m.id);
      const backdrop = document.querySelector(".modal-backdrop") !== null;
      const command = keyCommand(
        {
          key: event.key,
          ctrl: event.ctrlKey || event.metaKey,
          shift: event.shiftKey,
          alt: event.altKey,
          inField: inField(event.target),
          backdrop,
        },
        state,
        listIds,
      );
      if (command !== null && run(controller, command, listIds, backdrop)) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [controller]);
}
