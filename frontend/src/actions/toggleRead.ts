import type { MailMessage } from "../bridge/records";
import { withMessage } from "../state/shellState";
import type { ActionContext } from "./context";

/** Toggle read: the row changes only after the native side agreed; the bootstrap reloads in the background. */
export async function toggleRead(ctx: ActionContext, message: MailMessage): Promise<void> {
  const id = message.id;
  ctx.cancelAutoMarkRead(id);
  if (ctx.get().userChosenId === id) ctx.update((s) => ({ ...s, userChosenId: null }));
  const read = !message.isRead;
  ctx.cache.drop(id);
  await ctx.api.toggleRead(id, read);
  ctx.update((s) => withMessage(s, id, { isRead: read }));
  void ctx.reload();
}
