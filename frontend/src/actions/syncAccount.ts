import { errorText } from "../bridge/errorText";
import type { ActionContext } from "./context";
import { syncFinished } from "./syncAll";

/** Synchronises one account; the Sidebar shows its state from the sync events, not from a flag. */
export async function syncAccount(ctx: ActionContext, accountId: string): Promise<void> {
  try {
    await syncFinished(ctx, await ctx.api.syncAccount(accountId));
  } catch (error) {
    const e = errorText(error);
    ctx.toast(ctx.tr(`同步失败：${e}`, `Sync error: ${e}`, `同期エラー：${e}`));
  }
}
