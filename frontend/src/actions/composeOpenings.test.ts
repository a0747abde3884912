import { describe, expect, it } from "vitest";
import type { BootstrapPayload, QuotedBuildResult } from "../bridge/records";
import { composeFromTray, composeNew } from "./composeNew";
import { draftInit, forwardSubject, replyAllCc, replyReferences, replySubject, signatureSuffix } from "./composeOpenings";
import { forward } from "./forward";
import { guarded } from "./guarded";
import { quickReply } from "./quickReply";
import { reply } from "./reply";
import { resumeDraft } from "./resumeDraft";
import { account, detailOf, harness, message } from "./testing";

const me = account("acc1", { emailAddress: "Me@Example.com", signature: "Alice\nCorvane Ltd" });
const other = account("acc2");
const bootstrap = { accounts: [me, other], folders: [], preferences: {} } as unknown as BootstrapPayload;
const quote: QuotedBuildResult = {
  quotedHtml: "<blockquote>q</blockquote>",
  quotedPlain: "> q",
  inlineAttachments: [{ filename: "logo.png", mimeType: "image/png", contentId: "logo", isInline: true }],
  fileAttachments: [{ filename: "a.pdf", mimeType: "application/pdf", isInline: false }],
};

describe("subjects and references", () => {
  it.each([
    ["Hello", "Re: Hello", "Fwd: Hello"],
    ["RE: Hello", "RE: Hello", "Fwd: RE: Hello"],
    ["re:Hello", "re:Hello", "Fwd: re:Hello"],
    ["FWD: Hello", "Re: FWD: Hello", "FWD: Hello"],
    ["Fw: Hello", "Re: Fw: Hello", "Fw: Hello"],
    ["Reply needed", "Re: Reply needed", "Fwd: Reply needed"],
    ["", "Re: ", "Fwd: "],
  ])("%j: reply %j, forward %j", (subject, re, fwd) => {
    expect(replySubject(subject)).toBe(re);
    expect(forwardSubject(subject)).toBe(fwd);
  });

  it.each([
    ["references then the message id", { references: "<a@x> <b@x>", messageIdHeader: "<c@x>" }, "<a@x> <b@x> <c@x>"],
    ["without references", { messageIdHeader: "<c@x>" }, "<c@x>"],
    ["without either", {}, ""],
  ])("reply references: %s", (_name, fields, expected) => {
    expect(replyReferences(message("m", fields))).toBe(expected);
  });

  it.each([
    ["a signature", "Bob", "\n\n--\nBob"],
    ["none", "", ""],
  ])("signature suffix with %s", (_name, signature, expected) => {
    expect(signatureSuffix(account("a", { signature }))).toBe(expected);
  });
});

describe("reply all Cc", () => {
  const a = (address: string, name = "") => ({ name, address });
  it.each([
    [
      "only the colleague: not the account, not the sender (also in Cc)",
      { from: a("boss@corp.com"), to: [a("me@example.com"), a("colleague@corp.com")], cc: [a("BOSS@corp.com")] },
      ["colleague@corp.com"],
    ],
    [
      "To before Cc, order and repeats kept",
      { from: a("x@y.z"), to: [a("b@y.z"), a("a@y.z")], cc: [a("c@y.z"), a("b@y.z")] },
      ["b@y.z", "a@y.z", "c@y.z", "b@y.z"],
    ],
    ["null lists read as empty", { from: a("x@y.z"), to: null, cc: null }, []],
  ])("%s", (_name, fields, expected) => {
    const m = message("m", fields as never);
    expect(replyAllCc(m, "ME@example.com").map((x) => x.address)).toEqual(expected);
  });
});

