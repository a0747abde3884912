// The callbacks AppShell hands to the panes (their `on…` properties), made
// once per controller. Each runs one action of src/actions in the
// controller's context. Actions that do not report their own failures run
// guarded: a rejection is shown in a toast and the returned promise settles
// normally. `onQuickReplySend` and `onUpdatePrefs` reject, because their
// callers react to a failure (the reader keeps the typed reply, a settings
// page keeps its choice).

import { accountAdded } from "../actions/accountAdded";
import { removeAccount, saveAccountSettings } from "../actions/accountSettings";
import { applyUpdate } from "../actions/applyUpdate";
import { archive } from "../actions/archive";
import { batch } from "../actions/batch";
import { composeNew } from "../actions/composeNew";
import type { ComposePrefill } from "../actions/composeOpenings";
import type { ActionContext } from "../actions/context";
import { copyHighlight } from "../actions/copyHighlight";
import { createFolder } from "../actions/createFolder";
import { deleteFolder } from "../actions/deleteFolder";
import { deleteMessage } from "../actions/deleteMessage";
import { dropMessage, type DropTarget } from "../actions/dropMessage";
import { emptyTrash } from "../actions/emptyTrash";
import { exitDemo } from "../actions/exitDemo";
import { exportEml } from "../actions/exportEml";
import { forward } from "../actions/forward";
import { guarded } from "../actions/guarded";
import { loadDemo } from "../actions/loadDemo";
import { loadOlder } from "../actions/loadOlder";
import { loadRemoteImages } from "../actions/loadRemoteImages";
import { markAllRead } from "../actions/markAllRead";
import { moveMessage } from "../actions/moveMessage";
import { quickReply } from "../actions/quickReply";
import { refreshMail } from "../actions/refreshMail";
import { renameFolder } from "../actions/renameFolder";
import { reply } from "../actions/reply";
import { resumeDraft } from "../actions/resumeDraft";
import { saveAllAttachments } from "../actions/saveAllAttachments";
import { saveAttachment } from "../actions/saveAttachment";
import { selectNav, setNav } from "../actions/selectNav";
import { changeSelection, chooseMessage, chooseMessageFromPalette, type SelectionChange } from "../actions/selection";
import { switchLanguage } from "../actions/switchLanguage";
import { syncAccount } from "../actions/syncAccount";
import { syncAll } from "../actions/syncAll";
import { toggleRead } from "../actions/toggleRead";
import { toggleStar } from "../actions/toggleStar";
import { undo } from "../actions/undo";
import { unlock } from "../actions/unlock";
import { queueSend, sendNow, undoSend } from "../actions/undoSend";
import { updateMeta } from "../actions/updateMeta";
import { updatePrefs } from "../actions/updatePrefs";
import { closeWindow, endResize, minimiseWindow, resize, startResize, toggleMaximise } from "../actions/windowChrome";
import type { ResizablePane } from "../chrome/paneWidths";
import type { BatchActionName, MarkAllReadView } from "../bridge/nativeApi";
import type { AppPreferences, FolderRole, MailAccount, MailFolder, MailMessage, SendEmailRequest } from "../bridge/records";
import type { AccountSettingsDraft, ComposeInit, ListFilter, NavTarget, UpdateNotice } from "../state/shellState";

