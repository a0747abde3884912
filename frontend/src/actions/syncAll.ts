import { errorText } from "../bridge/errorText";
import { plural, type ActionContext } from "./context";

/** The text of a Microsoft server that accepted the sign-in but has no connection free yet. */
const OUTLOOK_BUSY = "user is authenticated but not connected";

/** After a synchronisation from the page: everything shown may be stale; reload, query, report. */
export async function syncFinished(ctx: ActionContext, n: number): Promise<void> {
  ctx.cache.clear();
  await ctx.reload();
  await ctx.query();
  ctx.toast(
    n > 0
      ? ctx.tr(`同步完成，收到 ${n} 封新邮件`, `Sync complete: ${n} new email${plural(n)}`, `同期完了：新着 ${n} 件`)
      : ctx.t("全部邮箱已是最新状态"),
  );
}

/** Synchronises all accounts; a second request while one from the page runs does nothing. */
export async function syncAll(ctx: ActionContext): Promise<void> {
  if (ctx.get().syncing) return;
  ctx.update((s) => ({ ...s, syncing: true }));
  try {
    await syncFinished(ctx, await ctx.api.syncAllAccounts());
  } catch (error) {
    const e = errorText(error);
    ctx.toast(
      e.toLowerCase().includes(OUTLOOK_BUSY)
        ? ctx.tr("Outlook 服务器正忙，稍后将自动重试", "Outlook server is busy, will retry automatically", "Outlook サーバーが混雑しています（自動で再試行します）")
        : ctx.tr(`同步遇到问题：${e}`, `Sync error: ${e}`, `同期エラー：${e}`),
    );
  } finally {
    ctx.update((s) => ({ ...s, syncing: false }));
  }
}
