// Language preference, system-language detection and the lookups behind t()
// and tr(). Pure functions: the React state lives in I18nProvider.

import { dictionary, isDictKey } from "./dictionary";

/** What the user chose; "system" follows the web view's preferred languages. */
export type LanguagePref = "system" | "zh-Hans" | "en" | "ja";
/** The language the page is shown in. */
export type Language = "zh-Hans" | "en" | "ja";

export const LANGUAGE_PREFS: readonly LanguagePref[] = ["system", "zh-Hans", "en", "ja"];

/** Names of the languages in themselves, as menus show them. */
export const NATIVE_LANGUAGE_NAMES: Readonly<Record<Language, string>> = {
  "zh-Hans": "简体中文",
  en: "English",
  ja: "日本語",
};

/** Any value that is not one of the four preferences (also a missing one) reads as "system". */
export function normalizeLanguagePref(value: unknown): LanguagePref {
  return typeof value === "string" && (LANGUAGE_PREFS as readonly string[]).includes(value)
    ? (value as LanguagePref)
    : "system";
}

/** The parts of `navigator` that detection reads. */
export interface LanguageSource {
  readonly languages?: unknown;
  readonly language?: unknown;
}

/**
 * The system language: the first preferred language (then the browser's own
 * language) that is Chinese, Japanese or English, by its primary subtag's
 * prefix; "en" when none is. Chinese of any region or script gives
 * "zh-Hans", the only Chinese the page has.
 */
export function detectSystemLanguage(source: LanguageSource | undefined = globalThis.navigator): Language {
  const candidates: unknown[] = [];
  if (source) {
    if (Array.isArray(source.languages)) candidates.push(...source.languages);
    candidates.push(source.language);
  }
  for (const candidate of candidates) {
    if (typeof candidate !== "string") continue;
    const tag = candidate.toLowerCase();
    if (tag.startsWith("zh")) return "zh-Hans";
    if (tag.startsWith("ja")) return "ja";
    if (tag.startsWith("en")) return "en";
  }
  return "en";
}

export function effectiveLanguage(pref: LanguagePref, detected: Language): Language {
  return pref === "system" ? detected : pref;
}

/** Locale for the web platform's date and number formatters. */
export function localeOf(lang: Language): "zh-CN" | "ja-JP" | "en-US" {
  return lang === "zh-Hans" ? "zh-CN" : lang === "ja" ? "ja-JP" : "en-US";
}

/** Value of the document's lang attribute. */
export function documentLangOf(lang: Language): "zh-CN" | "ja" | "en" {
  return lang === "zh-Hans" ? "zh-CN" : lang === "ja" ? "ja" : "en";
}

/**
 * The text of a key in a language: Chinese shows the key itself; English and
 * Japanese show the entry's text, or the key when there is no entry or its
 * text is empty.
 */
export function translate(lang: Language, key: string): string {
  if (lang === "zh-Hans" || !isDictKey(key)) return key;
  const text: string = dictionary[key][lang];
  return text !== "" ? text : key;
}

/** One of three inline forms, for texts with inserted values. */
export function pick(lang: Language, zh: string, en: string, ja: string): string {
  return lang === "zh-Hans" ? zh : lang === "ja" ? ja : en;
}
