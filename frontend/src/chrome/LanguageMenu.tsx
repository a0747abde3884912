// The top bar's language menu: "follow the system" (naming the language it
// resolves to now) and the three languages in their own names. It closes on
// a choice, on Escape (the keyboard map's) and on a press outside the menu
// and its button.

import { Check } from "lucide-react";
import { useEffect, useRef, type RefObject } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { detectSystemLanguage, NATIVE_LANGUAGE_NAMES, type LanguagePref } from "../i18n/language";

export interface LanguageMenuProps {
  /** The element holding the menu and its button; a press inside it does not close the menu. */
  anchor: RefObject<HTMLElement | null>;
  onSwitchLanguage(pref: LanguagePref): void;
  onClose(): void;
}

export function LanguageMenu({ anchor, onSwitchLanguage, onClose }: LanguageMenuProps) {
  const { t, pref } = useI18n();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (anchor.current && event.target instanceof Node && anchor.current.contains(event.target)) return;
      closeRef.current();
    };
    window.addEventListener("mousedown", onPress, true);
    return () => window.removeEventListener("mousedown", onPress, true);
  }, [anchor]);

  const entries: Array<[LanguagePref, string]> = [
    ["system", `${t("跟随系统")} (${NATIVE_LANGUAGE_NAMES[detectSystemLanguage()]})`],
    ["zh-Hans", NATIVE_LANGUAGE_NAMES["zh-Hans"]],
    ["en", NATIVE_LANGUAGE_NAMES.en],
    ["ja", NATIVE_LANGUAGE_NAMES.ja],
  ];
  return (
    <div className="lang-dropdown-menu" role="menu">
      <div className="lang-menu-header">{t("界面语言")}</div>
      {entries.map(([value, label]) => (
        <button
          key={value}
          type="button"
          role="menuitemradio"
          aria-checked={pref === value}
          data-lang={value}
          className={`lang-menu-item${pref === value ? " active" : ""}`}
          onClick={() => onSwitchLanguage(value)}
        >
          <span>{label}</span>
          {pref === value && <Check size={14} />}
        </button>
      ))}
    </div>
  );
}
