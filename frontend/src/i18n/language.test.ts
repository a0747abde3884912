import { describe, expect, it } from "vitest";
import { detectSystemLanguage, normalizeLanguagePref, pick, translate, type Language } from "./language";

describe("detectSystemLanguage", () => {
  it.each([
    ["French then Japanese", { languages: ["fr-FR", "ja-JP"], language: "fr-FR" }, "ja"],
    ["French alone", { languages: ["fr-FR"], language: "fr-FR" }, "en"],
    ["Chinese (Taiwan)", { languages: ["zh-TW"], language: "zh-TW" }, "zh-Hans"],
    ["upper-case tag", { languages: ["JA"], language: "" }, "ja"],
    ["English before Chinese", { languages: ["en-GB", "zh-CN"] }, "en"],
    ["list empty, browser language Japanese", { languages: [], language: "ja" }, "ja"],
    ["languages not a list", { languages: "zh-CN", language: "ja-JP" }, "ja"],
    ["entries that are not text are skipped", { languages: [null, 7, "zh"], language: undefined }, "zh-Hans"],
    ["nothing known", { languages: ["de-DE", "ko"], language: "de" }, "en"],
    ["no navigator", undefined, "en"],
  ])("%s", (_name, source, expected) => {
    expect(detectSystemLanguage(source)).toBe(expected);
  });
});

describe("normalizeLanguagePref", () => {
  it.each([
    ["system", "system"],
    ["zh-Hans", "zh-Hans"],
    ["en", "en"],
    ["ja", "ja"],
    ["de", "system"],
    ["zh-CN", "system"],
    ["", "system"],
    [null, "system"],
    [undefined, "system"],
    [3, "system"],
  ])("%j reads as %s", (value, expected) => {
    expect(normalizeLanguagePref(value)).toBe(expected);
  });
});

describe("translate and pick", () => {
  const langs: Language[] = ["zh-Hans", "en", "ja"];

  it.each([
    ["统一收件箱", { "zh-Hans": "统一收件箱", en: "Unified Inbox", ja: "統合受信トレイ" }],
    ["撰写新邮件 (Ctrl+N)", { "zh-Hans": "撰写新邮件 (Ctrl+N)", en: "Compose New Email (Ctrl+N / c)", ja: "新規メール作成 (Ctrl+N / c)" }],
    // A text without an entry shows in Chinese whatever the language.
    ["没有词条的文本", { "zh-Hans": "没有词条的文本", en: "没有词条的文本", ja: "没有词条的文本" }],
    // Keys are exact: a near miss is no match.
    ["统一收件箱 ", { "zh-Hans": "统一收件箱 ", en: "统一收件箱 ", ja: "统一收件箱 " }],
    // Inherited object properties are not entries.
    ["constructor", { "zh-Hans": "constructor", en: "constructor", ja: "constructor" }],
  ])("t(%j)", (key, expected) => {
    for (const lang of langs) expect(translate(lang, key)).toBe(expected[lang]);
  });

  it("pick gives the form of the language, English for anything else", () => {
    expect(pick("zh-Hans", "中", "en", "日")).toBe("中");
    expect(pick("ja", "中", "en", "日")).toBe("日");
    expect(pick("en", "中", "en", "日")).toBe("en");
    expect(pick("xx" as Language, "中", "en", "日")).toBe("en");
  });
});