describe("composer openings", () => {
  it("compose new: account filter first, with the signature", () => {
    const h = harness({ state: { bootstrap, accountFilterId: "acc1" } });
    composeNew(h.ctx);
    expect(h.state().compose).toEqual({
      key: 1,
      init: { mode: "new", accountId: "acc1", to: [], cc: [], subject: "", bodyText: "\n\n--\nAlice\nCorvane Ltd" },
    });
  });

  it("compose new with a prefill from a tool page, without accounts", () => {
    const h = harness({ state: { bootstrap: { ...bootstrap, accounts: [] } } });
    composeNew(h.ctx, { to: "vip@corp.com", subject: "Quote", body: "Hello" });
    expect(h.state().compose?.init).toEqual({
      mode: "new",
      accountId: "",
      to: [{ name: "", address: "vip@corp.com" }],
      cc: [],
      subject: "Quote",
      bodyText: "Hello",
    });
  });

  it("every opening is a new composer identity", () => {
    const h = harness({ state: { bootstrap } });
    composeNew(h.ctx);
    composeNew(h.ctx);
    expect(h.state().compose?.key).toBe(2);
  });

  it("the tray's compose request: first account, no signature, nothing while a composer is open", () => {
    const h = harness({ state: { bootstrap, accountFilterId: "acc2" } });
    composeFromTray(h.ctx);
    expect(h.state().compose?.init).toEqual({ mode: "new", accountId: "acc1", to: [], cc: [], subject: "", bodyText: "" });
    const open = h.state().compose;
    composeFromTray(h.ctx);
    expect(h.state().compose).toBe(open);
  });

  it("reply all", async () => {
    const m = message("m", {
      accountId: "acc1",
      subject: "Plan",
      from: { name: "Boss", address: "boss@corp.com" },
      to: [{ name: "", address: "me@example.com" }, { name: "C", address: "c@corp.com" }],
      messageIdHeader: "<p@corp>",
      references: "<o@corp>",
    });
    const h = harness({ state: { bootstrap }, answers: { buildQuotedReply: quote } });
    await reply(h.ctx, m, true);
    expect(h.log).toEqual(["buildQuotedReply(m, reply)"]);
    expect(h.state().compose?.init).toEqual({
      mode: "replyAll",
      accountId: "acc1",
      to: [{ name: "Boss", address: "boss@corp.com" }],
      cc: [{ name: "C", address: "c@corp.com" }],
      subject: "Re: Plan",
      bodyText: "\n\n--\nAlice\nCorvane Ltd",
      quotedHtml: quote.quotedHtml,
      quotedPlain: quote.quotedPlain,
      inReplyTo: "<p@corp>",
      references: "<o@corp> <p@corp>",
      inlineAttachments: quote.inlineAttachments,
    });
  });

  it("reply has an empty Cc", async () => {
    const h = harness({ state: { bootstrap }, answers: { buildQuotedReply: quote } });
    await reply(h.ctx, message("m", { cc: [{ name: "", address: "c@corp.com" }] }), false);
    expect(h.state().compose?.init).toMatchObject({ mode: "reply", cc: [] });
  });

  it("forward carries the file attachments", async () => {
    const h = harness({ state: { bootstrap }, answers: { buildQuotedReply: quote } });
    await forward(h.ctx, message("m", { accountId: "acc2", subject: "Invoice" }));
    expect(h.log).toEqual(["buildQuotedReply(m, forward)"]);
    expect(h.state().compose?.init).toEqual({
      mode: "forward",
      accountId: "acc2",
      to: [],
      cc: [],
      subject: "Fwd: Invoice",
      bodyText: "",
      quotedHtml: quote.quotedHtml,
      quotedPlain: quote.quotedPlain,
      attachments: quote.fileAttachments,
      inlineAttachments: quote.inlineAttachments,
    });
  });

  it("a failed quote opens nothing and says why", async () => {
    const h = harness({ state: { bootstrap }, answers: { buildQuotedReply: new Error("message not found") } });
    await guarded(h.ctx, () => reply(h.ctx, message("m"), false));
    expect(h.state().compose).toBeNull();
    expect(h.log).toEqual(["buildQuotedReply(m, reply)", "toast 操作失败：message not found"]);
  });
});

