import { describe, expect, it } from "vitest";
import type { DictKey } from "../i18n/dictionary";
import { translate } from "../i18n/language";
import { dateGroupOf, foldKey, listContent, msToNextLocalDay, timeLabel } from "./listContent";

// Local times, as the list compares calendar days in the computer's zone.
const at = (day: number, hour = 9, minute = 5) => new Date(2026, 11, day, hour, minute).getTime();
const iso = (ms: number) => new Date(ms).toISOString();
const NOW = at(19, 14, 30);

function msg(id: string, subject: string, ms = NOW) {
  return { id, subject, date: iso(ms) };
}

describe("conversation folding", () => {
  it.each<[string, string, string]>([
    ["plain", "Quarterly report", "quarterly report"],
    ["Re and colon", "Re: Quarterly report", "quarterly report"],
    ["capital RE with a full-width colon", "RE：Quarterly report", "quarterly report"],
    ["repeated prefixes with blanks", "Fwd : re:FW: Quarterly report ", "quarterly report"],
    ["Chinese prefixes", "回复：转发: 周报", "周报"],
    ["a word that only begins like a prefix", "Reminder: dentist", "reminder: dentist"],
    ["a prefix in the middle stays", "Minutes re: budget", "minutes re: budget"],
  ])("%s", (_name, subject, key) => {
    expect(foldKey({ id: "m", subject, date: "" })).toBe(key);
  });

  it("keeps the first of a conversation and every message without a subject", () => {
    const messages = [msg("1", "Quarterly report"), msg("2", "Re: Quarterly report"), msg("3", "RE：Quarterly report"), msg("4", ""), msg("5", "  ")];
    const content = listContent(messages, { fold: true, oldestFirst: false, groupByDate: false, now: NOW });
    expect(content.visibleIds).toEqual(["1", "4", "5"]);
  });

  it("a subject that is someone's id does not fold with a message without a subject", () => {
    const content = listContent([msg("x", ""), msg("y", "x")], { fold: true, oldestFirst: false, groupByDate: false, now: NOW });
    expect(content.visibleIds).toEqual(["x", "y"]);
  });
});

describe("date groups", () => {
  it.each<[string, number | string, DictKey]>([
    ["this morning", at(19, 0, 1), "今天"],
    ["late yesterday", at(18, 23, 59), "昨天"],
    ["two days ago", at(17), "近 7 天"],
    ["exactly seven days ago", NOW - 7 * 86_400_000, "近 7 天"],
    ["a minute more", NOW - 7 * 86_400_000 - 60_000, "更早"],
    ["not a date", "soon", "更早"],
  ])("%s", (_name, when, group) => {
    expect(dateGroupOf(typeof when === "number" ? iso(when) : when, NOW)).toBe(group);
  });

  it("groups follow their first messages; oldest first starts with the oldest group", () => {
    const messages = [msg("a", "a", at(19)), msg("b", "b", at(18)), msg("c", "c", at(10)), msg("d", "d", at(19, 8))];
    const newest = listContent(messages, { fold: false, oldestFirst: false, groupByDate: true, now: NOW });
    expect(newest.groups.map((g) => [g.label, g.messages.map((m) => m.id)])).toEqual([
      ["今天", ["a", "d"]],
      ["昨天", ["b"]],
      ["更早", ["c"]],
    ]);
    expect(newest.visibleIds).toEqual(["a", "d", "b", "c"]);
    const oldest = listContent(messages, { fold: false, oldestFirst: true, groupByDate: true, now: NOW });
    expect(oldest.groups.map((g) => g.label)).toEqual(["今天", "更早", "昨天"]);
    expect(oldest.visibleIds).toEqual(["d", "a", "c", "b"]);
  });

  it("without grouping there is one group without a label", () => {
    const content = listContent([msg("a", "a")], { fold: false, oldestFirst: false, groupByDate: false, now: NOW });
    expect(content.groups).toEqual([{ label: null, messages: [msg("a", "a")] }]);
  });
});

describe("time labels", () => {
  it.each<[string, "zh-Hans" | "en" | "ja", number | string, string]>([
    ["today, two-digit hours", "zh-Hans", at(19, 7, 4), "07:04"],
    ["today after midnight, 24-hour clock", "en", at(19, 0, 3), "00:03"],
    ["yesterday", "zh-Hans", at(18, 21, 40), "昨天 21:40"],
    ["yesterday in English", "en", at(18, 21, 40), "Yesterday 21:40"],
    ["two days ago: month and day", "ja", at(17, 21, 40), new Intl.DateTimeFormat("ja-JP", { month: "numeric", day: "numeric" }).format(at(17))],
    ["not a date", "en", "", ""],
  ])("%s", (_name, lang, when, label) => {
    const locale = lang === "zh-Hans" ? "zh-CN" : lang === "ja" ? "ja-JP" : "en-US";
    const date = typeof when === "number" ? iso(when) : when;
    expect(timeLabel(date, NOW, locale, (key) => translate(lang, key))).toBe(label);
  });
});

describe("the next local day", () => {
  it.each<[string, number, number]>([
    ["from the afternoon", at(19, 14, 30), at(20, 0, 0)],
    ["from the last minute of the day", at(19, 23, 59), at(20, 0, 0)],
    ["from midnight itself: the whole day", at(19, 0, 0), at(20, 0, 0)],
    ["across the end of the year", new Date(2026, 11, 31, 18).getTime(), new Date(2027, 0, 1).getTime()],
  ])("%s", (_name, now, midnight) => {
    expect(now + msToNextLocalDay(now)).toBe(midnight);
  });
});
