import type { MarkAllReadView } from "../bridge/nativeApi";
import { plural, type ActionContext } from "./context";

export async function markAllRead(ctx: ActionContext, view: MarkAllReadView, accountId: string, folderId: string): Promise<void> {
  ctx.cache.clear();
  const n = await ctx.api.markAllRead(view, accountId, folderId);
  await ctx.reload();
  await ctx.query();
  ctx.toast(
    n > 0
      ? ctx.tr(`已将 ${n} 封邮件标为已读`, `Marked ${n} email${plural(n)} as read`, `${n} 件を既読にしました`)
      : ctx.tr("当前没有未读邮件", "No unread emails", "未読メールはありません"),
  );
}
