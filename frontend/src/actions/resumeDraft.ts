import type { MailMessage } from "../bridge/records";
import { withComposer } from "../state/shellState";
import { draftInit } from "./composeOpenings";
import type { ActionContext } from "./context";

/** Opens a saved draft in the composer, from its full detail (the list row when the detail is gone). */
export async function resumeDraft(ctx: ActionContext, message: MailMessage): Promise<void> {
  const detail = await ctx.api.getMessageDetail(message.id);
  ctx.update((s) => withComposer(s, draftInit(detail?.message ?? message)));
}
