import type { ActionContext } from "./context";

/** Saves the open account settings: name as typed, colour, signature; then reloads and reports. */
export async function saveAccountSettings(ctx: ActionContext): Promise<void> {
  const draft = ctx.get().accountSettings;
  if (draft === null) return;
  await ctx.api.updateAccountMeta(draft.accountId, draft.displayName, draft.color, draft.signature);
  ctx.update((s) => ({ ...s, accountSettings: null }));
  await ctx.reload();
  ctx.toast(ctx.t("已保存账号设置"));
}

/** Removes the account of the open settings at once, without confirmation. */
export async function removeAccount(ctx: ActionContext): Promise<void> {
  const draft = ctx.get().accountSettings;
  if (draft === null) return;
  const email = ctx.get().bootstrap?.accounts.find((a) => a.id === draft.accountId)?.emailAddress ?? "";
  ctx.cache.clear();
  await ctx.api.deleteAccount(draft.accountId);
  ctx.update((s) => ({ ...s, accountSettings: null }));
  await ctx.reload();
  await ctx.query();
  ctx.toast(ctx.tr(`已移除账号 ${email}`, `Removed account ${email}`, `アカウント ${email} を削除しました`));
}
