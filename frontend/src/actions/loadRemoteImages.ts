import type { ActionContext } from "./context";

/** Shows the message with its remote images, this once: the answer is not cached. */
export async function loadRemoteImages(ctx: ActionContext, messageId: string): Promise<void> {
  const detail = await ctx.api.getMessageDetailWithImages(messageId);
  if (detail !== null && ctx.get().selectedId === messageId) ctx.update((s) => ({ ...s, detail }));
}
