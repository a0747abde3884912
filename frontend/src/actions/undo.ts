import type { ActionContext } from "./context";

/** Undo of the newest undoable change; the native side describes what it undid (in Chinese). */
export async function undo(ctx: ActionContext): Promise<void> {
  const text = await ctx.api.undoLastAction();
  if (typeof text !== "string" || text === "") return;
  ctx.cache.clear();
  await ctx.query();
  await ctx.reload();
  ctx.toast(ctx.tr(text, "Action undone", "操作を元に戻しました"));
}
