// The reader's pure pieces: the paper decision, the frame and print
// documents, the find marks, the frame's height rule, attachment rules and
// sizes, the reminder field's format and the headers block. ReaderPane and
// the standalone reader draw with them; the tests run them alone.

import { escapeHtml } from "../html/escape";
import type { MailAttachment, MailMessage } from "../bridge/records";
import { pageFonts } from "../theme/fonts";

/** The content security policy of every document the page puts into a frame. */
export const FRAME_CSP = "script-src 'none'; object-src 'none'; base-uri 'none';";
export const MAX_FRAME_HEIGHT = 24_000;

export type PaperMode = "auto" | "light" | "dark";

// A white background: any bgcolor attribute, or a background(-color) value
// beginning with #fff, white, or rgb(255 …).
const WHITE_BACKGROUND = /\bbgcolor\s*=|background(?:-color)?\s*:\s*(?:#fff|white|rgba?\(\s*255\b)/i;
// A dark text colour: a color declaration (not the end of a longer property
// name such as background-color) of # and a digit 0-5 followed by two to
// five more hex digits, rgb() whose first number is below 90, or black.
const DARK_TEXT = /(?:^|[^-\w])color\s*:\s*(?:#[0-5][0-9a-f]{2,5}\b|rgba?\(\s*(?:[0-9]|[1-8][0-9])(?![0-9])|black\b)/i;

/** Whether the message is drawn on light paper. */
export function paperOn(mode: PaperMode, cleanedHtml: string): boolean {
  if (mode === "light") return true;
  if (mode === "dark") return false;
  return WHITE_BACKGROUND.test(cleanedHtml) || DARK_TEXT.test(cleanedHtml);
}

export interface FrameLook {
  isDark: boolean;
  paper: boolean;
  paperMode: PaperMode;
  /** Percent, 80 to 160. */
  zoom: number;
}

/** The reader frame's document around the cleaned HTML. */
export function readerFrameDocument(cleanedHtml: string, look: FrameLook): string {
  const darkInk = look.isDark && !look.paper;
  const fontSize = Math.round(((14.5 * look.zoom) / 100) * 10) / 10;
  const forcedDark =
    look.isDark && look.paperMode === "dark"
      ? // Headings, font and emphasis too: mail sets their colour inline as
        // often as a paragraph's, and dark ink on the dark page is unreadable.
        "body,table,td,th,div,p,span,li,h1,h2,h3,h4,h5,h6,font,b,strong,i,em,center,blockquote" +
        "{background:transparent !important;background-color:transparent !important;color:#f3f4f8 !important;}"
      : "";
  const css =
    `html,body{margin:0;}` +
    `body{padding:${look.paper ? "14px" : "2px 0"};background:${look.paper ? "#ffffff" : "transparent"};` +
    `color:${darkInk ? "#f3f4f8" : "#1d1d1f"};` +
    `font-family:${pageFonts.reader};` +
    `font-size:${fontSize}px;line-height:1.72;overflow-wrap:break-word;word-break:break-word;overflow-x:auto;overflow-y:hidden;}` +
    `img{max-width:100%;height:auto;}` +
    `a{color:${darkInk ? "#4fa8ff" : "#0071e3"};cursor:pointer;}` +
    `table{border-collapse:collapse;}` +
    `blockquote{border-left:3px solid ${darkInk ? "rgba(255,255,255,0.22)" : "#d0d7de"};margin:8px 0;padding-left:12px;opacity:0.86;}` +
    `code,pre{font-family:${pageFonts.readerMono};background:rgba(127,127,127,0.12);border-radius:4px;}` +
    forcedDark;
  return frameDocument(css, cleanedHtml);
}

/** The standalone reader's frame document: always dark ink on white. */
export function standaloneFrameDocument(cleanedHtml: string): string {
  const css =
    `html,body{margin:0;}body{padding:4px;color:#1d1d1f;background:#ffffff;` +
    `font-family:${pageFonts.reader};font-size:14.5px;line-height:1.7;` +
    `overflow-wrap:break-word;overflow-x:auto;overflow-y:hidden;}img{max-width:100%;height:auto;}a{color:#0071e3;cursor:pointer;}`;
  return frameDocument(css, cleanedHtml);
}

/** The composer's quote preview document. */
export function quoteFrameDocument(cleanedHtml: string): string {
  const css =
    `body{margin:12px;font-family:${pageFonts.plain};font-size:13.5px;line-height:1.65;color:#1d1d1f;background:#ffffff;}` +
    `img{max-width:100%;height:auto;}`;
  return frameDocument(css, cleanedHtml);
}

function frameDocument(css: string, body: string): string {
  return (
    `<!DOCTYPE html><html><head><meta charset="utf-8">` +
    `<meta http-equiv="Content-Security-Policy" content="${FRAME_CSP}">` +
    `<style>${css}</style></head><body>${body}</body></html>`
  );
}

/**
 * The frame's height for its content: the largest of the body's scroll
 * height, its layout height rounded up and `min`, plus 24, at most 24,000.
 */
export function frameHeightFor(scrollHeight: number, layoutHeight: number, min: number): number {
  return Math.min(MAX_FRAME_HEIGHT, Math.max(scrollHeight, Math.ceil(layoutHeight), min) + 24);
}

/** Measures a frame's document, or null when it cannot be reached. */
export function measureFrame(frame: HTMLIFrameElement | null, min: number): number | null {
  try {
    const body = frame?.contentDocument?.body;
    if (!body) return null;
    return frameHeightFor(body.scrollHeight, body.getBoundingClientRect().height, min);
  } catch {
    return null;
  }
}

/** Senders and recipients as the reader writes them: name <address>, or the address. */
export function addressText(a: { name: string; address: string }): string {
  return a.name ? `${a.name} <${a.address}>` : a.address;
}

export function senderLabel(a: { name: string; address: string }): string {
  return a.name || a.address;
}

const MARK_ATTR = "data-corvane-find";

/**
 * Marks every case-insensitive occurrence of the trimmed text in the body of
 * doc (old marks are removed first; an empty text only removes them) and
 * scrolls the first mark into view. Answers the number of marks.
 */
export function markInDocument(doc: Document, text: string): number {
  for (const mark of Array.from(doc.querySelectorAll(`mark[${MARK_ATTR}]`))) {
    const parent = mark.parentNode;
    if (!parent) continue;
    parent.replaceChild(doc.createTextNode(mark.textContent ?? ""), mark);
    parent.normalize();
  }
  const needle = text.trim().toLowerCase();
  if (needle === "" || !doc.body) return 0;
  const walker = doc.createTreeWalker(doc.body, 4 /* NodeFilter.SHOW_TEXT */);
  const nodes: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const parent = n.parentElement?.localName;
    if (parent && ["style", "script", "noscript", "mark"].includes(parent)) continue;
    if ((n.nodeValue ?? "").toLowerCase().includes(needle)) nodes.push(n as Text);
  }
  let first: Element | null = null;
  let count = 0;
  for (const node of nodes) {
    const value = node.nodeValue ?? "";
    const lower = value.toLowerCase();
    const pieces = doc.createDocumentFragment();
    let at = 0;
    for (let hit = lower.indexOf(needle); hit >= 0; hit = lower.indexOf(needle, at)) {
      if (hit > at) pieces.appendChild(doc.createTextNode(value.slice(at, hit)));
      const mark = doc.createElement("mark");
      mark.setAttribute(MARK_ATTR, "1");
      mark.setAttribute("style", "background:#fde047;color:#111;border-radius:3px;padding:0 2px;");
      mark.textContent = value.slice(hit, hit + needle.length);
      pieces.appendChild(mark);
      first ??= mark;
      count++;
      at = hit + needle.length;
    }
    if (at < value.length) pieces.appendChild(doc.createTextNode(value.slice(at)));
    node.parentNode?.replaceChild(pieces, node);
  }
  (first as (Element & { scrollIntoView?: (o: unknown) => void }) | null)?.scrollIntoView?.({ block: "nearest" });
  return count;
}

/** A plain text cut into pieces, each flagged when it matches the trimmed find text (ignoring case). */
export function findPieces(text: string, find: string): { text: string; hit: boolean }[] {
  const needle = find.trim().toLowerCase();
  if (needle === "") return [{ text, hit: false }];
  const lower = text.toLowerCase();
  const out: { text: string; hit: boolean }[] = [];
  let at = 0;
  for (let hit = lower.indexOf(needle); hit >= 0; hit = lower.indexOf(needle, at)) {
    if (hit > at) out.push({ text: text.slice(at, hit), hit: false });
    out.push({ text: text.slice(hit, hit + needle.length), hit: true });
    at = hit + needle.length;
  }
  if (at < text.length) out.push({ text: text.slice(at), hit: false });
  return out;
}

export const ZOOM_MIN = 80;
export const ZOOM_MAX = 160;

/** The reader zoom one step (of 10) in or out, kept within 80 to 160. */
export function zoomStep(zoom: number, step: 1 | -1): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom + step * 10));
}

