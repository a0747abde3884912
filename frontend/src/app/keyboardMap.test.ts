import { describe, expect, it } from "vitest";
import { message } from "../actions/testing";
import { initialShellState, type ShellState } from "../state/shellState";
import { escaped, extendedRange, keyCommand, movedSelection, type KeyPress } from "./keyboardMap";

const rows = [message("a"), message("b"), message("c")];
const base: ShellState = { ...initialShellState({ sidebarWidth: 228, listWidth: 336 }), messages: rows, selectedId: "b" };
const ids = rows.map((m) => m.id);

function press(spec: string, extra: Partial<KeyPress> = {}): KeyPress {
  const parts = spec.split("+");
  const key = parts.pop()!;
  return { key, ctrl: parts.includes("Ctrl"), shift: parts.includes("Shift"), alt: parts.includes("Alt"), inField: false, backdrop: false, ...extra };
}

describe("keyboard map", () => {
  it.each<[string, string, Partial<KeyPress>, Partial<ShellState>, string | null]>([
    ["e archives the current message", "e", {}, {}, "archive b"],
    ["Ctrl+E too", "Ctrl+e", {}, {}, "archive b"],
    ["with checked messages e archives them", "e", {}, { checkedIds: ["a", "c"] }, "batch archive"],
    ["Delete deletes", "Delete", {}, {}, "delete b"],
    ["Backspace with checked messages deletes them", "Backspace", {}, { checkedIds: ["a"] }, "batch delete"],
    ["s toggles the star", "s", {}, {}, "toggleStar b"],
    ["u toggles read", "u", {}, {}, "toggleRead b"],
    ["r, a, f", "a", {}, {}, "replyAll b"],
    ["Ctrl+Shift+R replies", "Ctrl+Shift+R", {}, {}, "reply b"],
    ["Ctrl+Shift+F forwards", "Ctrl+Shift+F", {}, {}, "forward b"],
    ["Enter opens the standalone reader", "Enter", {}, {}, "standalone b"],
    ["Ctrl+Z undoes", "Ctrl+z", {}, {}, "undo"],
    ["Ctrl+Z in a field is the field's", "Ctrl+z", { inField: true }, {}, null],
    ["Ctrl+Z over a dialog backdrop does nothing", "Ctrl+z", { backdrop: true }, {}, null],
    ["e in the search box types an e", "e", { inField: true }, {}, null],
    ["e without a current message does nothing", "e", {}, { selectedId: null }, null],
    ["e on a tool page does nothing", "e", {}, { nav: { kind: "tool", tool: "rules" } }, null],
    ["Ctrl+K works on a tool page and in a field", "Ctrl+k", { inField: true }, { nav: { kind: "tool", tool: "rules" } }, "palette"],
    ["Ctrl+N composes, not while composing", "Ctrl+n", {}, { compose: { key: 1, init: { mode: "new", accountId: "", to: [], cc: [], subject: "", bodyText: "" } } }, null],
    ["Ctrl+R synchronises on a tool page", "Ctrl+r", {}, { nav: { kind: "tool", tool: "help" } }, "syncAll"],
    ["nothing while locked", "Ctrl+k", {}, { locked: true }, null],
    ["? opens the shortcut sheet", "?", {}, {}, "shortcuts"],
    ["? closes it again", "?", { backdrop: true }, { shortcutsOpen: true }, "shortcuts"],
    ["Ctrl+A checks all rows", "Ctrl+a", {}, {}, "checkAll"],
    ["Ctrl+A in a field selects its text", "Ctrl+a", { inField: true }, {}, null],
    ["j moves down", "j", {}, {}, "move 1"],
    ["ArrowUp moves up", "ArrowUp", {}, {}, "move -1"],
    ["Shift+ArrowDown extends", "Shift+ArrowDown", {}, {}, "extend 1"],
    ["Escape always counts", "Escape", { inField: true }, {}, "escape"],
  ])("%s", (_name, spec, extra, state, expected) => {
    const command = keyCommand(press(spec, extra), { ...base, ...state }, ids);
    const shown =
      command === null
        ? null
        : "message" in command
          ? `${command.kind} ${command.message.id}`
          : "action" in command
            ? `batch ${command.action}`
            : "step" in command
              ? `${command.kind} ${command.step}`
              : command.kind;
    expect(shown).toBe(expected);
  });

  it.each<[string, string | null, 1 | -1, string]>([
    ["j at the last row stays", "c", 1, "c"],
    ["k at the first row stays", "a", -1, "a"],
    ["k with no selection takes the first", null, -1, "a"],
    ["j from the middle", "b", 1, "c"],
  ])("%s", (_name, selected, step, expected) => {
    expect(movedSelection(ids, selected, step)).toBe(expected);
  });

  it.each<[string, string | null, string | null, 1 | -1, string[], string]>([
    ["down from the anchor", "a", "a", 1, ["a", "b"], "b"],
    ["back up past the anchor", "b", "b", -1, ["a", "b"], "a"],
    ["nothing selected: the anchor's row", "b", null, 1, ["b"], "b"],
    ["an anchor no longer listed: the next row alone", "z", "b", 1, ["c"], "c"],
  ])("range: %s", (_name, anchor, selected, step, checked, next) => {
    expect(extendedRange(ids, anchor, selected, step)).toEqual({ anchorId: anchor ?? selected ?? "a", checkedIds: checked, selectedId: next });
  });

  it("Escape closes one thing at a time: multi-select first, then the search", () => {
    let state: ShellState = { ...base, searchText: "inv", multiMode: true, checkedIds: ["a", "b"] };
    const first = escaped(state, false);
    state = first.state;
    expect([state.multiMode, state.checkedIds, state.searchText, first.blurSearch]).toEqual([false, [], "inv", false]);
    const second = escaped(state, false);
    expect([second.state.searchText, second.blurSearch]).toEqual(["", true]);
  });

  it("Escape closes the palette before anything else it could close", () => {
    const state: ShellState = { ...base, paletteOpen: true, standaloneId: "a", searchText: "x" };
    expect(escaped(state, false).state).toMatchObject({ paletteOpen: false, standaloneId: "a", searchText: "x" });
  });
});
