// The callbacks of each pane, the tool pages and the composer, made once per
// controller. The panes are memoised: they draw again only when a property
// changes, so a callback must be the same function on every drawing of
// AppShell. The handlers themselves are (they are made once); what is made
// here are their pane forms: the promise dropped where the pane expects
// nothing back (guarded handlers report their own failures), and the
// arguments a pane does not know bound in. Beside them are the readers
// (`read…`): state a pane needs only at the moment of an event, read then
// from the store instead of handed in, so its changes draw nothing.

import { isEffectiveDark } from "../theme/applyTheme";
import type { TopBarProps } from "../chrome/TopBar";
import type { ShellState } from "../state/shellState";
import type { ShellHandlers } from "./handlers";
import type { ComposeModalProps, MessageListProps, ReaderProps, SidebarProps, WorkspaceToolsProps } from "./paneProps";

type CallbacksOf<P> = { [K in keyof P as K extends `on${string}` | `read${string}` ? K : never]: P[K] };

export interface PaneCallbacks {
  topBar: CallbacksOf<TopBarProps>;
  sidebar: CallbacksOf<SidebarProps>;
  list: CallbacksOf<MessageListProps>;
  reader: CallbacksOf<ReaderProps>;
  tools: CallbacksOf<WorkspaceToolsProps>;
  composer: CallbacksOf<ComposeModalProps>;
}

export function paneCallbacks(h: ShellHandlers, state: () => ShellState): PaneCallbacks {
  const onSyncAll = () => void h.onSyncAll();
  const onSwitchLanguage = (choice: string) => void h.onSwitchLanguage(choice);
  const message = {
    onReply: (m, all) => void h.onReply(m, all),
    onForward: (m) => void h.onForward(m),
    onResumeDraft: (m) => void h.onResumeDraft(m),
    onToggleRead: (m) => void h.onToggleRead(m),
    onToggleStar: (m) => void h.onToggleStar(m),
    onArchive: (m) => void h.onArchive(m),
    onDelete: (m) => void h.onDelete(m),
    onOpenStandalone: h.onOpenStandalone,
    onCopyHighlight: h.onCopyHighlight,
  } satisfies Partial<CallbacksOf<MessageListProps>> & Partial<CallbacksOf<ReaderProps>>;
  return {
    topBar: {
      onToggleSidebar: h.onToggleSidebar,
      onSyncAll,
      onCompose: h.onCompose,
      onOpenPalette: h.onOpenPalette,
      onShowShortcuts: h.onShowShortcuts,
      onAddAccount: h.onAddAccount,
      // The explicit opposite of what is shown at the moment of the click.
      onToggleAppearance: () => void h.onToggleAppearance(isEffectiveDark(state().bootstrap?.preferences.appearance)),
      onToggleLanguageMenu: h.onToggleLanguageMenu,
      onSwitchLanguage,
      onOpenPreferences: () => h.onSetNav({ kind: "tool", tool: "themes" }),
      onLock: h.onLock,
      onMinimise: h.onWindowMinimise,
      onToggleMaximise: () => void h.onWindowToggleMaximise(),
      onClose: h.onWindowClose,
    },
    sidebar: {
      onSelectNav: h.onSelectNav,
      onAddAccount: h.onAddAccount,
      onEditAccount: h.onEditAccount,
      onSyncAll,
      onSyncAccount: (id) => void h.onSyncAccount(id),
      onCreateFolder: h.onCreateFolder,
      onRenameFolder: h.onRenameFolder,
      onDeleteFolder: (accountId, folder) => void h.onDeleteFolder(accountId, folder),
      onMarkAllRead: (view, accountId, folderId) => void h.onMarkAllRead(view, accountId, folderId),
      onEmptyTrash: (accountId) => void h.onEmptyTrash(accountId),
      onDropMessage: (id, target) => void h.onDropMessage(id, target),
      onExitDemo: () => void h.onExitDemo(),
      onLoadDemo: () => void h.onLoadDemo(),
    },
    list: {
      ...message,
      onSearchChange: h.onSearchChange,
      onFilterChange: h.onFilterChange,
      onAccountFilterChange: h.onAccountFilterChange,
      onSelectMessage: h.onSelectMessage,
      onSelectionChange: h.onSelectionChange,
      onMoveMessage: (m, folderId, role) => void h.onMoveMessage(m, folderId, role),
      onBatchAction: (ids, action) => void h.onBatchAction(ids, action),
      onEmptyTrash: () => void h.onEmptyTrash(""),
      onLoadOlder: () => void h.onLoadOlder(),
      onUpdatePrefs: h.onUpdatePrefs,
      readFolders: () => state().bootstrap?.folders ?? [],
    },
    reader: {
      ...message,
      onToggleFocus: h.onToggleFocus,
      onSaveAttachment: (id) => void h.onSaveAttachment(id),
      onSaveAllAttachments: (id) => void h.onSaveAllAttachments(id),
      onExportEML: (id) => void h.onExportEML(id),
      onLoadRemoteImages: (id) => void h.onLoadRemoteImages(id),
      onQuickReplySend: h.onQuickReplySend,
      onUpdateMeta: (id, label, note, snooze) => void h.onUpdateMeta(id, label, note, snooze),
      onJumpToMessage: h.onJumpToMessage,
    },
    tools: {
      onUpdatePrefs: h.onUpdatePrefs,
      onSwitchLanguage,
      onComposeWith: h.onComposeWith,
      onToast: h.onToast,
      onUpdateNotice: h.onUpdateNotice,
      onRefreshMail: h.onRefreshMail,
    },
    composer: {
      onClose: h.onCloseComposer,
      onSent: h.onSent,
      onQueueSend: (request, reopen) => void h.onQueueSend(request, reopen),
    },
  };
}
