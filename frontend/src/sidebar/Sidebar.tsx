// The left pane: the mailbox views with their counts, each account with its
// synchronisation state and folders, the tools, and the footer with the
// synchronisation button. A view over AppShell's state: every change goes
// back through the `on…` callbacks. Rows of the starred, archive and trash
// views and every folder row take messages dragged from the list.

import {
  Archive,
  Bell,
  CheckCheck,
  ChevronDown,
  ChevronRight,
  CircleAlert,
  CircleHelp,
  Cpu,
  FileCode2,
  FileText,
  Folder,
  FolderPlus,
  Funnel,
  HardDrive,
  Inbox,
  Layers,
  Mail,
  Palette,
  Paperclip,
  Pencil,
  Plus,
  RefreshCw,
  Send,
  Settings,
  ShieldAlert,
  Star,
  Trash2,
  Users,
  type LucideIcon,
} from "lucide-react";
import { memo, useEffect, useRef, useState, type DragEvent, type MouseEvent, type ReactNode } from "react";
import type { DropTarget } from "../actions/dropMessage";
import { folderTitle, MAILBOX_VIEWS, TOOLS } from "../app/navigation";
import type { SidebarProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import type { MailAccount, MailFolder } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import { navKey, type MailboxView, type NavTarget, type ToolId } from "../state/shellState";
import { accountColorHex } from "../theme/accountColors";
import { ContextMenu, type ContextMenuItem, type OpenMenu } from "../ui/ContextMenu";
import { carriesMessage, MESSAGE_DRAG_TYPE } from "../ui/dragData";
import { sidebarTag } from "../ui/providerBadges";
import { folderIndent, folderPath, sortFolders } from "./folderTree";
import { FolderNameDialog, type FolderDialogMode } from "./FolderNameDialog";

const VIEW_ICONS: Record<MailboxView, { icon: LucideIcon; color?: string }> = {
  unifiedInbox: { icon: Inbox, color: "#0071e3" },
  unread: { icon: Mail, color: "#3b82f6" },
  starred: { icon: Star, color: "#f59e0b" },
  todos: { icon: Bell, color: "#f97316" },
  sent: { icon: Send },
  drafts: { icon: FileText },
  archive: { icon: Archive },
  trash: { icon: Trash2 },
};

const VIEW_DROPS: Partial<Record<MailboxView, DropTarget>> = {
  starred: { kind: "star" },
  archive: { kind: "archive" },
  trash: { kind: "trash" },
};

const TOOL_ICONS: Record<ToolId, { icon: LucideIcon; color?: string }> = {
  attachments: { icon: Paperclip, color: "#14b8a6" },
  rules: { icon: Funnel, color: "#6366f1" },
  contacts: { icon: Users, color: "#22c55e" },
  templates: { icon: FileCode2, color: "#f59e0b" },
  themes: { icon: Palette, color: "#ec4899" },
  storage: { icon: HardDrive, color: "#0ea5e9" },
  mcp: { icon: Cpu, color: "#a855f7" },
  help: { icon: CircleHelp },
};

const FOLDER_ICONS: Record<string, { icon: LucideIcon; color: string }> = {
  inbox: { icon: Inbox, color: "#0071e3" },
  sent: { icon: Send, color: "var(--ink-2)" },
  drafts: { icon: FileText, color: "#f59e0b" },
  archive: { icon: Archive, color: "#10b981" },
  trash: { icon: Trash2, color: "#e5484d" },
  junk: { icon: ShieldAlert, color: "#f97316" },
  allMail: { icon: Layers, color: "#8b5cf6" },
};
const CUSTOM_FOLDER_ICON = { icon: Folder, color: "var(--ink-3)" };

function folderIcon(role: string) {
  return Object.prototype.hasOwnProperty.call(FOLDER_ICONS, role) ? FOLDER_ICONS[role] : CUSTOM_FOLDER_ICON;
}

function count(n: unknown): number {
  return typeof n === "number" && Number.isFinite(n) ? n : 0;
}

function SidebarImpl(props: SidebarProps) {
  countRender("sidebar");
  const { t, tr, locale } = useI18n();
  const [expanded, setExpanded] = useState<Record<string, boolean>>({});
  const autoExpanded = useRef(false);
  const [dropKey, setDropKey] = useState<string | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [folderDialog, setFolderDialog] = useState<FolderDialogMode | null>(null);
  const active = navKey(props.nav);
  const accounts = props.accounts;

  // The first account opens once, when accounts first arrive; a later reload
  // leaves the user's choice alone.
  useEffect(() => {
    if (autoExpanded.current || accounts.length === 0) return;
    autoExpanded.current = true;
    setExpanded((map) => ({ ...map, [accounts[0].id]: true }));
  }, [accounts]);

  // Opening a folder (from the palette, a jump, a deletion) shows its account's folders.
  const navAccount = props.nav.kind === "folder" ? props.nav.accountId : null;
  useEffect(() => {
    if (navAccount !== null) setExpanded((map) => (map[navAccount] ? map : { ...map, [navAccount]: true }));
  }, [navAccount, active]);

  const openMenu = (event: MouseEvent, items: ContextMenuItem[]) => {
    event.preventDefault();
    event.stopPropagation();
    if (items.length > 0) setMenu({ x: event.clientX, y: event.clientY, items });
  };

  const dropProps = (key: string, target: DropTarget) => ({
    onDragOver: (event: DragEvent) => {
      if (!carriesMessage(event.dataTransfer?.types)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      if (dropKey !== key) setDropKey(key);
    },
    onDragLeave: () => setDropKey((current) => (current === key ? null : current)),
    onDrop: (event: DragEvent) => {
      event.preventDefault();
      setDropKey(null);
      const id = event.dataTransfer.getData(MESSAGE_DRAG_TYPE);
      if (id) props.onDropMessage(id, target);
    },
  });

  const row = (
    key: string,
    target: NavTarget,
    label: string,
    icon: ReactNode,
    options: { count?: number; drop?: DropTarget; title?: string; indent?: number; menu?: () => ContextMenuItem[] } = {},
  ) => (
    <button
      key={key}
      type="button"
      data-nav={key}
      className={`sidebar-item${navKey(target) === active ? " active" : ""}${dropKey === key ? " drop-target" : ""}`}
      title={options.title}
      style={options.indent !== undefined ? { paddingLeft: options.indent } : undefined}
      onClick={() => props.onSelectNav(target)}
      onContextMenu={options.menu ? (event) => openMenu(event, options.menu!()) : undefined}
      {...(options.drop ? dropProps(key, options.drop) : {})}
    >
      {icon}
      <span className="sidebar-item-label">{label}</span>
      {options.count !== undefined && options.count !== 0 && <span className="sidebar-count">{options.count}</span>}
    </button>
  );

  const viewCounts: Partial<Record<MailboxView, number>> = {
    unifiedInbox: count(props.unreadInboxCount),
    unread: count(props.unreadInboxCount),
    starred: count(props.starredCount),
    todos: count(props.todoCount),
  };

  const viewMenu = (view: MailboxView): ContextMenuItem[] => {
    if (view === "unifiedInbox" || view === "unread") {
      return [
        {
          id: "read-all",
          label: tr("全部标为已读", "Mark All as Read", "すべて既読にする"),
          icon: <CheckCheck size={14} />,
          onClick: () => props.onMarkAllRead(view, "", ""),
        },
        {
          id: "sync-all",
          label: tr("立即同步全部邮箱", "Sync All Accounts", "すべてのアカウントを同期"),
          icon: <RefreshCw size={14} />,
          onClick: props.onSyncAll,
        },
      ];
    }
    if (view === "trash") {
      return [
        {
          id: "empty-trash",
          label: tr("清空废纸篓", "Empty Trash", "ゴミ箱を空にする"),
          icon: <Trash2 size={14} />,
          danger: true,
          onClick: () => props.onEmptyTrash(""),
        },
      ];
    }
    return [];
  };

  const accountMenu = (account: MailAccount): ContextMenuItem[] => [
    {
      id: "sync",
      label: tr("同步此邮箱", "Sync This Account", "このアカウントを同期"),
      icon: <RefreshCw size={14} />,
      disabled: account.isDemo,
      onClick: () => props.onSyncAccount(account.id),
    },
    {
      id: "new-folder",
      label: tr("新建文件夹…", "New Folder…", "新規フォルダ…"),
      icon: <FolderPlus size={14} />,
      onClick: () => setFolderDialog({ mode: "create", accountId: account.id, accountName: account.displayName }),
    },
    {
      id: "inbox-read",
      label: tr("收件箱全部已读", "Mark Inbox Read", "受信トレイをすべて既読"),
      icon: <CheckCheck size={14} />,
      onClick: () => props.onMarkAllRead("inbox", account.id, ""),
    },
    { id: "d1", divider: true },
    {
      id: "settings",
      label: tr("管理账号设置…", "Account Settings…", "アカウント設定…"),
      icon: <Settings size={14} />,
      onClick: () => props.onEditAccount(account),
    },
  ];

  const folderMenu = (account: MailAccount, folder: MailFolder): ContextMenuItem[] => {
    const items: ContextMenuItem[] = [
      {
        id: "folder-read",
        label: tr("此文件夹全部已读", "Mark Folder as Read", "フォルダをすべて既読"),
        icon: <CheckCheck size={14} />,
        onClick: () => props.onMarkAllRead("folder", account.id, folder.id),
      },
    ];
    if (folder.role === "trash") {
      items.push({
        id: "empty-account-trash",
        label: tr("清空此账号废纸篓", "Empty Account Trash", "このゴミ箱を空にする"),
        icon: <Trash2 size={14} />,
        danger: true,
        onClick: () => props.onEmptyTrash(account.id),
      });
    }
    if (folder.role === "custom") {
      items.push(
        { id: "d1", divider: true },
        {
          id: "rename",
          label: tr("重命名文件夹…", "Rename Folder…", "フォルダ名を変更…"),
          icon: <Pencil size={14} />,
          onClick: () => setFolderDialog({ mode: "rename", accountId: account.id, folder }),
        },
        {
          id: "delete",
          label: tr("删除文件夹", "Delete Folder", "フォルダを削除"),
          icon: <Trash2 size={14} />,
          danger: true,
          onClick: () => props.onDeleteFolder(account.id, folder),
        },
      );
    }
    return items;
  };

  const accountBlock = (account: MailAccount) => {
    const open = expanded[account.id] === true;
    const color = accountColorHex(account.color);
    const status = props.syncStatusByAccount[account.id];
    const error = status?.status === "error" ? status.error || "" : account.lastError || "";
    const folders = sortFolders(
      props.folders.filter((f) => f.accountId === account.id),
      locale,
    );
    const inboxUnread = folders.filter((f) => f.role === "inbox").reduce((n, f) => n + count(f.unreadCount), 0);
    const stop = (run: () => void) => (event: MouseEvent) => {
      event.stopPropagation();
      run();
    };
    return (
      <div key={account.id}>
        <div
          role="button"
          tabIndex={0}
          aria-expanded={open}
          data-account={account.id}
          className="sidebar-item sidebar-account-row"
          onClick={() => setExpanded((map) => ({ ...map, [account.id]: !open }))}
          onKeyDown={(event) => {
            if (event.key === "Enter" || event.key === " ") {
              event.preventDefault();
              setExpanded((map) => ({ ...map, [account.id]: !open }));
            }
          }}
          onContextMenu={(event) => openMenu(event, accountMenu(account))}
        >
          {open ? <ChevronDown size={13} color="var(--ink-3)" /> : <ChevronRight size={13} color="var(--ink-3)" />}
          <span className="sidebar-account-tag" style={{ color, background: `${color}1e`, borderColor: `${color}45` }}>
            {sidebarTag(account)}
          </span>
          <span className="sidebar-item-label">
            <span className="sidebar-account-name">
              <span>{account.displayName}</span>
              {account.isDemo && <span className="sidebar-demo-mark">{t("演示")}</span>}
            </span>
            <span className="sidebar-account-email">{account.emailAddress}</span>
          </span>
          {status?.status === "syncing" ? (
            <RefreshCw size={13} className="spin" color="var(--accent)" />
          ) : (
            error !== "" && (
              <button
                type="button"
                className="btn-icon"
                style={{ color: "#e5484d" }}
                title={tr(`同步失败：${error}（点击重试）`, `Sync failed: ${error} (Click to retry)`, `同期失敗：${error}（クリックで再試行）`)}
                onClick={stop(() => props.onSyncAccount(account.id))}
              >
                <CircleAlert size={14} />
              </button>
            )
          )}
          <button
            type="button"
            className="btn-icon sidebar-account-settings"
            title={t("管理账号（签名/颜色/删除）")}
            aria-label={t("管理账号（签名/颜色/删除）")}
            onClick={stop(() => props.onEditAccount(account))}
          >
            <Settings size={13} />
          </button>
          {inboxUnread > 0 && <span className="sidebar-count">{inboxUnread}</span>}
        </div>
        {open && (
          <div className="sidebar-folders">
            {folders.map((folder) => {
              const path = folderPath(folder, t);
              const { icon: Icon, color: iconColor } = folderIcon(folder.role);
              const target: NavTarget = {
                kind: "folder",
                accountId: account.id,
                folderId: folder.id,
                title: folderTitle(account.displayName, path.fullPath),
              };
              return row(`fld-${folder.id}`, target, path.leaf, <Icon size={12.5} color={iconColor} />, {
                count: count(folder.unreadCount),
                drop: { kind: "folder", folderId: folder.id, role: folder.role },
                title: path.fullPath,
                indent: folderIndent(path.depth),
                menu: () => folderMenu(account, folder),
              });
            })}
            <button
              type="button"
              className="sidebar-item"
              style={{ paddingLeft: folderIndent(0), color: "var(--ink-3)", fontSize: 12 }}
              onClick={() => setFolderDialog({ mode: "create", accountId: account.id, accountName: account.displayName })}
            >
              <Plus size={12.5} />
              <span className="sidebar-item-label">{tr("新建文件夹", "New Folder", "新規フォルダ")}</span>
            </button>
          </div>
        )}
      </div>
    );
  };

  const anySyncing = props.syncing || Object.values(props.syncStatusByAccount).some((s) => s?.status === "syncing");
  const minutes = count(props.autoSyncMinutes);
  const footerText = anySyncing
    ? t("正在同步…")
    : minutes > 0
      ? tr(`已同步 · 每${minutes}分钟自动`, `Synced · Auto ${minutes}m`, `同期済 · ${minutes}分毎`)
      : t("手动同步");
  const hasDemo = accounts.some((a) => a.isDemo);

  const saveFolder = async (name: string) => {
    const dialog = folderDialog;
    if (dialog === null) return;
    if (dialog.mode === "create") {
      await props.onCreateFolder(dialog.accountId, name);
      setExpanded((map) => ({ ...map, [dialog.accountId]: true }));
    } else {
      await props.onRenameFolder(dialog.accountId, dialog.folder, name);
    }
  };

  return (
    <nav className="sidebar" style={{ width: props.width }}>
      <div className="sidebar-scroll">
        <div className="sidebar-section-label">{t("统一收件")}</div>
        {MAILBOX_VIEWS.map(([view, label]) => {
          const { icon: Icon, color } = VIEW_ICONS[view];
          const menuItems = viewMenu(view);
          return row(`mb-${view}`, { kind: "mailbox", view }, t(label), <Icon size={15} color={color} />, {
            count: viewCounts[view],
            drop: VIEW_DROPS[view],
            menu: menuItems.length > 0 ? () => viewMenu(view) : undefined,
          });
        })}

        <div className="sidebar-section-label">
          <span>{tr(`邮箱账号 (${accounts.length})`, `ACCOUNTS (${accounts.length})`, `アカウント (${accounts.length})`)}</span>
          <button type="button" className="sidebar-add-btn" title={t("添加邮箱账号")} aria-label={t("添加邮箱账号")} onClick={props.onAddAccount}>
            <Plus size={13} />
          </button>
        </div>
        {accounts.map(accountBlock)}

        <div className="sidebar-section-label">{t("效率工具")}</div>
        {TOOLS.map(([tool, label]) => {
          const { icon: Icon, color } = TOOL_ICONS[tool];
          const toolCount = tool === "attachments" ? count(props.attachmentCount) : tool === "templates" ? count(props.templateCount) : undefined;
          return row(`tool-${tool}`, { kind: "tool", tool }, t(label), <Icon size={15} color={color} />, { count: toolCount });
        })}
      </div>

      <div className="sidebar-footer">
        <button type="button" className="sidebar-sync-btn" disabled={props.syncing} title={t("点击立即同步全部邮箱")} onClick={props.onSyncAll}>
          <span className="sidebar-sync-dot" style={{ background: anySyncing ? "var(--accent)" : "#22c55e" }} />
          <span>{footerText}</span>
        </button>
        {hasDemo ? (
          <button type="button" className="sidebar-demo-btn" style={{ color: "#d97706" }} onClick={props.onExitDemo}>
            {t("退出演示")}
          </button>
        ) : (
          accounts.length === 0 && (
            <button type="button" className="sidebar-demo-btn" style={{ color: "var(--accent)" }} onClick={props.onLoadDemo}>
              {t("载入演示")}
            </button>
          )
        )}
      </div>

      {menu && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />}
      {folderDialog && <FolderNameDialog key={folderDialogKey(folderDialog)} dialog={folderDialog} onSave={saveFolder} onClose={() => setFolderDialog(null)} />}
    </nav>
  );
}

function folderDialogKey(dialog: FolderDialogMode): string {
  return dialog.mode === "create" ? `create:${dialog.accountId}` : `rename:${dialog.folder.id}`;
}

/** Drawn again only when a property changes (AppShell keeps them by identity). */
export const Sidebar = memo(SidebarImpl);
