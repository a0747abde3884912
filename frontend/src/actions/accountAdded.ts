import type { MailAccount } from "../bridge/records";
import type { ActionContext } from "./context";

/** After the add-account dialog saved an account; its first synchronisation runs natively. */
export async function accountAdded(ctx: ActionContext, account: MailAccount): Promise<void> {
  await ctx.reload();
  await ctx.query();
  const a = account.emailAddress;
  ctx.toast(ctx.tr(`已添加账号 ${a}，正在后台同步`, `Added ${a} — syncing in background`, `${a} を追加しました（バックグラウンドで同期中）`));
}
