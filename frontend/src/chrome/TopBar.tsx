// The top bar: the window's drag region with the brand, the navigation title,
// the workspace buttons, the language menu and the caption buttons. A plain
// stand-in until the window chrome lands here.

import { Check, Command, Languages, Minus, Moon, PanelLeft, RefreshCw, Square, SquarePen, Sun, UserPlus, X } from "lucide-react";
import type { ReactNode } from "react";
import { nativeApi } from "../bridge/nativeApi";
import { useI18n } from "../i18n/I18nProvider";
import { detectSystemLanguage, NATIVE_LANGUAGE_NAMES, type LanguagePref } from "../i18n/language";

export interface TopBarProps {
  title: string;
  syncing: boolean;
  isDark: boolean;
  sidebarCollapsed: boolean;
  languageMenuOpen: boolean;
  closeToTray: boolean;
  onToggleSidebar(): void;
  onSyncAll(): void;
  onCompose(): void;
  onOpenPalette(): void;
  onAddAccount(): void;
  onToggleAppearance(): void;
  onToggleLanguageMenu(open?: boolean): void;
  onSwitchLanguage(pref: LanguagePref): void;
}

export function TopBar(props: TopBarProps) {
  const { t, tr, pref } = useI18n();
  const button = (title: string, icon: ReactNode, run: () => void, extra: { disabled?: boolean; active?: boolean } = {}) => (
    <button
      type="button"
      className={`btn-icon${extra.active ? " active" : ""}`}
      title={title}
      aria-label={title}
      disabled={extra.disabled}
      onClick={run}
    >
      {icon}
    </button>
  );
  const languages: Array<[LanguagePref, string]> = [
    ["system", `${t("跟随系统")} (${NATIVE_LANGUAGE_NAMES[detectSystemLanguage()]})`],
    ["zh-Hans", NATIVE_LANGUAGE_NAMES["zh-Hans"]],
    ["en", NATIVE_LANGUAGE_NAMES.en],
    ["ja", NATIVE_LANGUAGE_NAMES.ja],
  ];
  return (
    <header className="topbar">
      <div className="topbar-left topbar-nodrag">
        {button(props.sidebarCollapsed ? t("展开侧边栏") : t("收起侧边栏"), <PanelLeft size={15} />, props.onToggleSidebar)}
        <span className="topbar-brand-badge" aria-hidden="true">
          C
        </span>
        <span className="topbar-title">Corvane</span>
        <span className="topbar-subtitle">· {props.title}</span>
      </div>
      <div className="topbar-right topbar-nodrag" style={{ position: "relative" }}>
        {button(t("立即同步全部邮箱 (Ctrl+R)"), <RefreshCw size={15} className={props.syncing ? "spin" : undefined} />, props.onSyncAll, {
          disabled: props.syncing,
        })}
        {button(t("撰写新邮件 (Ctrl+N)"), <SquarePen size={15} />, props.onCompose)}
        {button(t("命令面板 (Ctrl+K)"), <Command size={15} />, props.onOpenPalette)}
        {button(t("添加邮箱账号"), <UserPlus size={15} />, props.onAddAccount)}
        {props.isDark
          ? button(t("切换浅色模式"), <Sun size={15} />, props.onToggleAppearance)
          : button(t("切换深色模式"), <Moon size={15} />, props.onToggleAppearance)}
        {button(t("切换语言"), <Languages size={15} />, () => props.onToggleLanguageMenu(), { active: props.languageMenuOpen })}
        {props.languageMenuOpen && (
          <div className="lang-dropdown-menu" role="menu">
            <div className="lang-menu-header">{t("界面语言")}</div>
            {languages.map(([value, label]) => (
              <button
                key={value}
                type="button"
                role="menuitemradio"
                aria-checked={pref === value}
                className={`lang-menu-item${pref === value ? " active" : ""}`}
                onClick={() => props.onSwitchLanguage(value)}
              >
                <span>{label}</span>
                {pref === value && <Check size={14} />}
              </button>
            ))}
          </div>
        )}
        <div className="win-caption-group">
          <button type="button" className="win-caption-btn" title={tr("最小化", "Minimize", "最小化")} onClick={() => nativeApi.windowMinimise().catch(() => {})}>
            <Minus size={14} />
          </button>
          <button type="button" className="win-caption-btn" title={tr("最大化", "Maximize", "最大化")} onClick={() => nativeApi.windowToggleMaximise().catch(() => {})}>
            <Square size={12} />
          </button>
          <button
            type="button"
            className="win-caption-btn close"
            title={props.closeToTray ? tr("最小化到托盘", "Close to Tray", "トレイに格納") : t("关闭")}
            onClick={() => nativeApi.windowClose().catch(() => {})}
          >
            <X size={14} />
          </button>
        </div>
      </div>
    </header>
  );
}
