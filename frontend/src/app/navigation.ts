// The labels of the navigation targets, as the Sidebar lists them and the top
// bar and message list title them.

import { tk, type DictKey } from "../i18n/dictionary";
import type { MailboxView, NavTarget, ToolId } from "../state/shellState";

export const MAILBOX_VIEWS: ReadonlyArray<readonly [MailboxView, DictKey]> = [
  ["unifiedInbox", tk("统一收件箱")],
  ["unread", tk("未读邮件")],
  ["starred", tk("星标邮件")],
  ["todos", tk("待办提醒")],
  ["sent", tk("已发送")],
  ["drafts", tk("草稿箱")],
  ["archive", tk("归档")],
  ["trash", tk("废纸篓")],
];

export const TOOLS: ReadonlyArray<readonly [ToolId, DictKey]> = [
  ["attachments", tk("附件中心")],
  ["rules", tk("自动规则")],
  ["contacts", tk("通讯录")],
  ["templates", tk("发送模板")],
  ["themes", tk("主题外观")],
  ["storage", tk("存储与备份")],
  ["mcp", tk("MCP · AI Agent")],
  ["help", tk("帮助与快捷键")],
];

/** A folder's title: the account's display name, " · " and the folder's path. */
export function folderTitle(accountName: string, folderPath: string): string {
  return `${accountName} · ${folderPath}`;
}

/** The navigation title: a folder's own title, a view's label, or "效率工具" for a tool. */
export function navTitle(nav: NavTarget, t: (key: DictKey) => string): string {
  if (nav.kind === "folder") return nav.title;
  if (nav.kind === "tool") return t("效率工具");
  return t(MAILBOX_VIEWS.find(([view]) => view === nav.view)?.[1] ?? "统一收件箱");
}
