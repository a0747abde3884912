import type { MailMessage } from "../bridge/records";
import type { ActionContext } from "./context";

/**
 * Delete: a message already in the trash is removed for good by the native
 * side, without an undo entry; any other goes to the trash and can be undone.
 */
export async function deleteMessage(ctx: ActionContext, message: MailMessage): Promise<void> {
  const inTrash = message.folderRole === "trash";
  ctx.cache.drop(message.id);
  await ctx.api.deleteMessage(message.id);
  await ctx.query();
  await ctx.reload();
  const s = message.subject;
  if (inTrash) ctx.toast(ctx.t("已永久删除邮件"));
  else ctx.toast(ctx.tr(`已移入废纸篓「${s}」`, `Moved to Trash: "${s}"`, `ゴミ箱へ移動：「${s}」`), { offersUndo: true });
}
