// The top bar: the region by which the frameless window is moved, with the
// sidebar button, the brand and the navigation title on the left, and the
// workspace buttons, the language menu and the window's caption buttons on
// the right. Both button groups are kept out of the drag region.

import { Command, Copy, Keyboard, Languages, Lock, Minus, Moon, PanelLeft, RefreshCw, Settings2, Square, SquarePen, Sun, UserPlus, X } from "lucide-react";
import { memo, useRef, type MouseEvent, type ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import type { LanguagePref } from "../i18n/language";
import { countRender } from "../app/renderCounts";
import { LanguageMenu } from "./LanguageMenu";

export interface TopBarProps {
  title: string;
  syncing: boolean;
  /** The effective dark mode now. */
  isDark: boolean;
  sidebarCollapsed: boolean;
  languageMenuOpen: boolean;
  closeToTray: boolean;
  maximized: boolean;
  /** The preferences mark a privacy PIN as set. */
  pinSet: boolean;
  onToggleSidebar(): void;
  onSyncAll(): void;
  onCompose(): void;
  onOpenPalette(): void;
  onShowShortcuts(): void;
  onAddAccount(): void;
  onToggleAppearance(): void;
  onToggleLanguageMenu(open?: boolean): void;
  onSwitchLanguage(pref: LanguagePref): void;
  onOpenPreferences(): void;
  onLock(): void;
  onMinimise(): void;
  onToggleMaximise(): void;
  onClose(): void;
}

/** Elements a double click on the bar is meant for, which therefore do not maximise. */
const NOT_THE_BAR = ".topbar-nodrag, button, input, a, select, textarea";

function TopBarImpl(props: TopBarProps) {
  countRender("topBar");
  const { t, tr } = useI18n();
  const languageAnchor = useRef<HTMLDivElement>(null);
  const button = (title: string, icon: ReactNode, run: () => void, extra: { disabled?: boolean; active?: boolean; name?: string } = {}) => (
    <button
      type="button"
      className={`btn-icon${extra.active ? " active" : ""}`}
      title={title}
      aria-label={title}
      data-action={extra.name}
      disabled={extra.disabled}
      onClick={run}
    >
      {icon}
    </button>
  );
  const onDoubleClick = (event: MouseEvent) => {
    if (event.target instanceof Element && event.target.closest(NOT_THE_BAR)) return;
    props.onToggleMaximise();
  };

  return (
    <header className="topbar" onDoubleClick={onDoubleClick}>
      <div className="topbar-left topbar-nodrag">
        {button(props.sidebarCollapsed ? t("展开侧边栏") : t("收起侧边栏"), <PanelLeft size={15} />, props.onToggleSidebar, { name: "sidebar" })}
        <span className="topbar-brand-badge" aria-hidden="true">
          C
        </span>
        <span className="topbar-title">Corvane</span>
        <span className="topbar-subtitle">· {props.title}</span>
      </div>
      <div className="topbar-right topbar-nodrag">
        {button(t("立即同步全部邮箱 (Ctrl+R)"), <RefreshCw size={15} className={props.syncing ? "spin" : undefined} />, props.onSyncAll, {
          disabled: props.syncing,
          name: "sync",
        })}
        {button(t("撰写新邮件 (Ctrl+N)"), <SquarePen size={15} />, props.onCompose, { name: "compose" })}
        {button(t("命令面板 (Ctrl+K)"), <Command size={15} />, props.onOpenPalette, { name: "palette" })}
        {button(t("键盘快捷键 (?)"), <Keyboard size={15} />, props.onShowShortcuts, { name: "shortcuts" })}
        {button(t("添加邮箱账号"), <UserPlus size={15} />, props.onAddAccount, { name: "add-account" })}
        {props.isDark
          ? button(t("切换浅色模式"), <Sun size={15} />, props.onToggleAppearance, { name: "appearance" })
          : button(t("切换深色模式"), <Moon size={15} />, props.onToggleAppearance, { name: "appearance" })}
        <div ref={languageAnchor} style={{ position: "relative", display: "flex" }}>
          {button(t("切换语言"), <Languages size={15} />, () => props.onToggleLanguageMenu(), { active: props.languageMenuOpen, name: "language" })}
          {props.languageMenuOpen && (
            <LanguageMenu anchor={languageAnchor} onSwitchLanguage={props.onSwitchLanguage} onClose={() => props.onToggleLanguageMenu(false)} />
          )}
        </div>
        {button(t("外观与系统偏好设置"), <Settings2 size={15} />, props.onOpenPreferences, { name: "preferences" })}
        {props.pinSet && button(t("立即锁定"), <Lock size={15} />, props.onLock, { name: "lock" })}
        <div className="win-caption-group">
          <button type="button" className="win-caption-btn" title={tr("最小化", "Minimize", "最小化")} data-action="minimise" onClick={props.onMinimise}>
            <Minus size={14} />
          </button>
          <button
            type="button"
            className="win-caption-btn"
            title={props.maximized ? tr("向下还原", "Restore", "元に戻す") : tr("最大化", "Maximize", "最大化")}
            data-action="maximise"
            onClick={props.onToggleMaximise}
          >
            {props.maximized ? <Copy size={12} /> : <Square size={12} />}
          </button>
          <button
            type="button"
            className="win-caption-btn close"
            title={props.closeToTray ? tr("最小化到托盘", "Close to Tray", "トレイに格納") : t("关闭")}
            data-action="close"
            onClick={props.onClose}
          >
            <X size={14} />
          </button>
        </div>
      </div>
    </header>
  );
}

/** Drawn again only when a property changes (AppShell keeps them by identity). */
export const TopBar = memo(TopBarImpl);
