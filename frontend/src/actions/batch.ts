import type { BatchActionName } from "../bridge/nativeApi";
import { plural, type ActionContext } from "./context";

/** One action on the checked messages; archive and delete can be undone. */
export async function batch(ctx: ActionContext, ids: readonly string[], action: BatchActionName): Promise<void> {
  if (ids.length === 0) return;
  for (const id of ids) ctx.cache.drop(id);
  const n = await ctx.api.batchAction([...ids], action);
  ctx.update((s) => ({ ...s, checkedIds: [], multiMode: false }));
  await ctx.query();
  await ctx.reload();
  ctx.toast(ctx.tr(`已批量处理 ${n} 封邮件`, `Updated ${n} email${plural(n)}`, `${n} 件を一括処理しました`), {
    offersUndo: action === "archive" || action === "delete",
  });
}
