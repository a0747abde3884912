// What the attachment centre decides without drawing: its category chips,
// which catalogue items a chip and a search text let through, and the line
// under each file name.

import type { AttachmentCatalogItem } from "../bridge/records";
import { tk, type DictKey } from "../i18n/dictionary";

/** The chips in their order; each key is the stored category word ("全部" lets every item through). */
export const ATTACHMENT_CATEGORIES: readonly DictKey[] = [tk("全部"), tk("文档"), tk("图片"), tk("压缩包"), tk("其他")];

/**
 * The items a chip and the search text let through, in catalogue order. The
 * text is matched, lower-cased and untrimmed, against the file name, subject
 * and sender name joined by blanks; a text of only blanks filters nothing.
 */
export function filterAttachments(items: readonly AttachmentCatalogItem[], category: string, search: string): AttachmentCatalogItem[] {
  const needle = search.trim() === "" ? "" : search.toLowerCase();
  return items.filter((item) => {
    if (category !== "全部" && item.category !== category) return false;
    if (needle === "") return true;
    return `${item.filename} ${item.messageSubject} ${item.senderName}`.toLowerCase().includes(needle);
  });
}

/** Kilobytes with one decimal. */
export function sizeKB(bytes: number): string {
  return `${((Number.isFinite(bytes) ? bytes : 0) / 1024).toFixed(1)} KB`;
}

/** "sender · 12.3 KB · category": the sender's name or address, and the category's label (as stored when it is not one of the five). */
export function attachmentLine(item: AttachmentCatalogItem, t: (key: DictKey) => string): string {
  const known = (ATTACHMENT_CATEGORIES as readonly string[]).includes(item.category);
  const category = known ? t(item.category as DictKey) : item.category;
  return `${item.senderName || item.senderAddress} · ${sizeKB(item.size)} · ${category}`;
}
