import type { FolderRole, MailMessage } from "../bridge/records";
import type { ActionContext } from "./context";

export async function moveMessage(ctx: ActionContext, message: MailMessage, folderId: string, role: FolderRole): Promise<void> {
  ctx.cache.drop(message.id);
  await ctx.api.moveMessage(message.id, folderId, role);
  await ctx.query();
  await ctx.reload();
  ctx.toast(ctx.t("已移动邮件到目标文件夹"), { offersUndo: true });
}
