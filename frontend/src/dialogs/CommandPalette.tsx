// The command palette (Ctrl+K). Placeholder until the palette lands here.

import type { CommandPaletteProps } from "../app/paneProps";

export function CommandPalette(props: CommandPaletteProps) {
  return <div className="modal-window" data-chunk="command-palette" data-messages={props.messages.length} />;
}
