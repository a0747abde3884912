// What the contact list decides without drawing: which contacts a search
// text lets through, and the count line of each card.

import type { ContactSummary } from "../bridge/records";

type Tr = (zh: string, en: string, ja: string) => string;

/** The contacts whose name and address, joined by a blank and lower-cased, contain the lower-cased text; in the store's order. */
export function filterContacts(contacts: readonly ContactSummary[], search: string): ContactSummary[] {
  const needle = search.toLowerCase();
  return contacts.filter((c) => `${c.name ?? ""} ${c.address}`.toLowerCase().includes(needle));
}

export function contactCountText(count: number, tr: Tr): string {
  return tr(`往来 ${count} 封邮件`, `${count} email${count === 1 ? "" : "s"}`, `${count} 件のやり取り`);
}
