// The command palette (Ctrl+K). Placeholder until the palette lands here.

export function CommandPalette() {
  return <div className="modal-window" data-chunk="command-palette" />;
}
