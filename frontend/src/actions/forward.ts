import type { MailMessage } from "../bridge/records";
import { withComposer } from "../state/shellState";
import { forwardInit } from "./composeOpenings";
import type { ActionContext } from "./context";

export async function forward(ctx: ActionContext, message: MailMessage): Promise<void> {
  const q = await ctx.api.buildQuotedReply(message.id, "forward");
  ctx.update((s) => {
    const account = s.bootstrap?.accounts.find((a) => a.id === message.accountId);
    return withComposer(s, forwardInit(message, account, q));
  });
}
