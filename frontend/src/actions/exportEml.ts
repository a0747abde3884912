import type { ActionContext } from "./context";

/** Exports a message as an .eml file; an empty path means the user cancelled. */
export async function exportEml(ctx: ActionContext, messageId: string): Promise<void> {
  const path = await ctx.api.exportMessageEML(messageId);
  if (path) ctx.toast(ctx.tr(`已导出邮件至 ${path}`, `Exported email to ${path}`, `${path} に書き出しました`));
}
