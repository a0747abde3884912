// The page state that AppShell owns, and the pure changes of it that more
// than one action makes. Everything is in memory and lost on a page reload;
// the four view settings in local storage are in localSettings.ts.

import type {
  BootstrapPayload,
  ContactSummary,
  EmailAddress,
  MailMessage,
  MailTemplate,
  MessageDetailResult,
  OutgoingAttachment,
  SendEmailRequest,
  UpdateCheckResult,
  UpdateProgress,
} from "../bridge/records";

export type MailboxView = "unifiedInbox" | "unread" | "starred" | "todos" | "sent" | "drafts" | "archive" | "trash";
export type ToolId = "attachments" | "rules" | "contacts" | "templates" | "themes" | "storage" | "mcp" | "help";

export type NavTarget =
  | { kind: "mailbox"; view: MailboxView }
  | { kind: "folder"; accountId: string; folderId: string; title: string }
  | { kind: "tool"; tool: ToolId };

export const START_NAV: NavTarget = { kind: "mailbox", view: "unifiedInbox" };

/** One key per navigation target, to tell whether the navigation changed. */
export function navKey(nav: NavTarget): string {
  if (nav.kind === "mailbox") return `mailbox:${nav.view}`;
  if (nav.kind === "folder") return `folder:${nav.accountId}:${nav.folderId}`;
  return `tool:${nav.tool}`;
}

export type ListFilter = "all" | "unread" | "starred" | "attachments";

export type ComposeMode = "new" | "reply" | "replyAll" | "forward" | "draft";

/** What opens the composer. */
export interface ComposeInit {
  mode: ComposeMode;
  accountId: string;
  to: EmailAddress[];
  cc: EmailAddress[];
  bcc?: EmailAddress[];
  subject: string;
  bodyText: string;
  bodyHtml?: string;
  quotedHtml?: string;
  quotedPlain?: string;
  inReplyTo?: string;
  /** Message identifiers separated by one blank. */
  references?: string;
  attachments?: OutgoingAttachment[];
  inlineAttachments?: OutgoingAttachment[];
  draftMessageId?: string;
  /** A template's subject and body: the composer fills their placeholders when it opens. */
  fillPlaceholders?: boolean;
}

export interface SyncStatus {
  accountId: string;
  status: "syncing" | "error" | "done" | (string & {});
  error?: string;
}

export interface Toast {
  text: string;
  offersUndo: boolean;
  /**
   * The outcome of a send. While the undo-send pill shows, toasts are not
   * drawn; a send outcome is then carried by the pill, so the result of a
   * message that a newer one pushed out of the queue is seen.
   */
  sendOutcome?: boolean;
}

export interface UpdateNotice {
  title: string;
  body: string;
  isError: boolean;
}

/** The message waiting in the undo-send queue (its timer lives with the queue). */
export interface WaitingSend {
  request: SendEmailRequest;
  reopen: ComposeInit;
  secondsLeft: number;
}

export interface AccountSettingsDraft {
  accountId: string;
  displayName: string;
  color: string;
  signature: string;
}

export interface ShellState {
  bootstrap: BootstrapPayload | null;
  attachmentCount: number;
  nav: NavTarget;
  /** The last accepted list answer, in the native order (newest first). */
  messages: MailMessage[];
  selectedId: string | null;
  /** The message the user last chose (click, key, palette, jump); gates automatic mark-as-read. */
  userChosenId: string | null;
  multiMode: boolean;
  checkedIds: string[];
  anchorId: string | null;
  detail: MessageDetailResult | null;
  loadingDetail: boolean;
  contacts: ContactSummary[];
  templates: MailTemplate[];
  searchText: string;
  filter: ListFilter;
  /** An account id, or empty for all accounts. */
  accountFilterId: string;
  focusMode: boolean;
  sidebarCollapsed: boolean;
  syncing: boolean;
  loadingOlder: boolean;
  syncStatusByAccount: Readonly<Record<string, SyncStatus>>;
  sidebarWidth: number;
  listWidth: number;
  resizing: "sidebar" | "list" | null;
  /** The open composer; `key` grows with every opening so that each one starts afresh. */
  compose: { init: ComposeInit; key: number } | null;
  composeCounter: number;
  addAccountOpen: boolean;
  accountSettings: AccountSettingsDraft | null;
  paletteOpen: boolean;
  shortcutsOpen: boolean;
  languageMenuOpen: boolean;
  standaloneId: string | null;
  updateNotice: UpdateNotice | null;
  locked: boolean;
  lockPin: string;
  wrongPin: boolean;
  toast: Toast | null;
  updateResult: UpdateCheckResult | null;
  updateProgress: UpdateProgress | null;
  applyingUpdate: boolean;
  maximized: boolean;
  undoSend: WaitingSend | null;
}

