import type { ActionContext } from "./context";

/** Saves every attachment of a message into a chosen folder; 0 also when the user cancelled. */
export async function saveAllAttachments(ctx: ActionContext, messageId: string): Promise<void> {
  const n = await ctx.api.saveAllAttachments(messageId);
  if (n > 0) ctx.toast(ctx.tr(`已批量保存 ${n} 个附件`, `Saved ${n} attachments`, `${n} 件の添付ファイルを保存しました`));
}