describe("resuming a draft", () => {
  it.each([
    ["the Chinese placeholder subject reads as empty", "(无主题草稿)", ""],
    ["the English one", "(No Subject Draft)", ""],
    ["the Japanese one", "（件名なし下書き）", ""],
    ["a real subject stays", "Budget", "Budget"],
  ])("%s", (_name, subject, expected) => {
    expect(draftInit(message("d", { subject })).subject).toBe(expected);
  });

  it.each([
    ["the text body", { textBody: "t", snippet: "s" }, "t"],
    ["else the snippet", { snippet: "s" }, "s"],
    ["else nothing", { snippet: "" }, ""],
  ])("body: %s", (_name, fields, expected) => {
    expect(draftInit(message("d", fields)).bodyText).toBe(expected);
  });

  it("from the full detail: recipients, HTML body and the draft's id", async () => {
    const full = message("d1", {
      folderRole: "drafts",
      to: [{ name: "", address: "x@y.z" }],
      cc: [],
      bcc: [{ name: "", address: "b@y.z" }],
      subject: "Budget",
      textBody: "draft text",
      htmlBody: "<p>draft</p>",
      inReplyTo: "<i@x>",
      references: "<r@x>",
    });
    const h = harness({ state: { bootstrap }, answers: { getMessageDetail: detailOf(full) } });
    await resumeDraft(h.ctx, message("d1", { subject: "row" }));
    expect(h.state().compose?.init).toEqual({
      mode: "draft",
      accountId: "acc1",
      to: [{ name: "", address: "x@y.z" }],
      cc: [],
      bcc: [{ name: "", address: "b@y.z" }],
      subject: "Budget",
      bodyText: "draft text",
      bodyHtml: "<p>draft</p>",
      inReplyTo: "<i@x>",
      references: "<r@x>",
      draftMessageId: "d1",
    });
  });

  it("the list row when the detail is gone", async () => {
    const h = harness({ state: { bootstrap }, answers: { getMessageDetail: null } });
    await resumeDraft(h.ctx, message("d1", { subject: "row", snippet: "from the row" }));
    expect(h.state().compose?.init).toMatchObject({ subject: "row", bodyText: "from the row", draftMessageId: "d1", bcc: [] });
  });
});

describe("quick reply", () => {
  const m = message("m", {
    accountId: "acc1",
    subject: "Lunch?",
    from: { name: "Bob", address: "bob@x.y" },
    messageIdHeader: "<l@x>",
  });

  it("quotes, composes and sends at once, without signature, and refreshes nothing", async () => {
    const h = harness({ state: { bootstrap }, answers: { buildQuotedReply: quote, composeFullHtml: "<p>OK</p>q" } });
    await quickReply(h.ctx, m, "OK");
    expect(h.log).toEqual(["buildQuotedReply(m, reply)", "composeFullHtml(, OK, <blockquote>q</blockquote>)", "sendEmail({…})", "toast 快捷回复已发送"]);
    expect(h.calls.get("sendEmail")?.[0][0]).toEqual({
      accountId: "acc1",
      to: [{ name: "Bob", address: "bob@x.y" }],
      cc: [],
      bcc: [],
      subject: "Re: Lunch?",
      textBody: "OK\n\n> q",
      htmlBody: "<p>OK</p>q",
      inReplyTo: "<l@x>",
      references: "<l@x>",
      attachments: quote.inlineAttachments,
    });
  });

  it("a failed send is shown and still rejects, so the reader keeps the text", async () => {
    const h = harness({ state: { bootstrap }, answers: { buildQuotedReply: quote, composeFullHtml: "", sendEmail: new Error("550 rejected") } });
    await expect(quickReply(h.ctx, m, "OK")).rejects.toThrow("550 rejected");
    expect(h.log.at(-1)).toBe("toast 快捷回复发送失败：550 rejected");
  });
});
