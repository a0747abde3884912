import type { ActionContext } from "./context";

/** Label, note and snooze time (RFC 3339 text, or empty for none) of one message. */
export async function updateMeta(ctx: ActionContext, id: string, label: string, note: string, snoozeUntil: string): Promise<void> {
  ctx.cache.drop(id);
  await ctx.api.updateMessageMeta(id, label, note, snoozeUntil);
  await ctx.query();
  void ctx.reload();
  if (ctx.get().selectedId === id) {
    const detail = await ctx.api.getMessageDetail(id);
    if (detail !== null) {
      ctx.cache.store(id, detail);
      if (ctx.get().selectedId === id) ctx.update((s) => ({ ...s, detail }));
    }
  }
  ctx.toast(ctx.t("已更新邮件标签与备注"));
}
