import { errorText } from "../bridge/errorText";
import type { MailMessage } from "../bridge/records";
import { replyReferences, replySubject } from "./composeOpenings";
import type { ActionContext } from "./context";

/**
 * The reader's one-line reply: quoted, sent at once (no signature, no
 * undo-send queue), nothing refreshed. A failure is shown in a toast and
 * still rejects, so the reader keeps the typed text.
 */
export async function quickReply(ctx: ActionContext, message: MailMessage, text: string): Promise<void> {
  try {
    const q = await ctx.api.buildQuotedReply(message.id, "reply");
    const html = await ctx.api.composeFullHtml("", text, q.quotedHtml);
    await ctx.api.sendEmail({
      accountId: message.accountId,
      to: [message.from],
      cc: [],
      bcc: [],
      subject: replySubject(message.subject),
      textBody: `${text}\n\n${q.quotedPlain}`,
      htmlBody: html,
      inReplyTo: message.messageIdHeader ?? "",
      references: replyReferences(message),
      attachments: q.inlineAttachments,
    });
  } catch (error) {
    const e = errorText(error);
    ctx.toast(ctx.tr(`快捷回复发送失败：${e}`, `Quick reply failed: ${e}`, `クイック返信の送信に失敗しました：${e}`));
    throw error;
  }
  ctx.toast(ctx.t("快捷回复已发送"));
}
