// The undo-send queue: a sent message waits a few seconds (the preference
// undoSendDelay, 5 when missing, at least 1) behind the undo-send pill, so
// that it can be taken back into the composer. At most one message waits.
//
// A message that waits when a newer one is queued is sent at once, and its
// outcome is reported like that of any send (refresh and "邮件已发送", or the
// failure with its error): a message the user believes sent is never dropped
// or failed without a word.

import { errorText } from "../bridge/errorText";
import type { SendEmailRequest } from "../bridge/records";
import { undoSendDelayOf, withComposer, type ComposeInit } from "../state/shellState";
import type { ActionContext } from "./context";

export const UNDO_SEND_TICK_MS = 1000;

/** Sends one message and reports the outcome; the request is not kept after a failure. */
async function deliver(ctx: ActionContext, request: SendEmailRequest): Promise<void> {
  try {
    await ctx.api.sendEmail(request);
  } catch (error) {
    const e = errorText(error);
    ctx.toast(ctx.tr(`发送失败：${e}`, `Send failed: ${e}`, `送信失敗：${e}`), { sendOutcome: true });
    return;
  }
  await ctx.query();
  await ctx.reload();
  ctx.toast(ctx.t("邮件已发送"), { sendOutcome: true });
}

/** Takes the waiting message out of the queue (timer stopped, pill hidden); null when none waits. */
function takeWaiting(ctx: ActionContext) {
  const waiting = ctx.get().undoSend;
  if (waiting === null) return null;
  ctx.undoSendTicker.stop();
  ctx.update((s) => ({ ...s, undoSend: null }));
  return waiting;
}

function tick(ctx: ActionContext): void {
  const waiting = ctx.get().undoSend;
  if (waiting === null) {
    ctx.undoSendTicker.stop();
    return;
  }
  const secondsLeft = waiting.secondsLeft - 1;
  if (secondsLeft <= 0) {
    void sendNow(ctx);
    return;
  }
  ctx.update((s) => (s.undoSend === null ? s : { ...s, undoSend: { ...s.undoSend, secondsLeft } }));
}

/** From the composer (its delay above 0): the message waits behind the pill. */
export function queueSend(ctx: ActionContext, request: SendEmailRequest, reopen: ComposeInit): Promise<void> {
  const displaced = takeWaiting(ctx);
  const secondsLeft = Math.max(1, undoSendDelayOf(ctx.get().bootstrap));
  ctx.update((s) => ({ ...s, undoSend: { request, reopen, secondsLeft } }));
  ctx.undoSendTicker.start(() => tick(ctx));
  return displaced === null ? Promise.resolve() : deliver(ctx, displaced.request);
}

/** The end of the countdown or the pill's "立即发送". */
export async function sendNow(ctx: ActionContext): Promise<void> {
  const waiting = takeWaiting(ctx);
  if (waiting !== null) await deliver(ctx, waiting.request);
}

/** The pill's "撤销发送": the message goes back into a new composer as it was. */
export function undoSend(ctx: ActionContext): void {
  const waiting = takeWaiting(ctx);
  if (waiting === null) return;
  ctx.update((s) => withComposer(s, waiting.reopen));
  ctx.toast(ctx.tr("已撤销发送，已恢复到编辑窗口", "Send cancelled — draft restored", "送信を取り消しました"));
}
