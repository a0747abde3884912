import type { MailMessage } from "../bridge/records";
import type { ActionContext } from "./context";

export async function archive(ctx: ActionContext, message: MailMessage): Promise<void> {
  ctx.cache.drop(message.id);
  await ctx.api.archiveMessage(message.id);
  await ctx.query();
  await ctx.reload();
  const s = message.subject;
  ctx.toast(ctx.tr(`已归档「${s}」`, `Archived "${s}"`, `アーカイブ済：「${s}」`), { offersUndo: true });
}
