import { describe, expect, it } from "vitest";
import type { BootstrapPayload, SendEmailRequest } from "../bridge/records";
import type { ComposeInit } from "../state/shellState";
import { harness } from "./testing";
import { queueSend, sendNow, undoSend } from "./undoSend";

function request(subject: string): SendEmailRequest {
  return { accountId: "acc1", to: [{ name: "", address: "x@y.z" }], cc: [], bcc: [], subject, textBody: "b", htmlBody: "<p>b</p>" };
}
function reopen(subject: string): ComposeInit {
  return {
    mode: "new",
    accountId: "acc1",
    to: [{ name: "", address: "x@y.z" }],
    cc: [],
    subject,
    bodyText: "b",
    bodyHtml: "<p>b</p>",
    attachments: [{ filename: "a.pdf", mimeType: "application/pdf", dataBase64: "JVBERi0=", isInline: false }],
  };
}
const withDelay = (undoSendDelay: unknown) =>
  ({ accounts: [], folders: [], preferences: undoSendDelay === undefined ? {} : { undoSendDelay } }) as unknown as BootstrapPayload;

describe("undo-send queue", () => {
  it.each([
    ["the preference", 10, 10],
    ["5 when missing", undefined, 5],
    ["at least 1", 0, 1],
    ["5 when not a number", "7", 5],
  ])("the countdown starts at %s", (_name, pref, seconds) => {
    const h = harness({ state: { bootstrap: withDelay(pref) } });
    void queueSend(h.ctx, request("A"), reopen("A"));
    expect(h.state().undoSend?.secondsLeft).toBe(seconds);
    expect(h.log).toEqual(["ticker.start"]);
  });

  it("counts down once a second and sends at 0, then refreshes and reports", async () => {
    const h = harness({ state: { bootstrap: withDelay(3) } });
    void queueSend(h.ctx, request("A"), reopen("A"));
    const seen: Array<number | undefined> = [];
    while (h.tick()) seen.push(h.state().undoSend?.secondsLeft);
    await h.settle();
    expect(seen).toEqual([2, 1, undefined]);
    expect(h.log).toEqual(["ticker.start", "ticker.stop", "sendEmail({…})", "query", "reload", "toast 邮件已发送 [send]"]);
    expect(h.calls.get("sendEmail")?.[0][0]).toEqual(request("A"));
  });

  it("send now sends at once and hides the pill", async () => {
    const h = harness({ state: { bootstrap: withDelay(5) } });
    void queueSend(h.ctx, request("A"), reopen("A"));
    await sendNow(h.ctx);
    expect(h.state().undoSend).toBeNull();
    expect(h.tick()).toBe(false);
    expect(h.log).toEqual(["ticker.start", "ticker.stop", "sendEmail({…})", "query", "reload", "toast 邮件已发送 [send]"]);
  });

  it("a failed send is reported and the request is not kept", async () => {
    const h = harness({ state: { bootstrap: withDelay(5) }, answers: { sendEmail: new Error("Error: 554 spam") }, lang: "en" });
    void queueSend(h.ctx, request("A"), reopen("A"));
    await sendNow(h.ctx);
    expect(h.log.slice(-1)).toEqual(["toast Send failed: 554 spam [send]"]);
    expect(h.state().undoSend).toBeNull();
  });

  it("undo send reopens the composer as it was, with a new identity", () => {
    const h = harness({ state: { bootstrap: withDelay(5), composeCounter: 4 } });
    void queueSend(h.ctx, request("A"), reopen("A"));
    undoSend(h.ctx);
    expect(h.state().undoSend).toBeNull();
    expect(h.state().compose).toEqual({ key: 5, init: reopen("A") });
    expect(h.log).toEqual(["ticker.start", "ticker.stop", "toast 已撤销发送，已恢复到编辑窗口"]);
    expect(h.calls.has("sendEmail")).toBe(false);
  });

  it("undo send and send now do nothing when no message waits", async () => {
    const h = harness({ state: { bootstrap: withDelay(5) } });
    undoSend(h.ctx);
    await sendNow(h.ctx);
    expect(h.log).toEqual([]);
  });

  // A message waiting when a newer one is queued used to be sent with its
  // outcome dropped: a failure went unseen and the user believed it sent.
  it.each([
    ["sent: refreshed and reported", undefined, ["sendEmail({…})", "query", "reload", "toast 邮件已发送 [send]"]],
    ["failed: the failure is reported", new Error("SMTP 452 mailbox full"), ["sendEmail({…})", "toast 发送失败：SMTP 452 mailbox full [send]"]],
  ])("a message pushed out by a newer one is sent at once and its outcome %s", async (_name, outcome, reported) => {
    const h = harness({ state: { bootstrap: withDelay(5) }, answers: { sendEmail: outcome } });
    void queueSend(h.ctx, request("A"), reopen("A"));
    h.tick();
    h.tick();
    await queueSend(h.ctx, request("B"), reopen("B"));
    expect(h.log).toEqual(["ticker.start", "ticker.stop", "ticker.start", ...reported]);
    expect(h.calls.get("sendEmail")?.map(([r]) => (r as SendEmailRequest).subject)).toEqual(["A"]);
    // The newer message counts down afresh.
    expect(h.state().undoSend).toMatchObject({ secondsLeft: 5, reopen: reopen("B") });
  });
});
