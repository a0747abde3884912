// Language state of the page. I18nProvider wraps AppShell at the root; every
// component reads the language through useI18n().

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import type { DictKey } from "./dictionary";
import {
  detectSystemLanguage,
  documentLangOf,
  effectiveLanguage,
  localeOf,
  normalizeLanguagePref,
  pick,
  translate,
  type Language,
  type LanguagePref,
} from "./language";
import { readLanguagePref, writeLanguagePref } from "../state/localSettings";

export interface I18n {
  /** The language preference ("system" or a language). */
  readonly pref: LanguagePref;
  /** The language the page is shown in. */
  readonly lang: Language;
  /** Locale for dates and numbers. */
  readonly locale: string;
  /** Sets the preference; any unknown value becomes "system". */
  readonly setPref: (value: string) => void;
  /** Text of a dictionary key in the shown language. */
  readonly t: (key: DictKey) => string;
  /** The Chinese, English or Japanese argument, by the shown language. */
  readonly tr: (zh: string, en: string, ja: string) => string;
}

const I18nContext = createContext<I18n | null>(null);

export function I18nProvider({ children }: { children: ReactNode }) {
  const [pref, setPrefState] = useState<LanguagePref>(readLanguagePref);
  const [detected, setDetected] = useState<Language>(() => detectSystemLanguage());

  // The web view fires "languagechange" when the system's preferred languages change.
  useEffect(() => {
    const onChange = () => setDetected(detectSystemLanguage());
    window.addEventListener("languagechange", onChange);
    return () => window.removeEventListener("languagechange", onChange);
  }, []);

  const lang = effectiveLanguage(pref, detected);

  useEffect(() => {
    document.documentElement.lang = documentLangOf(lang);
    writeLanguagePref(pref);
  }, [pref, lang]);

  const setPref = useCallback((value: string) => setPrefState(normalizeLanguagePref(value)), []);

  const value = useMemo<I18n>(
    () => ({
      pref,
      lang,
      locale: localeOf(lang),
      setPref,
      t: (key) => translate(lang, key),
      tr: (zh, en, ja) => pick(lang, zh, en, ja),
    }),
    [pref, lang, setPref],
  );

  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18n {
  const value = useContext(I18nContext);
  if (value === null) throw new Error("useI18n must be used within I18nProvider");
  return value;
}
