import type { ActionContext } from "./context";

/** Copies a value (a code, a tracking number) to the clipboard. */
export function copyHighlight(ctx: ActionContext, value: string, label: string): void {
  ctx.writeClipboard(value).catch(() => {});
  ctx.toast(ctx.tr(`已复制 ${label}`, `Copied ${label}`, `${label} をコピーしました`));
}
