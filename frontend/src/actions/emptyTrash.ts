import { plural, type ActionContext } from "./context";

/** Empties the trash of one account (or of all for an empty id) at once, without confirmation. */
export async function emptyTrash(ctx: ActionContext, accountId: string): Promise<void> {
  ctx.cache.clear();
  const n = await ctx.api.emptyTrash(accountId);
  await ctx.reload();
  await ctx.query();
  ctx.toast(
    ctx.tr(`已永久清空 ${n} 封废纸篓邮件`, `Permanently emptied ${n} email${plural(n)} from Trash`, `ゴミ箱の ${n} 件を完全に削除しました`),
  );
}