const PREVIEW_NAME = /\.(?:png|jpe?g|gif|webp|bmp|svg|txt|md|json|csv|log|xml|ya?ml)$/i;

/** Whether the page offers a preview of an attachment (else a click saves it). */
export function isPreviewable(a: Pick<MailAttachment, "mimeType" | "filename">): boolean {
  const type = (a.mimeType || "").toLowerCase();
  return type.startsWith("image/") || type.startsWith("text/") || PREVIEW_NAME.test(a.filename || "");
}

/** An attachment card's size: "%d bytes" below 1,024, else kilobytes with one decimal. */
export function cardSizeText(size: number): string {
  return size < 1024 ? `${size} bytes` : `${(size / 1024).toFixed(1)} KB`;
}

/** The preview dialog's size: "%d B" below 1,024, else kilobytes with one decimal. */
export function previewSizeText(size: number): string {
  return size < 1024 ? `${size} B` : `${(size / 1024).toFixed(1)} KB`;
}

const two = (n: number) => String(n).padStart(2, "0");

/** An RFC 3339 time as a local date-and-time field's value (YYYY-MM-DDTHH:MM), "" when absent or invalid. */
export function localInputValue(rfc3339: string | undefined): string {
  if (!rfc3339) return "";
  const d = new Date(rfc3339);
  if (Number.isNaN(d.getTime())) return "";
  return `${String(d.getFullYear()).padStart(4, "0")}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** A local date-and-time field's value as RFC 3339 in UTC, "" when empty or invalid. */
export function utcFromLocalInput(value: string): string {
  if (value.trim() === "") return "";
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return "";
  return d.toISOString().replace(/\.\d{3}Z$/, "Z");
}

/** The headers dialog's block. */
export function headersBlock(m: MailMessage, unsubscribeUrl?: string): string {
  const lines = [`Subject: ${m.subject}`, `From: ${addressText(m.from)}`];
  lines.push(`To: ${(m.to ?? []).length > 0 ? (m.to ?? []).map(addressText).join(", ") : "-"}`);
  if ((m.cc ?? []).length > 0) lines.push(`Cc: ${(m.cc ?? []).map(addressText).join(", ")}`);
  lines.push(`Date: ${m.date}`, `Message-ID: ${m.messageIdHeader || "-"}`);
  if (m.inReplyTo) lines.push(`In-Reply-To: ${m.inReplyTo}`);
  if (m.references) lines.push(`References: ${m.references}`);
  lines.push(`Folder: ${m.folderRole} (${m.folderId})`, `IMAP UID: ${m.uid}`, `Size: ${m.size} bytes`);
  lines.push(`Body Loaded: ${m.isBodyLoaded ? "Yes" : "Header-Only"}`);
  if (unsubscribeUrl) lines.push(`Unsubscribe-URL: ${unsubscribeUrl}`);
  return lines.join("\n");
}

/** The five lines "复制头信息" copies. */
export function headersCopyText(m: MailMessage): string {
  return [`Subject: ${m.subject}`, `From: ${m.from.address}`, `Date: ${m.date}`, `Message-ID: ${m.messageIdHeader || "-"}`, `IMAP UID: ${m.uid}`].join("\n");
}

/** The print document of a message: title and heading, the meta block, then the body. */
export function printDocument(m: MailMessage, cleanedHtml: string, dateText: string): string {
  const to = (m.to ?? []).map(addressText).join(", ");
  const meta =
    `<div class="meta"><div>From: ${escapeHtml(addressText(m.from))}</div>` +
    (to ? `<div>To: ${escapeHtml(to)}</div>` : "") +
    `<div>Date: ${escapeHtml(dateText)}</div></div>`;
  const body = cleanedHtml || `<pre style="white-space:pre-wrap;word-break:break-word;font-family:inherit">${escapeHtml(m.textBody || m.snippet)}</pre>`;
  const css =
    `body{font-family:${pageFonts.plain};color:#111;margin:28px;font-size:13.5px;line-height:1.65;}` +
    `h1{font-size:20px;}.meta{color:#666;font-size:12px;border-bottom:1px solid #ddd;padding-bottom:8px;margin-bottom:14px;}img{max-width:100%;}`;
  return (
    `<!DOCTYPE html><html><head><meta charset="utf-8">` +
    `<meta http-equiv="Content-Security-Policy" content="${FRAME_CSP}">` +
    `<title>${escapeHtml(m.subject)}</title><style>${css}</style></head>` +
    `<body><h1>${escapeHtml(m.subject)}</h1>${meta}${body}</body></html>`
  );
}
