// The composer's pure rules: recipient tokens and suggestions, the address
// check, the forgotten-attachment words, template placeholders, the autosave
// key, the plain and HTML texts for sending, and the HTML the toolbar
// inserts. ComposeModal and RecipientField draw with them.

import type { ContactSummary, EmailAddress } from "../bridge/records";
import { escapeHtml, textToHtml } from "../html/escape";
import { sanitizeHtml } from "../html/sanitize";

/** Blanks and "@" aside: something, "@", something, ".", something, the whole text. */
const VALID_ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isValidAddress(address: string): boolean {
  return VALID_ADDRESS.test(address);
}

/** Typed recipient text cut at ",", ";" and their full-width forms, trimmed, blanks dropped. */
export function splitRecipients(text: string): string[] {
  return text
    .split(/[,;，；]/)
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

const sameAddress = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The tokens with each typed address that is not one yet (ignoring case) added with an empty name. */
export function commitTyped(tokens: readonly EmailAddress[], text: string): EmailAddress[] {
  const out = [...tokens];
  for (const address of splitRecipients(text)) {
    if (!out.some((t) => sameAddress(t.address, address))) out.push({ name: "", address });
  }
  return out;
}

/** The tokens with a chosen contact added (when its address is not one yet). */
export function addContact(tokens: readonly EmailAddress[], contact: ContactSummary): EmailAddress[] {
  if (tokens.some((t) => sameAddress(t.address, contact.address))) return [...tokens];
  return [...tokens, { name: contact.name, address: contact.address }];
}

/**
 * Contact suggestions for the typed text: contacts not yet tokens whose
 * address or name holds the text (ignoring case), VIPs first, then by
 * message count, at most 7.
 */
export function suggestContacts(contacts: readonly ContactSummary[], tokens: readonly EmailAddress[], typed: string): ContactSummary[] {
  const needle = typed.trim().toLowerCase();
  if (needle === "") return [];
  return contacts
    .filter((c) => !tokens.some((t) => sameAddress(t.address, c.address)))
    .filter((c) => c.address.toLowerCase().includes(needle) || (c.name || "").toLowerCase().includes(needle))
    .sort((a, b) => Number(b.isVip) - Number(a.isVip) || b.messageCount - a.messageCount)
    .slice(0, 7);
}

const FORGOTTEN_ATTACHMENT = /附件|见附|附档|attached|attachments?|enclosed|添付/i;

/** Whether the subject or the text speaks of an attachment. */
export function mentionsAttachment(subject: string, plain: string): boolean {
  return FORGOTTEN_ATTACHMENT.test(`${subject}\n${plain}`);
}

export interface PlaceholderValues {
  date: string;
  sender: string;
  recipient: string;
}

/** Template placeholders ({{日期}}/{{date}}, {{发件人}}/{{sender}}, {{收件人}}/{{recipient}}) filled in, ignoring case. */
export function fillPlaceholders(text: string, v: PlaceholderValues): string {
  return text
    .replace(/\{\{\s*(?:日期|date)\s*\}\}/gi, () => v.date)
    .replace(/\{\{\s*(?:发件人|sender)\s*\}\}/gi, () => v.sender)
    .replace(/\{\{\s*(?:收件人|recipient)\s*\}\}/gi, () => v.recipient);
}

/** The values the placeholders take: today's long date in the locale, the sending account's name, the first recipient. */
export function placeholderValues(
  locale: string,
  senderName: string | undefined,
  to: readonly EmailAddress[],
  t: (key: "我" | "您好") => string,
  now = new Date(),
): PlaceholderValues {
  return {
    date: now.toLocaleDateString(locale, { year: "numeric", month: "long", day: "numeric" }),
    sender: senderName || t("我"),
    recipient: recipientName(to, t("您好")),
  };
}

/**
 * The opening a template asked to fill (`fillPlaceholders`): subject and
 * body with the placeholders replaced, as choosing the template in the
 * composer would; any other opening as it is.
 */
export function filledOpening<T extends { subject: string; bodyText: string; fillPlaceholders?: boolean }>(init: T, values: PlaceholderValues): T {
  if (!init.fillPlaceholders) return init;
  return { ...init, subject: fillPlaceholders(init.subject, values), bodyText: fillPlaceholders(init.bodyText, values), fillPlaceholders: false };
}

/** {{recipient}}: the first To token's name, else its address before "@", else the fallback. */
export function recipientName(to: readonly EmailAddress[], fallback: string): string {
  const first = to[0];
  if (!first) return fallback;
  if (first.name.trim()) return first.name.trim();
  const local = first.address.split("@")[0];
  return local || fallback;
}

/** What a draft save is compared by: account, subject, To addresses and editor HTML. */
export function saveKey(accountId: string, subject: string, to: readonly EmailAddress[], html: string): string {
  return [accountId, subject, to.map((a) => a.address).join(","), html].join("|");
}

/** Editor text with CRLF as LF. */
export function editorPlain(innerText: string): string {
  return innerText.replace(/\r\n/g, "\n");
}

/** The text without signature separator lines ("--" and blanks), trimmed: is anything written? */
export function writtenText(plain: string): string {
  return plain
    .split("\n")
    .filter((line) => line.trim() !== "--")
    .join("\n")
    .trim();
}

/** The plain text sent: the editor's text, then two line feeds and the quoted text when there is one. */
export function fullPlain(editorText: string, quotedPlain: string | undefined): string {
  return quotedPlain ? `${editorText}\n\n${quotedPlain}` : editorText;
}

/** The HTML sent without a quote: the editor's HTML in the house font. */
export function wrappedHtml(editorHtml: string): string {
  return `<div style="font-family:'Segoe UI Variable','Segoe UI','Microsoft YaHei UI',sans-serif;font-size:14px;line-height:1.68">${editorHtml}</div>`;
}

/** Plain text as editor HTML (entities, line breaks). */
export const plainToEditorHtml = textToHtml;

/**
 * What the editor starts with: the HTML body cleaned (style sheets dropped),
 * a resumed draft's included, since the editor lives in the main page; else
 * the text body as HTML.
 */
export function editorStartHtml(init: { bodyHtml?: string; bodyText?: string }): string {
  if (init.bodyHtml) return sanitizeHtml(init.bodyHtml, { stripStyles: true });
  return plainToEditorHtml(init.bodyText ?? "");
}

/** The link the link tool inserts over an empty selection. */
export function linkHtml(url: string): string {
  const safe = escapeHtml(url);
  return `<a href="${safe}" target="_blank" rel="noopener">${safe}</a>`;
}

/** The link tool's address: blank or only "https://" inserts nothing; other schemes get "https://" in front. */
export function linkTarget(typed: string, openable: (href: string) => boolean): string | null {
  const text = typed.trim();
  if (text === "" || text === "https://") return null;
  return openable(text) ? text : `https://${text}`;
}

/** The table tool's table: three headed columns, two empty rows, then an empty paragraph. */
export function tableHtml(headings: [string, string, string]): string {
  const cell = "border:1px solid #d0d7de;padding:6px 10px;";
  const head = headings.map((h) => `<th style="${cell}background:#f6f8fa;text-align:left">${escapeHtml(h)}</th>`).join("");
  const row = `<tr>${`<td style="${cell}"><br></td>`.repeat(3)}</tr>`;
  return (
    `<table style="border-collapse:collapse;width:100%;max-width:560px;font-size:13px">` +
    `<thead><tr>${head}</tr></thead><tbody>${row}${row}</tbody></table><p><br></p>`
  );
}

/** Hours and minutes, 24-hour, two digits each. */
export function clockText(d: Date): string {
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

/** The Base64 part of a data URL (after the first comma). */
export function base64Of(dataUrl: string): string {
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? "" : dataUrl.slice(comma + 1);
}
