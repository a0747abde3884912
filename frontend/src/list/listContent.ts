// What the message list shows, before any drawing: the query result folded
// into conversations, put in the chosen order and split into date groups,
// and the time label of each row. Pure functions of the messages, the list
// preferences and the moment `now` (milliseconds since the epoch).

import { tk, type DictKey } from "../i18n/dictionary";

/** The parts of a message that these rules read. */
export interface ListedMessage {
  readonly id: string;
  readonly subject: string;
  /** RFC 3339 text. */
  readonly date: string;
}

export const DAY_MS = 86_400_000;

// Reply and forward prefixes, repeated: "Re: Fwd: 回复：…". Matched on the
// lower-cased subject; the colon may be the full-width one Chinese clients write.
const LEADING_PREFIXES = /^(?:(?:re|fwd?|回复|转发)\s*[:：]\s*)+/u;

/**
 * The conversation a message belongs to: its subject lower-cased, without
 * leading reply and forward prefixes, trimmed. A message without a subject
 * is its own conversation (its id), so such messages never fold together.
 */
export function foldKey(message: ListedMessage): string {
  const subject = typeof message.subject === "string" ? message.subject : "";
  const key = subject.toLowerCase().trim().replace(LEADING_PREFIXES, "").trim();
  return key === "" ? `\u0000${message.id}` : key;
}

/** Keeps the first message of each conversation, in list order. */
export function foldConversations<M extends ListedMessage>(messages: readonly M[]): M[] {
  const seen = new Set<string>();
  return messages.filter((message) => {
    const key = foldKey(message);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** A message date as milliseconds, or NaN when the text is no date. */
export function dateMs(date: unknown): number {
  return typeof date === "string" && date !== "" ? Date.parse(date) : NaN;
}

function sameLocalDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** Milliseconds from `now` to the next local midnight (23 or 25 hours across a daylight-saving change). */
export function msToNextLocalDay(now: number): number {
  const day = new Date(now);
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1).getTime() - now;
}

export type DayRelation = "today" | "yesterday" | "older";

/**
 * Today and yesterday are calendar days in local time; yesterday is the day
 * of the moment 24 hours before now (on a daylight-saving change that is
 * still the calendar day before).
 */
export function dayRelation(ms: number, now: number): DayRelation {
  if (!Number.isFinite(ms)) return "older";
  const day = new Date(ms);
  if (sameLocalDay(day, new Date(now))) return "today";
  if (sameLocalDay(day, new Date(now - DAY_MS))) return "yesterday";
  return "older";
}

export const DATE_GROUPS = [tk("今天"), tk("昨天"), tk("近 7 天"), tk("更早")] as const;
export type DateGroupKey = (typeof DATE_GROUPS)[number];

/** The date group of a message: today, yesterday, within 7 × 24 hours, or earlier. */
export function dateGroupOf(date: string, now: number): DateGroupKey {
  const ms = dateMs(date);
  const relation = dayRelation(ms, now);
  if (relation === "today") return "今天";
  if (relation === "yesterday") return "昨天";
  return Number.isFinite(ms) && now - ms <= 7 * DAY_MS ? "近 7 天" : "更早";
}

export interface ListGroup<M> {
  /** None when the list is not grouped by date. */
  readonly label: DateGroupKey | null;
  readonly messages: M[];
}

export interface ListOptions {
  readonly fold: boolean;
  readonly oldestFirst: boolean;
  readonly groupByDate: boolean;
  readonly now: number;
}

export interface ListContent<M> {
  readonly groups: ListGroup<M>[];
  /** Every shown message's id in display order, also those beyond the render count. */
  readonly visibleIds: string[];
  /** The shown messages in display order. */
  readonly rows: M[];
}

/**
 * The list as shown: folded (keeping the newest of each conversation, as
 * the query answers newest first), reversed for oldest first, then grouped.
 * Groups follow each other in the order of their first messages.
 */
export function listContent<M extends ListedMessage>(messages: readonly M[], options: ListOptions): ListContent<M> {
  let rows = options.fold ? foldConversations(messages) : [...messages];
  if (options.oldestFirst) rows = rows.reverse();
  let groups: ListGroup<M>[];
  if (!options.groupByDate) {
    groups = [{ label: null, messages: rows }];
  } else {
    const byLabel = new Map<DateGroupKey, M[]>();
    for (const message of rows) {
      const label = dateGroupOf(message.date, options.now);
      const group = byLabel.get(label);
      if (group) group.push(message);
      else byLabel.set(label, [message]);
    }
    groups = [...byLabel].map(([label, members]) => ({ label, messages: members }));
  }
  const ordered = groups.flatMap((group) => group.messages);
  return { groups, visibleIds: ordered.map((message) => message.id), rows: ordered };
}

/**
 * The time of a row on a 24-hour clock: hours and minutes for today,
 * "昨天" and the time for yesterday, month and day for older messages, by
 * the locale's own forms. Empty for a date that cannot be read.
 */
export function timeLabel(date: string, now: number, locale: string, t: (key: DictKey) => string): string {
  const ms = dateMs(date);
  if (!Number.isFinite(ms)) return "";
  const relation = dayRelation(ms, now);
  if (relation === "older") return formatter(locale, "monthDay").format(ms);
  const time = formatter(locale, "time").format(ms);
  return relation === "today" ? time : `${t("昨天")} ${time}`;
}

// Building a formatter is slow next to formatting; a list draws hundreds of rows.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string, kind: "time" | "monthDay"): Intl.DateTimeFormat {
  const key = `${locale}|${kind}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat(
      locale,
      kind === "time" ? { hour: "2-digit", minute: "2-digit", hourCycle: "h23" } : { month: "numeric", day: "numeric" },
    );
    formatters.set(key, found);
  }
  return found;
}
