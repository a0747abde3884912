// The MCP page: the client configuration that starts corvane-mcp (copied with
// one click), where the program lies, and the fourteen tools it offers. The
// page only reads the bootstrap's MCPInfo; it never starts the program.

import { Check, Copy } from "lucide-react";
import { memo, useEffect, useState } from "react";
import type { WorkspaceToolsProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import { tk, type DictKey } from "../i18n/dictionary";
import { useI18n } from "../i18n/I18nProvider";
import { failedText } from "./settingsLogic";
import { ToolHeader } from "./ToolHeader";
import "./mcpAndHelp.css";

type Props = Pick<WorkspaceToolsProps, "mcpInfo" | "onToast">;

/** The tools of corvane-mcp, in the order the page shows them. */
const MCP_TOOLS: ReadonlyArray<readonly [string, DictKey]> = [
  ["list_accounts", tk("列出所有邮箱账号与未读统计")],
  ["list_messages", tk("按文件夹/未读/星标列出邮件")],
  ["search_messages", tk("跨邮箱全文搜索主题/正文/验证码")],
  ["read_message", tk("读取正文并自动提取验证码与金额")],
  ["sync_accounts", tk("实时触发 IMAP 同步")],
  ["send_email", tk("直接通过原生 SMTP 发送邮件")],
  ["mark_messages", tk("批量标已读/星标/归档/删除")],
  ["list_templates", tk("读取全部内置与自定义发信模板")],
  ["save_template", tk("创建或更新发信模板")],
  ["delete_template", tk("删除指定发信模板")],
  ["set_email_label", tk("为邮件设置或清除自定义标签")],
  ["set_email_snooze", tk("设置邮件待办提醒时间")],
  ["set_email_note", tk("添加或编辑邮件私人备注")],
  ["list_todo_emails", tk("汇总列出所有待办/提醒/备注邮件")],
];

/** How long the copy button shows that it copied. */
const COPIED_MS = 1800;

export const McpPage = memo(function McpPage({ mcpInfo, onToast }: Props) {
  countRender("tool");
  const { t, tr } = useI18n();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    try {
      if (!navigator.clipboard) throw new Error("no clipboard");
      await navigator.clipboard.writeText(mcpInfo.configJson);
    } catch (error) {
      onToast(failedText(tr, error));
      return;
    }
    onToast(t("已复制 MCP JSON 配置"));
    setCopied(true);
  };
  const count = mcpInfo.toolCount;

  return (
    <div className="tool-page" data-tool="mcp">
      <ToolHeader title={t("原生 MCP · AI Agent 接入")} description={t("程序包原生内置零依赖 corvane-mcp，在本地通过标准 stdio 协议向 AI 客户端安全开放 14 个邮件工具。")}>
        <button type="button" className="btn btn-primary" data-mcp="copy" onClick={() => void copy()}>
          {copied ? <Check size={14} /> : <Copy size={14} />}
          {copied ? t("已复制 JSON") : t("一键复制配置")}
        </button>
      </ToolHeader>
      <div className="tool-content">
        <section className="card settings-list">
          <div className="settings-card-head">
            <h3>{t("Claude Desktop / Cursor / Antigravity / Codex 配置")}</h3>
            <span className="mcp-count">{tr(`已内置 ${count} 个原生工具`, `${count} native tools built in`, `${count} 個のネイティブツールを内蔵`)}</span>
          </div>
          <pre className="mcp-config" data-mcp="config">
            {mcpInfo.configJson}
          </pre>
          <div className="settings-note mcp-path" data-mcp="path">
            {t("可执行路径：")}
            <span className="settings-mono">{mcpInfo.binaryPath}</span>
          </div>
          {!mcpInfo.binaryExists && (
            <p className="mcp-missing" data-mcp="missing">
              {t("此路径下暂未找到 corvane-mcp，请先安装后再让 AI 客户端启动它。")}
            </p>
          )}
        </section>
        <div className="tool-grid mcp-tools">
          {MCP_TOOLS.map(([name, description]) => (
            <div key={name} className="card mcp-tool" data-mcp-tool={name}>
              <div className="mcp-tool-name">{name}</div>
              <div className="mcp-tool-description">{t(description)}</div>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
});
