import { effectiveLanguage, normalizeLanguagePref, pick, type Language, type LanguagePref } from "../i18n/language";
import type { ActionContext } from "./context";
import { updatePrefs } from "./updatePrefs";

/** The toast of a language switch, in the language switched to. */
export function languageSwitchText(choice: LanguagePref, detected: Language): string {
  if (choice === "system") {
    return pick(detected, "语言已设为跟随系统（简体中文）", "Language set to Follow System (English)", "言語をシステム連動（日本語）に設定しました");
  }
  return pick(choice, "已切换界面语言为简体中文", "Switched language to English", "表示言語を日本語に切り替えました");
}

/** The language menu, the palette and the themes page: page, tray and saved preference follow. */
export async function switchLanguage(ctx: ActionContext, value: string): Promise<void> {
  const choice = normalizeLanguagePref(value);
  ctx.setLanguagePref(choice);
  ctx.update((s) => ({ ...s, languageMenuOpen: false }));
  const detected = ctx.detectLanguage();
  ctx.api.setTrayLanguage(effectiveLanguage(choice, detected)).catch(() => {});
  await updatePrefs(ctx, { language: choice });
  ctx.toast(languageSwitchText(choice, detected));
}
