// The properties AppShell hands to each pane. A pane renders them and calls
// its `on…` callbacks; it never calls another pane and keeps no page state of
// its own beyond what it draws (open menus, typed text). The callbacks are
// those of ShellHandlers (handlers.ts); their names here are the panes' own.

import type { RefObject } from "react";
import type { ComposePrefill } from "../actions/composeOpenings";
import type { DropTarget } from "../actions/dropMessage";
import type { SelectionChange } from "../actions/selection";
import type { BatchActionName, MarkAllReadView } from "../bridge/nativeApi";
import type {
  AppPreferences,
  ContactSummary,
  FolderRole,
  MailAccount,
  MailFolder,
  MailMessage,
  MailTemplate,
  MCPInfo,
  MessageDetailResult,
  ProviderPreset,
  SendEmailRequest,
  UpdateCheckResult,
  UpdateProgress,
} from "../bridge/records";
import type { ComposeInit, ListFilter, NavTarget, SyncStatus, ToolId, UpdateNotice } from "../state/shellState";

export interface SidebarProps {
  width: number;
  accounts: MailAccount[];
  folders: MailFolder[];
  nav: NavTarget;
  /** The sum of unreadCount over the folders of role "inbox". */
  unreadInboxCount: number;
  starredCount: number;
  todoCount: number;
  attachmentCount: number;
  templateCount: number;
  syncing: boolean;
  syncStatusByAccount: Readonly<Record<string, SyncStatus>>;
  /** The preference autoSyncInterval, in minutes. */
  autoSyncMinutes: number;
  onSelectNav(target: NavTarget): void;
  onAddAccount(): void;
  onEditAccount(account: MailAccount): void;
  onSyncAll(): void;
  onSyncAccount(accountId: string): void;
  /** Awaited by the folder dialog; reports its own failure. */
  onCreateFolder(accountId: string, name: string): Promise<void>;
  /** Awaited by the folder dialog; reports its own failure. */
  onRenameFolder(accountId: string, folder: MailFolder, newName: string): Promise<void>;
  onDeleteFolder(accountId: string, folder: MailFolder): void;
  onMarkAllRead(view: MarkAllReadView, accountId: string, folderId: string): void;
  /** An account id, or empty text for all accounts. */
  onEmptyTrash(accountId: string): void;
  onDropMessage(messageId: string, target: DropTarget): void;
  onExitDemo(): void;
  onLoadDemo(): void;
}

export interface MessageListProps {
  width: number;
  title: string;
  messages: MailMessage[];
  accounts: MailAccount[];
  /**
   * The folders as they are now, read when a row's menu opens (its move
   * targets). Read, not handed in: the folders' counts change after every
   * mark-read, and the list shows none of them.
   */
  readFolders(): MailFolder[];
  selectedId: string | null;
  multiMode: boolean;
  checkedIds: string[];
  selectionAnchorId: string | null;
  /** Where the list publishes the ids of the rows it shows, in display order, after each drawing that changed them. */
  visibleIdsRef: RefObject<string[]>;
  searchText: string;
  filter: ListFilter;
  accountFilterId: string;
  prefs: AppPreferences;
  isTrashView: boolean;
  /** The navigation is a folder of an account that is not a demo account. */
  canLoadOlder: boolean;
  loadingOlder: boolean;
  onSearchChange(text: string): void;
  onFilterChange(filter: ListFilter): void;
  onAccountFilterChange(accountId: string): void;
  /** The user chose a message (selection, user-chosen id and anchor). */
  onSelectMessage(id: string): void;
  onSelectionChange(change: SelectionChange): void;
  onOpenStandalone(message: MailMessage): void;
  onResumeDraft(message: MailMessage): void;
  onReply(message: MailMessage, toAll: boolean): void;
  onForward(message: MailMessage): void;
  onToggleRead(message: MailMessage): void;
  onToggleStar(message: MailMessage): void;
  onArchive(message: MailMessage): void;
  onDelete(message: MailMessage): void;
  onMoveMessage(message: MailMessage, folderId: string, role: FolderRole): void;
  onBatchAction(ids: string[], action: BatchActionName): void;
  /** Empties the trash of all accounts. */
  onEmptyTrash(): void;
  onLoadOlder(): void;
  onCopyHighlight(value: string, label: string): void;
  onUpdatePrefs(changes: Partial<AppPreferences>): Promise<void>;
}