export interface ShellHandlers {
  // Navigation and the list's view.
  onSelectNav(target: NavTarget): void;
  /** The navigation set alone (command palette, preferences button). */
  onSetNav(target: NavTarget): void;
  onSearchChange(text: string): void;
  onFilterChange(filter: ListFilter): void;
  onAccountFilterChange(accountId: string): void;
  onSelectMessage(id: string): void;
  onSelectionChange(change: SelectionChange): void;
  onJumpToMessage(id: string): void;
  onPaletteSelectMessage(id: string): void;
  onToggleFocus(): void;
  onToggleSidebar(): void;
  // Message actions.
  onToggleRead(message: MailMessage): Promise<void>;
  onToggleStar(message: MailMessage): Promise<void>;
  onArchive(message: MailMessage): Promise<void>;
  onDelete(message: MailMessage): Promise<void>;
  onMoveMessage(message: MailMessage, folderId: string, role: FolderRole): Promise<void>;
  onBatchAction(ids: string[], action: BatchActionName): Promise<void>;
  onDropMessage(messageId: string, target: DropTarget): Promise<void>;
  onUndo(): Promise<void>;
  onMarkAllRead(view: MarkAllReadView, accountId: string, folderId: string): Promise<void>;
  onEmptyTrash(accountId: string): Promise<void>;
  onUpdateMeta(id: string, label: string, note: string, snoozeUntil: string): Promise<void>;
  onSaveAttachment(attachmentId: string): Promise<void>;
  onSaveAllAttachments(messageId: string): Promise<void>;
  onExportEML(messageId: string): Promise<void>;
  onLoadRemoteImages(messageId: string): Promise<void>;
  onCopyHighlight(value: string, label: string): void;
  // Folders, accounts, synchronisation.
  onCreateFolder(accountId: string, name: string): Promise<void>;
  onRenameFolder(accountId: string, folder: MailFolder, newName: string): Promise<void>;
  onDeleteFolder(accountId: string, folder: MailFolder): Promise<void>;
  onSyncAll(): Promise<void>;
  onSyncAccount(accountId: string): Promise<void>;
  onLoadOlder(): Promise<void>;
  onExitDemo(): Promise<void>;
  onLoadDemo(): Promise<void>;
  onRefreshMail(): void;
  onAddAccount(): void;
  onCloseAddAccount(): void;
  onSaved(account: MailAccount): Promise<void>;
  onEditAccount(account: MailAccount): void;
  onCloseAccountSettings(): void;
  /** Edits of the open account settings (name, colour, signature), kept until saved. */
  onAccountSettingsChange(change: Partial<Pick<AccountSettingsDraft, "displayName" | "color" | "signature">>): void;
  onSaveAccountSettings(): Promise<void>;
  onRemoveAccount(): Promise<void>;
  // Composer and sending.
  onCompose(): void;
  onComposeWith(prefill: ComposePrefill): void;
  onReply(message: MailMessage, toAll: boolean): Promise<void>;
  onForward(message: MailMessage): Promise<void>;
  onResumeDraft(message: MailMessage): Promise<void>;
  onCloseComposer(): void;
  onSent(text: string): void;
  onQueueSend(request: SendEmailRequest, reopen: ComposeInit): Promise<void>;
  onSendNow(): Promise<void>;
  onUndoSend(): void;
  /** Rejects when the reply was not sent (the reader keeps the text); the error is also shown. */
  onQuickReplySend(message: MailMessage, text: string): Promise<void>;
  // Preferences, language, notices.
  /** Rejects when the preferences could not be saved. */
  onUpdatePrefs(changes: Partial<AppPreferences>): Promise<void>;
  onSwitchLanguage(pref: string): Promise<void>;
  onSwitchTheme(vibeId: string): Promise<void>;
  onToggleLanguageMenu(open?: boolean): void;
  /** The top bar's light / dark button: the explicit opposite of what is shown now. */
  onToggleAppearance(isDark: boolean): Promise<void>;
  onToast(text: string): void;
  onUpdateNotice(notice: UpdateNotice): void;
  onCloseUpdateNotice(): void;
  // Dialogs.
  onOpenPalette(): void;
  onClosePalette(): void;
  onShowShortcuts(): void;
  onCloseShortcuts(): void;
  onOpenStandalone(message: MailMessage): void;
  onCloseStandalone(): void;
  onNavigateStandalone(id: string): void;
  onStandaloneReply(message: MailMessage, toAll: boolean): Promise<void>;
  onStandaloneForward(message: MailMessage): Promise<void>;
  // Privacy lock.
  onLock(): void;
  /** Typing on the lock screen; clears the wrong-PIN mark. */
  onLockPinChange(pin: string): void;
  /** Checks the typed PIN: a match (or no PIN set) unlocks, else the wrong-PIN mark shows. */
  onUnlock(): Promise<void>;
  // Window chrome.
  onWindowMinimise(): void;
  onWindowToggleMaximise(): Promise<void>;
  onWindowClose(): void;
  onResizeStart(pane: ResizablePane): void;
  onResize(pane: ResizablePane, width: number): void;
  onResizeEnd(pane: ResizablePane, width: number): void;
  onApplyUpdate(): Promise<void>;
  /** Hides the update banner until the next update event. */
  onDismissUpdate(): void;
}

