import type { ActionContext } from "./context";

/** Saves one attachment through the system's save dialog; an empty path means the user cancelled. */
export async function saveAttachment(ctx: ActionContext, attachmentId: string): Promise<void> {
  const path = await ctx.api.saveAttachmentToDisk(attachmentId);
  if (path) ctx.toast(ctx.tr(`附件已保存至 ${path}`, `Attachment saved to ${path}`, `添付ファイルを ${path} に保存しました`));
}
