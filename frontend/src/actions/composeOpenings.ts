// How the composer opens for new mail, replies, forwards and drafts: pure
// functions from the message, its account and the native quote to the
// composer's `ComposeInit`.

import type { EmailAddress, MailAccount, MailMessage, QuotedBuildResult } from "../bridge/records";
import type { ComposeInit } from "../state/shellState";

/** The account's signature after the "-- " separator line, or empty. */
export function signatureSuffix(account: MailAccount | undefined): string {
  const signature = account?.signature ?? "";
  return signature !== "" ? `\n\n--\n${signature}` : "";
}

export function replySubject(subject: string): string {
  return /^re:/i.test(subject) ? subject : `Re: ${subject}`;
}

export function forwardSubject(subject: string): string {
  return /^(fw|fwd):/i.test(subject) ? subject : `Fwd: ${subject}`;
}

/** The References of a reply: the message's own references, then its Message-ID. */
export function replyReferences(message: MailMessage): string {
  return [message.references ?? "", message.messageIdHeader ?? ""].filter((r) => r !== "").join(" ");
}

/**
 * Cc of a reply to all: the message's To, then its Cc, without the account's
 * own address and the sender's (compared ignoring letter case); order and
 * repeats are kept.
 */
export function replyAllCc(message: MailMessage, ownAddress: string): EmailAddress[] {
  const own = ownAddress.toLowerCase();
  const sender = (message.from?.address ?? "").toLowerCase();
  return [...(message.to ?? []), ...(message.cc ?? [])].filter((a) => {
    const address = (a.address ?? "").toLowerCase();
    return address !== own && address !== sender;
  });
}

/** The account a new message starts from: the account filter, else the first account, else none. */
export function newMessageAccountId(accountFilterId: string, accounts: readonly MailAccount[]): string {
  return accountFilterId || accounts[0]?.id || "";
}

export interface ComposePrefill {
  to?: string;
  subject?: string;
  body?: string;
  /** Subject and body are a template's: the composer fills their placeholders. */
  fillPlaceholders?: boolean;
}

export function newMessageInit(accountId: string, account: MailAccount | undefined, prefill?: ComposePrefill): ComposeInit {
  return {
    mode: "new",
    accountId,
    to: prefill?.to ? [{ name: "", address: prefill.to }] : [],
    cc: [],
    subject: prefill?.subject ?? "",
    bodyText: (prefill?.body ?? "") + signatureSuffix(account),
    ...(prefill?.fillPlaceholders ? { fillPlaceholders: true } : {}),
  };
}

export function replyInit(message: MailMessage, account: MailAccount | undefined, q: QuotedBuildResult, toAll: boolean): ComposeInit {
  return {
    mode: toAll ? "replyAll" : "reply",
    accountId: message.accountId,
    to: [message.from],
    cc: toAll ? replyAllCc(message, account?.emailAddress ?? "") : [],
    subject: replySubject(message.subject),
    bodyText: signatureSuffix(account),
    quotedHtml: q.quotedHtml,
    quotedPlain: q.quotedPlain,
    inReplyTo: message.messageIdHeader ?? "",
    references: replyReferences(message),
    inlineAttachments: q.inlineAttachments,
  };
}

export function forwardInit(message: MailMessage, account: MailAccount | undefined, q: QuotedBuildResult): ComposeInit {
  return {
    mode: "forward",
    accountId: message.accountId,
    to: [],
    cc: [],
    subject: forwardSubject(message.subject),
    bodyText: signatureSuffix(account),
    quotedHtml: q.quotedHtml,
    quotedPlain: q.quotedPlain,
    attachments: q.fileAttachments,
    inlineAttachments: q.inlineAttachments,
  };
}

/** The subjects the composer gives a draft saved without one, in its three languages. */
const NO_SUBJECT_DRAFT = new Set(["(无主题草稿)", "(No Subject Draft)", "（件名なし下書き）"]);

export function draftInit(message: MailMessage): ComposeInit {
  const init: ComposeInit = {
    mode: "draft",
    accountId: message.accountId,
    to: message.to ?? [],
    cc: message.cc ?? [],
    bcc: message.bcc ?? [],
    subject: NO_SUBJECT_DRAFT.has(message.subject) ? "" : message.subject,
    bodyText: message.textBody || message.snippet || "",
    inReplyTo: message.inReplyTo ?? "",
    references: message.references ?? "",
    draftMessageId: message.id,
  };
  if (message.htmlBody) init.bodyHtml = message.htmlBody;
  return init;
}