/** What the handlers need of the controller. */
export interface HandlerHost {
  readonly ctx: ActionContext;
  /** The user chose the message that is already selected. */
  rechoose(id: string): void;
}

export function createHandlers(host: HandlerHost): ShellHandlers {
  const ctx = host.ctx;
  const set = (change: Parameters<ActionContext["update"]>[0]) => ctx.update(change);
  // An action that does not report its own failure.
  const run = (action: () => Promise<void>) => guarded(ctx, action).then(() => {});

  const selectMessage = (id: string) => {
    if (ctx.get().selectedId === id) host.rechoose(id);
    else chooseMessage(ctx, id);
  };
  const closeStandalone = () => set((s) => ({ ...s, standaloneId: null }));

  return {
    onSelectNav: (target) => selectNav(ctx, target),
    onSetNav: (target) => setNav(ctx, target),
    onSearchChange: (searchText) => set((s) => ({ ...s, searchText })),
    onFilterChange: (filter) => set((s) => ({ ...s, filter })),
    onAccountFilterChange: (accountFilterId) => set((s) => ({ ...s, accountFilterId })),
    onSelectMessage: selectMessage,
    onSelectionChange: (change) => changeSelection(ctx, change),
    onJumpToMessage: selectMessage,
    onPaletteSelectMessage: (id) => {
      if (ctx.get().nav.kind === "tool" || ctx.get().selectedId !== id) chooseMessageFromPalette(ctx, id);
      else host.rechoose(id);
    },
    onToggleFocus: () => set((s) => ({ ...s, focusMode: !s.focusMode })),
    onToggleSidebar: () => set((s) => ({ ...s, sidebarCollapsed: !s.sidebarCollapsed })),

    onToggleRead: (message) => run(() => toggleRead(ctx, message)),
    onToggleStar: (message) => run(() => toggleStar(ctx, message)),
    onArchive: (message) => run(() => archive(ctx, message)),
    onDelete: (message) => run(() => deleteMessage(ctx, message)),
    onMoveMessage: (message, folderId, role) => run(() => moveMessage(ctx, message, folderId, role)),
    onBatchAction: (ids, action) => run(() => batch(ctx, ids, action)),
    onDropMessage: (id, target) => run(() => dropMessage(ctx, id, target)),
    onUndo: () => run(() => undo(ctx)),
    onMarkAllRead: (view, accountId, folderId) => run(() => markAllRead(ctx, view, accountId, folderId)),
    onEmptyTrash: (accountId) => run(() => emptyTrash(ctx, accountId)),
    onUpdateMeta: (id, label, note, snooze) => run(() => updateMeta(ctx, id, label, note, snooze)),
    onSaveAttachment: (id) => run(() => saveAttachment(ctx, id)),
    onSaveAllAttachments: (id) => run(() => saveAllAttachments(ctx, id)),
    onExportEML: (id) => run(() => exportEml(ctx, id)),
    onLoadRemoteImages: (id) => run(() => loadRemoteImages(ctx, id)),
    onCopyHighlight: (value, label) => copyHighlight(ctx, value, label),

    onCreateFolder: (accountId, name) => createFolder(ctx, accountId, name),
    onRenameFolder: (accountId, folder, name) => renameFolder(ctx, accountId, folder, name),
    onDeleteFolder: (accountId, folder) => deleteFolder(ctx, accountId, folder),
    onSyncAll: () => syncAll(ctx),
    onSyncAccount: (accountId) => syncAccount(ctx, accountId),
    onLoadOlder: () => loadOlder(ctx),
    onExitDemo: () => run(() => exitDemo(ctx)),
    onLoadDemo: () => run(() => loadDemo(ctx)),
    onRefreshMail: () => refreshMail(ctx),
    onAddAccount: () => set((s) => ({ ...s, addAccountOpen: true })),
    onCloseAddAccount: () => set((s) => ({ ...s, addAccountOpen: false })),
    onSaved: (account) => run(() => accountAdded(ctx, account)),
    onEditAccount: (account) =>
      set((s) => ({
        ...s,
        accountSettings: {
          accountId: account.id,
          displayName: account.displayName,
          color: account.color || "blue",
          signature: account.signature ?? "",
        },
      })),
    onCloseAccountSettings: () => set((s) => ({ ...s, accountSettings: null })),
    onAccountSettingsChange: (change) =>
      set((s) => (s.accountSettings === null ? s : { ...s, accountSettings: { ...s.accountSettings, ...change } })),
    onSaveAccountSettings: () => run(() => saveAccountSettings(ctx)),
    onRemoveAccount: () => run(() => removeAccount(ctx)),

    onCompose: () => composeNew(ctx),
    onComposeWith: (prefill) => composeNew(ctx, prefill),
    onReply: (message, toAll) => run(() => reply(ctx, message, toAll)),
    onForward: (message) => run(() => forward(ctx, message)),
    onResumeDraft: (message) => run(() => resumeDraft(ctx, message)),
    onCloseComposer: () => set((s) => ({ ...s, compose: null })),
    onSent: (text) => {
      ctx.toast(text);
      void ctx.query();
      void ctx.reload();
    },
    onQueueSend: (request, reopen) => queueSend(ctx, request, reopen),
    onSendNow: () => sendNow(ctx),
    onUndoSend: () => undoSend(ctx),
    onQuickReplySend: (message, text) => quickReply(ctx, message, text),

    onUpdatePrefs: (changes) => updatePrefs(ctx, changes),
    onSwitchLanguage: (pref) => run(() => switchLanguage(ctx, pref)),
    onSwitchTheme: (vibeId) =>
      run(async () => {
        await updatePrefs(ctx, { visualVibe: vibeId });
        ctx.toast(ctx.t("已切换主题"));
      }),
    onToggleLanguageMenu: (open) => set((s) => ({ ...s, languageMenuOpen: open ?? !s.languageMenuOpen })),
    onToggleAppearance: (isDark) => run(() => updatePrefs(ctx, { appearance: isDark ? "light" : "dark" })),
    onToast: (text) => ctx.toast(text),
    onUpdateNotice: (notice) => set((s) => ({ ...s, updateNotice: notice })),
    onCloseUpdateNotice: () => set((s) => ({ ...s, updateNotice: null })),

    onOpenPalette: () => set((s) => ({ ...s, paletteOpen: true })),
    onClosePalette: () => set((s) => ({ ...s, paletteOpen: false })),
    onShowShortcuts: () => set((s) => ({ ...s, shortcutsOpen: true })),
    onCloseShortcuts: () => set((s) => ({ ...s, shortcutsOpen: false })),
    onOpenStandalone: (message) => set((s) => ({ ...s, standaloneId: message.id })),
    onCloseStandalone: closeStandalone,
    onNavigateStandalone: (id) => set((s) => ({ ...s, standaloneId: id })),
    onStandaloneReply: (message, toAll) => {
      closeStandalone();
      return run(() => reply(ctx, message, toAll));
    },
    onStandaloneForward: (message) => {
      closeStandalone();
      return run(() => forward(ctx, message));
    },
    onLock: () => set((s) => ({ ...s, locked: true, lockPin: "", wrongPin: false })),
    onLockPinChange: (lockPin) => set((s) => ({ ...s, lockPin, wrongPin: false })),
    onUnlock: () => unlock(ctx),
    onWindowMinimise: () => minimiseWindow(ctx),
    onWindowToggleMaximise: () => toggleMaximise(ctx),
    onWindowClose: () => closeWindow(ctx),
    onResizeStart: (pane) => startResize(ctx, pane),
    onResize: (pane, width) => resize(ctx, pane, width),
    onResizeEnd: (pane, width) => endResize(ctx, pane, width),
    onApplyUpdate: () => applyUpdate(ctx),
    onDismissUpdate: () => set((s) => ({ ...s, updateResult: null })),
  };
}
