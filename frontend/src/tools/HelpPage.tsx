// The help and update page: the version, the update status with its action
// (restart into a staged update, or download and install), a manual check,
// the keyboard shortcuts and notes on privacy and how the program works. The
// status follows the update events AppShell keeps; a check made here adds the
// page's own text and release.

import { memo, useState } from "react";
import type { WorkspaceToolsProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import { nativeApi } from "../bridge/nativeApi";
import type { UpdateRelease } from "../bridge/records";
import { tk, type DictKey } from "../i18n/dictionary";
import { useI18n } from "../i18n/I18nProvider";
import { helpUpdateView, runUpdateAction, runUpdateCheck, type HelpDeps } from "./helpLogic";
import { singleKeyRows } from "../chrome/singleKeys";
import { ToolHeader } from "./ToolHeader";
import "./mcpAndHelp.css";

type Props = Pick<WorkspaceToolsProps, "appVersion" | "updateResult" | "updateProgress" | "onToast" | "onUpdateNotice">;

type ShortcutRow = readonly [keys: string, meaning: DictKey];

const SINGLE_KEYS: readonly ShortcutRow[] = singleKeyRows("j / k / ↑ / ↓");

const GLOBAL_KEYS: readonly ShortcutRow[] = [
  ["Ctrl + N", tk("撰写新邮件")],
  ["Ctrl + K", tk("呼出全局命令面板")],
  ["Ctrl + F", tk("聚焦搜索框")],
  ["Ctrl + Alt + F", tk("当前邮件正文内查找")],
  ["Ctrl + R", tk("立即同步全部邮箱")],
  ["Ctrl + E", tk("归档当前邮件")],
  ["Ctrl + Z", tk("撤销删除 / 归档")],
  ["Ctrl + Shift + R", tk("回复当前邮件")],
  ["Ctrl + Shift + F", tk("转发当前邮件")],
  ["Ctrl + Shift + O", tk("在独立窗口打开邮件")],
  ["Enter / Del", tk("独立窗口阅读 / 删除邮件")],
];

const NOTES: readonly DictKey[] = [
  tk("关闭窗口默认最小化到系统托盘，保持 IMAP IDLE 实时收信；在托盘图标的菜单中可彻底退出。"),
  tk("零云端中转服务器：直连官方 IMAP / SMTP 与 OAuth 2.0，凭据本机 AES-256-GCM 加密。"),
  tk("深度兼容网易 163/126 RFC 2971 IMAP ID 握手与中文 GB18030 / GBK 解码。"),
  tk("内置零依赖 corvane-mcp，支持所有标准 stdio MCP AI 客户端。"),
];

export const HelpPage = memo(function HelpPage({ appVersion, updateResult, updateProgress, onToast, onUpdateNotice }: Props) {
  countRender("tool");
  const { t, tr } = useI18n();
  const [checking, setChecking] = useState(false);
  const [applying, setApplying] = useState(false);
  const [pageCheckText, setPageCheckText] = useState("");
  const [pageRelease, setPageRelease] = useState<UpdateRelease | null>(null);
  const deps: HelpDeps = { api: nativeApi, t, tr, onToast, onUpdateNotice };
  const view = helpUpdateView({ pageRelease, pageCheckText, applying }, updateResult, updateProgress, t, tr);

  const check = async () => {
    setChecking(true);
    try {
      const outcome = await runUpdateCheck(deps);
      setPageCheckText(outcome.checkText);
      if (outcome.release !== undefined) setPageRelease(outcome.release);
    } finally {
      setChecking(false);
    }
  };
  const act = async () => {
    const { release, button } = view;
    if (release === null || button === null || button.disabled) return;
    setApplying(true);
    try {
      await runUpdateAction(deps, release, button.ready);
    } finally {
      setApplying(false);
    }
  };
  const shortcuts = (title: DictKey, rows: readonly ShortcutRow[]) => (
    <section className="card help-shortcuts">
      <h3>{t(title)}</h3>
      {rows.map(([keys, meaning]) => (
        <div key={keys} className="shortcut-row">
          <span className="kbd-badge">{keys}</span>
          <span>{t(meaning)}</span>
        </div>
      ))}
    </section>
  );

  return (
    <div className="tool-page" data-tool="help">
      <ToolHeader
        title={t("帮助中心、快捷键与软件更新")}
        description={`Corvane for Linux v${appVersion} · ${tr("原生桌面程序，界面由系统 WebKitGTK 网页视图呈现", "a native desktop program shown in the system's WebKitGTK web view", "ネイティブのデスクトッププログラム（画面はシステムの WebKitGTK Web ビューで表示）")}`}
      >
        <button type="button" className="btn btn-primary" data-help="check" disabled={checking} onClick={() => void check()}>
          {checking ? t("检查中…") : t("立即检查更新")}
        </button>
      </ToolHeader>
      <div className="tool-content">
        <section className="card settings-list" data-help="update">
          <h3>{t("自动更新状态")}</h3>
          <div className="help-update-line" data-help="status">
            {view.status}
          </div>
          {view.notes !== "" && <p className="settings-note help-notes">{view.notes}</p>}
          {view.barPercent !== null && (
            <div className="help-progress" data-help="progress">
              <div style={{ width: `${view.barPercent}%` }} />
            </div>
          )}
          {view.button !== null && (
            <div className="settings-actions">
              <button
                type="button"
                data-help="action"
                className={view.button.ready ? "btn btn-primary help-ready" : "btn btn-primary"}
                disabled={view.button.disabled}
                onClick={() => void act()}
              >
                {view.button.label}
              </button>
            </div>
          )}
        </section>
        <div className="tool-grid help-shortcut-grid">
          {shortcuts("单键高效操作", SINGLE_KEYS)}
          {shortcuts("全局快捷键", GLOBAL_KEYS)}
        </div>
        <section className="card">
          <h3>{t("隐私、后台与架构说明")}</h3>
          <ul className="help-points">
            {NOTES.map((note) => (
              <li key={note}>{t(note)}</li>
            ))}
          </ul>
        </section>
      </div>
    </div>
  );
});