export interface ReaderProps {
  detail: MessageDetailResult | null;
  loadingDetail: boolean;
  /** The selected message's list row, shown while its detail loads. */
  previewHeader: MailMessage | null;
  account: MailAccount | null;
  isDark: boolean;
  focusMode: boolean;
  onToggleFocus(): void;
  onReply(message: MailMessage, toAll: boolean): void;
  onForward(message: MailMessage): void;
  onResumeDraft(message: MailMessage): void;
  onArchive(message: MailMessage): void;
  onDelete(message: MailMessage): void;
  onToggleStar(message: MailMessage): void;
  onToggleRead(message: MailMessage): void;
  onOpenStandalone(message: MailMessage): void;
  onCopyHighlight(value: string, label: string): void;
  onSaveAttachment(attachmentId: string): void;
  onSaveAllAttachments(messageId: string): void;
  onExportEML(messageId: string): void;
  onLoadRemoteImages(messageId: string): void;
  /** Rejects when the reply was not sent (the error is already shown): keep the typed text. */
  onQuickReplySend(message: MailMessage, text: string): Promise<void>;
  onUpdateMeta(id: string, label: string, note: string, snoozeUntil: string): void;
  onJumpToMessage(id: string): void;
}

// The tool pages are memoised like the panes: each draws again only when a
// property of its own changes (WorkspaceTools hands each page only what it uses).
export interface WorkspaceToolsProps {
  tool: ToolId;
  appVersion: string;
  accounts: MailAccount[];
  prefs: AppPreferences;
  mcpInfo: MCPInfo;
  updateResult: UpdateCheckResult | null;
  updateProgress: UpdateProgress | null;
  onUpdatePrefs(changes: Partial<AppPreferences>): Promise<void>;
  onSwitchLanguage(pref: string): void;
  onComposeWith(prefill: ComposePrefill): void;
  onToast(text: string): void;
  onUpdateNotice(notice: UpdateNotice): void;
  onRefreshMail(): void;
}

export interface ComposeModalProps {
  init: ComposeInit;
  accounts: MailAccount[];
  templates: MailTemplate[];
  contacts: ContactSummary[];
  /** Seconds; the preference, 5 when missing. 0 sends at once. */
  undoSendDelay: number;
  onClose(): void;
  /** Shows the text as a toast and refreshes list and bootstrap; the composer decides whether it closes. */
  onSent(text: string): void;
  /** The undo-send queue; the composer closes itself after calling it. */
  onQueueSend(request: SendEmailRequest, reopen: ComposeInit): void;
}

export interface AddAccountModalProps {
  providers: ProviderPreset[];
  onClose(): void;
  onSaved(account: MailAccount): void;
}

export interface CommandPaletteProps {
  messages: MailMessage[];
  onClose(): void;
  onCompose(): void;
  onSyncAll(): void;
  /** Sets the navigation alone. */
  onSelectNav(target: NavTarget): void;
  onSelectMessage(id: string): void;
  onSwitchTheme(vibeId: string): void;
  onSwitchLanguage(pref: string): void;
  onShowShortcuts(): void;
}

export interface StandaloneReaderProps {
  messageId: string;
  allMessages: MailMessage[];
  accounts: MailAccount[];
  onClose(): void;
  onNavigateId(id: string): void;
  /** Closes the standalone reader first. */
  onReply(message: MailMessage, toAll: boolean): void;
  /** Closes the standalone reader first. */
  onForward(message: MailMessage): void;
  onArchive(message: MailMessage): void;
  onDelete(message: MailMessage): void;
}
