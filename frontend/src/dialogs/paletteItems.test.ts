// @vitest-environment node
import { describe, expect, it } from "vitest";
import { message } from "../actions/testing";
import type { Language } from "../i18n/language";
import { filterPalette, paletteItems, stepActive } from "./paletteItems";

const HUNDRED = Array.from({ length: 100 }, (_, i) =>
  message(`m${i}`, { subject: `Quarterly report ${i}`, from: { name: i === 1 ? " " : `Sender ${i}`, address: `s${i}@example.com` } }),
);
const THEMES = ["swiss", "aurora", "warmPaper", "cyberMono", "inkBamboo", "sakuraCream", "amberSunset", "oceanMidnight"].map((id) => `theme-${id}`);
const FIXED = ["compose", "syncAll", "shortcuts", "view-unifiedInbox", "view-starred", "tool-attachments", "tool-mcp"];
const LANGUAGES = ["language-system", "language-zh-Hans", "language-en", "language-ja"];

const shownIds = (lang: Language, query: string) => filterPalette(paletteItems(HUNDRED, lang), query).map((item) => item.id);

describe("command palette filter", () => {
  it.each<[string, Language, string, string[]]>([
    ["no query: actions, navigation, tools, languages and the first three themes", "zh-Hans", "", [...FIXED, ...LANGUAGES, ...THEMES.slice(0, 3)]],
    ["blanks only count as no query", "en", "   ", [...FIXED, ...LANGUAGES, ...THEMES.slice(0, 3)]],
    ["a theme name in English finds that theme only", "en", "ocean", ["theme-oceanMidnight"]],
    ["the query is trimmed and lower-cased", "en", "  OCEAN ", ["theme-oceanMidnight"]],
    ["an English theme name finds nothing in Chinese", "zh-Hans", "ocean", []],
    ["a group name finds all of its items", "zh-Hans", "主题外观", THEMES],
    ["a group matches in the shown language", "en", "navigation", ["view-unifiedInbox", "view-starred"]],
    ["at most 14 items even when more match", "en", "emails", HUNDRED.slice(0, 14).map((m) => `message-${m.id}`)],
    ["the 30th message can be found", "en", "report 29", ["message-m29"]],
    ["the 31st message cannot", "en", "report 30", []],
    ["a sender's name is searched", "zh-Hans", "sender 7", ["message-m7"]],
    ["a blank sender name gives way to the address", "zh-Hans", "s1@example", ["message-m1"]],
    ["no match shows nothing", "ja", "zzz", []],
  ])("%s", (_name, lang, query, expected) => {
    expect(shownIds(lang, query)).toEqual(expected);
  });
});

describe("command palette items", () => {
  it("labels every kind in the shown language", () => {
    const label = (lang: Language, id: string) => paletteItems(HUNDRED, lang).find((item) => item.id === id);
    expect(label("zh-Hans", "theme-oceanMidnight")).toMatchObject({ label: "切换主题：深海午夜（冰川雾蓝 · 静谧专注）", group: "主题外观" });
    expect(label("en", "theme-oceanMidnight")).toMatchObject({ label: "Theme: Ocean Midnight (Glacial blue · Deep focus)" });
    expect(label("ja", "theme-swiss")?.label).toBe("テーマ：ミニマルスイス（端正で明快 · ネイティブ効率）");
    expect(label("zh-Hans", "language-en")).toMatchObject({ label: "语言：English", group: "界面语言" });
    expect(label("en", "language-zh-Hans")?.label).toBe("Language: 简体中文 (Chinese)");
    expect(label("ja", "language-en")?.label).toBe("言語：English（英語）");
    expect(label("en", "view-starred")).toMatchObject({ label: "Go to: Starred", group: "Navigation" });
    expect(label("zh-Hans", "message-m1")).toMatchObject({ label: "Quarterly report 1 — s1@example.com", group: "匹配邮件" });
    expect(label("en", "message-m2")?.command).toEqual({ kind: "message", id: "m2" });
  });

  it("the arrow keys step round the shown rows", () => {
    expect([stepActive(0, 3, 1), stepActive(2, 3, 1), stepActive(0, 3, -1), stepActive(0, 0, 1)]).toEqual([1, 0, 2, 0]);
  });
});
