// The themes and privacy page: appearance, language, the eight presets, the
// background, synchronisation and privacy preferences, and the privacy PIN.
// Every control saves only its own key through onUpdatePrefs; a save that
// fails keeps the choice on screen and says why. The PIN takes effect at the
// next start only with "lockOnLaunch" on; clearing it turns that off natively.

import { Check } from "lucide-react";
import { memo, useState } from "react";
import type { AppPreferences } from "../bridge/records";
import { nativeApi } from "../bridge/nativeApi";
import { tk } from "../i18n/dictionary";
import { useI18n } from "../i18n/I18nProvider";
import { detectSystemLanguage, NATIVE_LANGUAGE_NAMES, normalizeLanguagePref, type LanguagePref } from "../i18n/language";
import { findPreset, presetName, presetSubtitle, VIBE_PRESETS } from "../theme/presets";
import type { WorkspaceToolsProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import { AUTO_SYNC_CHOICES, failedText, PREF_TOGGLES, PRIVACY_TOGGLES, runSetPin, UNDO_SEND_CHOICES, undoSendChoice } from "./settingsLogic";

type Props = Pick<WorkspaceToolsProps, "prefs" | "onUpdatePrefs" | "onSwitchLanguage" | "onToast" | "onRefreshMail">;

const APPEARANCES = [
  ["system", tk("跟随系统")],
  ["light", tk("浅色模式")],
  ["dark", tk("深色模式")],
] as const;

export const ThemesPage = memo(function ThemesPage({ prefs, onUpdatePrefs, onSwitchLanguage, onToast, onRefreshMail }: Props) {
  countRender("tool");
  const { t, tr, lang } = useI18n();
  const [pin, setPin] = useState("");
  const save = (changes: Partial<AppPreferences>) => {
    onUpdatePrefs(changes).catch((error) => onToast(failedText(tr, error)));
  };
  const languagePref = normalizeLanguagePref(prefs.language);
  const languages: ReadonlyArray<readonly [LanguagePref, string, string]> = [
    ["system", t("跟随系统"), NATIVE_LANGUAGE_NAMES[detectSystemLanguage()]],
    ["zh-Hans", "简体中文", "Simplified Chinese"],
    ["en", "English", "English (US)"],
    ["ja", "日本語", "Japanese"],
  ];
  const vibe = findPreset(prefs.visualVibe).id;
  const toggle = ([key, label]: readonly [keyof AppPreferences, Parameters<typeof t>[0]]) => (
    <label key={key} className="settings-row">
      <input type="checkbox" data-pref={key} checked={prefs[key] === true} onChange={(e) => save({ [key]: e.target.checked })} />
      <span>{t(label)}</span>
    </label>
  );
  const choice = (key: "undoSendDelay" | "autoSyncInterval", label: Parameters<typeof t>[0], value: number, options: typeof UNDO_SEND_CHOICES) => (
    <label className="settings-row settings-choice">
      <span>{t(label)}</span>
      <select className="input-field" data-pref={key} value={value} onChange={(e) => save({ [key]: Number(e.target.value) })}>
        {options.map(([v, text]) => (
          <option key={v} value={v}>
            {t(text)}
          </option>
        ))}
      </select>
    </label>
  );
  const updatePin = async () => {
    const text = pin;
    if (await runSetPin({ api: nativeApi, t, onToast, onRefreshMail }, text)) setPin("");
  };

  return (
    <div className="tool-page" data-tool="themes">
      <div className="tool-header">
        <div>
          <h2>{t("主题外观与隐私偏好")}</h2>
          <p>{t("8 套全界面氛围主题 × 浅色 / 深色 / 跟随系统实时切换。")}</p>
        </div>
        <div className="settings-actions">
          {APPEARANCES.map(([id, label]) => (
            <button
              key={id}
              type="button"
              data-appearance={id}
              className={prefs.appearance === id ? "btn btn-primary" : "btn"}
              onClick={() => save({ appearance: id })}
            >
              {t(label)}
            </button>
          ))}
        </div>
      </div>
      <div className="tool-content">
        <section className="card">
          <h3>{t("语言与地区")}</h3>
          <p className="settings-note">{t("默认自动跟随系统语言，支持简体中文、English、日本語即时无缝切换（同步更新托盘菜单）。")}</p>
          <div className="tool-grid settings-languages">
            {languages.map(([id, title, subtitle]) => (
              <button
                key={id}
                type="button"
                data-language={id}
                className={id === languagePref ? "settings-tile current" : "settings-tile"}
                onClick={() => onSwitchLanguage(id)}
              >
                <span className="settings-tile-title">{title}</span>
                <span className="settings-tile-subtitle">{subtitle}</span>
                {id === languagePref && <Check size={14} className="settings-tile-check" />}
              </button>
            ))}
          </div>
        </section>
        <div className="tool-grid settings-vibes">
          {VIBE_PRESETS.map((preset) => (
            <button
              key={preset.id}
              type="button"
              data-vibe={preset.id}
              className={preset.id === vibe ? "settings-tile settings-vibe current" : "settings-tile settings-vibe"}
              onClick={() => save({ visualVibe: preset.id })}
            >
              <span className="vibe-swatch">
                <span style={{ width: "28%", background: preset.light.sidebar }} />
                <span style={{ width: "34%", background: preset.light.list }} />
                <span style={{ flex: 1, background: preset.light.paper }}>
                  <i style={{ background: preset.light.accent }} />
                </span>
              </span>
              <span className="settings-tile-title">{presetName(preset, lang)}</span>
              <span className="settings-tile-subtitle">{presetSubtitle(preset, lang)}</span>
              {preset.id === vibe && <Check size={14} className="settings-tile-check" />}
            </button>
          ))}
        </div>
        <section className="card settings-list">
          <h3>{t("后台运行、同步与隐私保护")}</h3>
          {PREF_TOGGLES.map(toggle)}
          {choice("undoSendDelay", "撤销发送倒计时（点击发送后可反悔撤回）", undoSendChoice(prefs), UNDO_SEND_CHOICES)}
          {choice("autoSyncInterval", "自动轮询收信间隔（除实时 IMAP IDLE 外）", Number(prefs.autoSyncInterval) || 0, AUTO_SYNC_CHOICES)}
          {PRIVACY_TOGGLES.map(toggle)}
          <div className="settings-row">
            <input
              type="password"
              className="input-field settings-pin"
              autoComplete="new-password"
              placeholder={t("设置或清除隐私解锁 PIN（留空清除）")}
              value={pin}
              onChange={(e) => setPin(e.target.value)}
            />
            <button type="button" className="btn" onClick={() => void updatePin()}>
              {t("更新 PIN")}
            </button>
          </div>
        </section>
      </div>
    </div>
  );
});
