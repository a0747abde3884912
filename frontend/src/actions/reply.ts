import type { MailMessage } from "../bridge/records";
import { withComposer } from "../state/shellState";
import { replyInit } from "./composeOpenings";
import type { ActionContext } from "./context";

export async function reply(ctx: ActionContext, message: MailMessage, toAll: boolean): Promise<void> {
  const q = await ctx.api.buildQuotedReply(message.id, "reply");
  ctx.update((s) => {
    const account = s.bootstrap?.accounts.find((a) => a.id === message.accountId);
    return withComposer(s, replyInit(message, account, q, toAll));
  });
}
