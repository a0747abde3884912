// The Sidebar: the mailbox views, the accounts with their folders, and the
// tools. A plain stand-in until the Sidebar itself lands here: it renders the
// same properties and calls the same callbacks.

import { folderTitle, MAILBOX_VIEWS, TOOLS } from "../app/navigation";
import type { SidebarProps } from "../app/paneProps";
import { tk, type DictKey } from "../i18n/dictionary";
import { useI18n } from "../i18n/I18nProvider";
import { navKey, type NavTarget } from "../state/shellState";

const ROLE_LABELS: Readonly<Record<string, DictKey>> = {
  inbox: tk("收件箱"),
  sent: tk("已发送"),
  drafts: tk("草稿箱"),
  trash: tk("废纸篓"),
  junk: tk("垃圾邮件"),
  archive: tk("归档"),
  allMail: tk("全部邮件"),
};

export function Sidebar(props: SidebarProps) {
  const { t } = useI18n();
  const active = navKey(props.nav);
  const item = (target: NavTarget, label: string, count?: number) => (
    <button
      key={navKey(target)}
      type="button"
      className={`sidebar-item${navKey(target) === active ? " active" : ""}`}
      onClick={() => props.onSelectNav(target)}
    >
      <span>{label}</span>
      {count !== undefined && count > 0 && <span className="sidebar-count">{count}</span>}
    </button>
  );
  const counts: Partial<Record<string, number>> = {
    unifiedInbox: props.unreadInboxCount,
    starred: props.starredCount,
    todos: props.todoCount,
  };
  return (
    <nav className="sidebar" style={{ width: props.width }}>
      <div className="sidebar-scroll">
        <div className="sidebar-section-label">{t("统一收件")}</div>
        {MAILBOX_VIEWS.map(([view, label]) => item({ kind: "mailbox", view }, t(label), counts[view]))}
        {props.accounts.map((account) => (
          <div key={account.id}>
            <div className="sidebar-section-label">{account.displayName || account.emailAddress}</div>
            {props.folders
              .filter((f) => f.accountId === account.id)
              .map((folder) => {
                const roleLabel = Object.prototype.hasOwnProperty.call(ROLE_LABELS, folder.role) ? ROLE_LABELS[folder.role] : null;
                const label = roleLabel ? t(roleLabel) : folder.displayName;
                const title = folderTitle(account.displayName || account.emailAddress, folder.displayName);
                return item({ kind: "folder", accountId: account.id, folderId: folder.id, title }, label, folder.unreadCount);
              })}
          </div>
        ))}
        <div className="sidebar-section-label">{t("效率工具")}</div>
        {TOOLS.map(([tool, label]) => item({ kind: "tool", tool }, t(label)))}
      </div>
      <div className="sidebar-footer">
        <button type="button" className="btn" disabled={props.syncing} onClick={() => props.onSyncAll()}>
          {props.syncing ? t("正在同步…") : t("手动同步")}
        </button>
      </div>
    </nav>
  );
}