export function initialShellState(widths: { sidebarWidth: number; listWidth: number }): ShellState {
  return {
    bootstrap: null,
    attachmentCount: 0,
    nav: START_NAV,
    messages: [],
    selectedId: null,
    userChosenId: null,
    multiMode: false,
    checkedIds: [],
    anchorId: null,
    detail: null,
    loadingDetail: false,
    contacts: [],
    templates: [],
    searchText: "",
    filter: "all",
    accountFilterId: "",
    focusMode: false,
    sidebarCollapsed: false,
    syncing: false,
    loadingOlder: false,
    syncStatusByAccount: {},
    sidebarWidth: widths.sidebarWidth,
    listWidth: widths.listWidth,
    resizing: null,
    compose: null,
    composeCounter: 0,
    addAccountOpen: false,
    accountSettings: null,
    paletteOpen: false,
    shortcutsOpen: false,
    languageMenuOpen: false,
    standaloneId: null,
    updateNotice: null,
    locked: false,
    lockPin: "",
    wrongPin: false,
    toast: null,
    updateResult: null,
    updateProgress: null,
    applyingUpdate: false,
    maximized: false,
    undoSend: null,
  };
}

/** Applies a change to the list row and, when it shows that message, the detail. */
export function withMessage(state: ShellState, id: string, change: Partial<MailMessage>): ShellState {
  const messages = state.messages.some((m) => m.id === id)
    ? state.messages.map((m) => (m.id === id ? { ...m, ...change } : m))
    : state.messages;
  const detail =
    state.detail !== null && state.detail.message.id === id
      ? { ...state.detail, message: { ...state.detail.message, ...change } }
      : state.detail;
  return messages === state.messages && detail === state.detail ? state : { ...state, messages, detail };
}

/** Opens the composer with a new identity. */
export function withComposer(state: ShellState, init: ComposeInit): ShellState {
  const key = state.composeCounter + 1;
  return { ...state, composeCounter: key, compose: { init, key } };
}

/** The bootstrap with a number changed by `delta`, never below 0; unchanged when the count is not a number. */
export function withCount(
  bootstrap: BootstrapPayload | null,
  field: "starredCount" | "todoCount",
  delta: number,
): BootstrapPayload | null {
  if (bootstrap === null || typeof bootstrap[field] !== "number") return bootstrap;
  return { ...bootstrap, [field]: Math.max(0, bootstrap[field] + delta) };
}

/** The bootstrap with the folder's unread count one lower, not below 0. */
export function withFolderReadOne(bootstrap: BootstrapPayload | null, folderId: string): BootstrapPayload | null {
  if (bootstrap === null || !bootstrap.folders.some((f) => f.id === folderId)) return bootstrap;
  return {
    ...bootstrap,
    folders: bootstrap.folders.map((f) =>
      f.id === folderId ? { ...f, unreadCount: Math.max(0, (Number(f.unreadCount) || 0) - 1) } : f,
    ),
  };
}

/** The undo-send delay in seconds: the preference, 5 when missing or not a number. */
export function undoSendDelayOf(bootstrap: BootstrapPayload | null): number {
  const value = bootstrap?.preferences.undoSendDelay;
  return typeof value === "number" && Number.isFinite(value) ? value : 5;
}
