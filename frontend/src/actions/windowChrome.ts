import type { ActionContext } from "./context";
import { writeNumberSetting } from "../state/localSettings";
import { paneSetting, type ResizablePane } from "../chrome/paneWidths";

// The caption buttons. The window operations' failures are ignored; the
// maximised state then keeps its last value.

export function minimiseWindow(ctx: ActionContext): void {
  ctx.api.windowMinimise().catch(() => {});
}

export function closeWindow(ctx: ActionContext): void {
  ctx.api.windowClose().catch(() => {});
}

export async function toggleMaximise(ctx: ActionContext): Promise<void> {
  try {
    const maximized = await ctx.api.windowToggleMaximise();
    if (typeof maximized === "boolean") ctx.update((s) => ({ ...s, maximized }));
  } catch {
    // The window shell could not do it; the button keeps its state.
  }
}

/** Asks the window whether it is maximised (at start and after the window was resized). */
export async function refreshMaximised(ctx: ActionContext): Promise<void> {
  try {
    const maximized = await ctx.api.windowIsMaximised();
    if (typeof maximized === "boolean" && maximized !== ctx.get().maximized) ctx.update((s) => ({ ...s, maximized }));
  } catch {
    // Keeps the last known state.
  }
}

function widthKey(pane: ResizablePane): "sidebarWidth" | "listWidth" {
  return pane === "sidebar" ? "sidebarWidth" : "listWidth";
}

export function startResize(ctx: ActionContext, pane: ResizablePane): void {
  ctx.update((s) => ({ ...s, resizing: pane }));
}

export function resize(ctx: ActionContext, pane: ResizablePane, width: number): void {
  ctx.update((s) => ({ ...s, [widthKey(pane)]: width }));
}

/** The drag ended: the last width, in whole pixels, is shown and stored. */
export function endResize(ctx: ActionContext, pane: ResizablePane, width: number): void {
  const rounded = Math.round(width);
  ctx.update((s) => ({ ...s, resizing: null, [widthKey(pane)]: rounded }));
  writeNumberSetting(paneSetting(pane), rounded);
}
