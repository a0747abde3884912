// The page's root component. The state and everything that changes it live
// in the ShellController; AppShell renders the screen the state calls for
// (initialising, locked, the workspace) and hands each pane its properties
// and callbacks. Panes never call one another.
//
// The top bar, sidebar, list, reader, the tool pages and the composer are
// memoised and draw again only when one of their own properties changes:
// every property handed to them is either a value of the state (kept by
// identity while it is unchanged) or a function of paneCallbacks, made once.

import { Suspense, useEffect, useState, useSyncExternalStore } from "react";
import type { MailAccount } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import { ComposeModal, AddAccountModal, CommandPalette, StandaloneReaderModal, WorkspaceTools } from "./lazyChunks";
import { AccountSettingsDialog } from "../chrome/AccountSettingsDialog";
import { PaneResizer } from "../chrome/PaneResizer";
import { InitialisingScreen, LockScreen } from "../chrome/Screens";
import { ShortcutSheet } from "../chrome/ShortcutSheet";
import { TopBar } from "../chrome/TopBar";
import { UpdateBanner } from "../chrome/UpdateBanner";
import { updateBannerView } from "../chrome/updateBanner";
import { UpdateNoticeDialog } from "../chrome/UpdateNoticeDialog";
import { MessageList } from "../list/MessageList";
import { ReaderPane } from "../reader/ReaderPane";
import { Sidebar } from "../sidebar/Sidebar";
import { isEffectiveDark } from "../theme/applyTheme";
import { keptProjection } from "../state/keepEqual";
import { undoSendDelayOf } from "../state/shellState";
import { navTitle } from "./navigation";
import { ToastBanner, UndoSendPill } from "./Notices";
import { paneCallbacks } from "./paneCallbacks";
import { PaneBoundary } from "./PaneBoundary";
import { pageDeps, ShellController } from "./shellController";
import { useKeyboardMap } from "./useKeyboardMap";
import { useWindowChrome } from "./useWindowChrome";

// No pane shows an account's last sync time, which every sync writes: the
// panes get the accounts without it, so a sync that changed nothing else
// draws none of them. The account settings and the standalone reader take
// the accounts as stored.
function withoutSyncTime(accounts: MailAccount[]): MailAccount[] {
  return accounts.map((account) => {
    const shown = { ...account };
    delete shown.lastSyncDate;
    return shown;
  });
}

export function AppShell() {
  const { t, pref, setPref, lang } = useI18n();
  const [controller] = useState(() => new ShellController(pageDeps()));
  controller.bindLanguage(pref, setPref);
  const state = useSyncExternalStore(controller.store.subscribe, controller.store.get);
  const h = controller.handlers;
  const [cb] = useState(() => paneCallbacks(h, controller.store.get));
  const [paneAccounts] = useState(() => keptProjection(withoutSyncTime));

  useEffect(() => {
    controller.start();
    return () => controller.stop();
  }, [controller]);
  useKeyboardMap(controller);
  useWindowChrome(controller, state.resizing !== null);

  const bootstrap = state.bootstrap;
  if (bootstrap === null) {
    return <InitialisingScreen />;
  }
  if (state.locked) {
    return <LockScreen pin={state.lockPin} wrongPin={state.wrongPin} onPinChange={h.onLockPinChange} onUnlock={() => void h.onUnlock()} />;
  }

  const prefs = bootstrap.preferences;
  const nav = state.nav;
  const isTool = nav.kind === "tool";
  const isDark = isEffectiveDark(prefs.appearance);
  const title = navTitle(nav, t);
  const selectedRow = state.messages.find((m) => m.id === state.selectedId) ?? null;
  const accounts = paneAccounts(bootstrap.accounts);
  const accountOf = (id: string | undefined, list = bootstrap.accounts) => list.find((a) => a.id === id) ?? null;
  const folderAccount = nav.kind === "folder" ? accountOf(nav.accountId) : null;
  const banner = updateBannerView(state.updateResult, state.updateProgress, state.applyingUpdate, lang);
  const settingsAccount = state.accountSettings ? accountOf(state.accountSettings.accountId) : null;
  const showSidebar = !state.focusMode && !state.sidebarCollapsed;
  const resizer = (pane: "sidebar" | "list", width: number) => (
    <PaneResizer
      pane={pane}
      width={width}
      dragging={state.resizing === pane}
      onResizeStart={h.onResizeStart}
      onResize={h.onResize}
      onResizeEnd={h.onResizeEnd}
    />
  );

  return (
    <div className="app-shell">
      <TopBar
        title={title}
        syncing={state.syncing}
        isDark={isDark}
        sidebarCollapsed={state.sidebarCollapsed}
        languageMenuOpen={state.languageMenuOpen}
        closeToTray={prefs.closeToTray === true}
        maximized={state.maximized}
        pinSet={!!prefs.privacyPinHash}
        {...cb.topBar}
      />
      {banner !== null && <UpdateBanner view={banner} onApply={() => void h.onApplyUpdate()} onDismiss={h.onDismissUpdate} />}
      <div className="workspace-body">
        {showSidebar && (
          <PaneBoundary resetKey={bootstrap} className="sidebar">
            <Sidebar
              width={state.sidebarWidth}
              accounts={accounts}
              folders={bootstrap.folders}
              nav={nav}
              unreadInboxCount={bootstrap.folders.filter((f) => f.role === "inbox").reduce((n, f) => n + (Number(f.unreadCount) || 0), 0)}
              starredCount={typeof bootstrap.starredCount === "number" ? bootstrap.starredCount : state.messages.filter((m) => m.isStarred).length}
              todoCount={
                typeof bootstrap.todoCount === "number"
                  ? bootstrap.todoCount
                  : state.messages.filter((m) => m.label || m.note || m.snoozeUntil).length
              }
              attachmentCount={state.attachmentCount}
              templateCount={state.templates.length}
              syncing={state.syncing}
              syncStatusByAccount={state.syncStatusByAccount}
              autoSyncMinutes={prefs.autoSyncInterval}
              {...cb.sidebar}
            />
          </PaneBoundary>
        )}
        {showSidebar && resizer("sidebar", state.sidebarWidth)}
        {isTool ? (
          <Suspense fallback={<div className="app-initializing">{t("加载中…")}</div>}>
            <PaneBoundary resetKey={nav.tool} className="tool-page">
              <WorkspaceTools
                tool={nav.tool}
                appVersion={bootstrap.version}
                accounts={accounts}
                prefs={prefs}
                mcpInfo={bootstrap.mcp}
                updateResult={state.updateResult}
                updateProgress={state.updateProgress}
                {...cb.tools}
              />
            </PaneBoundary>
          </Suspense>
        ) : (
          <>
            {!state.focusMode && (
              <PaneBoundary resetKey={state.messages} className="message-list">
                <MessageList
                  width={state.listWidth}
                  title={title}
                  messages={state.messages}
                  accounts={accounts}
                  selectedId={state.selectedId}
                  multiMode={state.multiMode}
                  checkedIds={state.checkedIds}
                  selectionAnchorId={state.anchorId}
                  visibleIdsRef={controller.visibleIds}
                  searchText={state.searchText}
                  filter={state.filter}
                  accountFilterId={state.accountFilterId}
                  prefs={prefs}
                  isTrashView={nav.kind === "mailbox" && nav.view === "trash"}
                  canLoadOlder={folderAccount !== null && !folderAccount.isDemo}
                  loadingOlder={state.loadingOlder}
                  {...cb.list}
                />
              </PaneBoundary>
            )}
            {!state.focusMode && resizer("list", state.listWidth)}
            <PaneBoundary resetKey={state.detail ?? state.selectedId} className="reader-pane">
              <ReaderPane
                detail={state.detail}
                loadingDetail={state.loadingDetail}
                previewHeader={selectedRow}
                account={accountOf(state.detail?.message.accountId ?? selectedRow?.accountId, accounts)}
                isDark={isDark}
                focusMode={state.focusMode}
                {...cb.reader}
              />
            </PaneBoundary>
          </>
        )}
      </div>
      {/* While a dialog's chunk loads, nothing is shown in its place. */}
      <PaneBoundary resetKey={`${state.compose?.key}|${state.addAccountOpen}|${state.paletteOpen}|${state.standaloneId}`}>
        <Suspense fallback={null}>
          {state.compose !== null && (
            <ComposeModal
              key={state.compose.key}
              init={state.compose.init}
              accounts={accounts}
              templates={state.templates}
              contacts={state.contacts}
              undoSendDelay={undoSendDelayOf(bootstrap)}
              {...cb.composer}
            />
          )}
          {state.addAccountOpen && (
            <AddAccountModal providers={bootstrap.providers} onClose={h.onCloseAddAccount} onSaved={(a) => void h.onSaved(a)} />
          )}
          {state.paletteOpen && (
            <CommandPalette
              messages={state.messages}
              onClose={h.onClosePalette}
              onCompose={h.onCompose}
              onSyncAll={() => void h.onSyncAll()}
              onSelectNav={h.onSetNav}
              onSelectMessage={h.onPaletteSelectMessage}
              onSwitchTheme={(vibe) => void h.onSwitchTheme(vibe)}
              onSwitchLanguage={(choice) => void h.onSwitchLanguage(choice)}
              onShowShortcuts={h.onShowShortcuts}
            />
          )}
          {state.standaloneId !== null && (
            <StandaloneReaderModal
              messageId={state.standaloneId}
              allMessages={state.messages}
              accounts={bootstrap.accounts}
              onClose={h.onCloseStandalone}
              onNavigateId={h.onNavigateStandalone}
              onReply={(m, all) => void h.onStandaloneReply(m, all)}
              onForward={(m) => void h.onStandaloneForward(m)}
              onArchive={(m) => void h.onArchive(m)}
              onDelete={(m) => void h.onDelete(m)}
            />
          )}
        </Suspense>
      </PaneBoundary>
      {state.accountSettings !== null && settingsAccount !== null && (
        <AccountSettingsDialog
          account={settingsAccount}
          draft={state.accountSettings}
          onChange={h.onAccountSettingsChange}
          onSave={() => void h.onSaveAccountSettings()}
          onRemove={() => void h.onRemoveAccount()}
          onClose={h.onCloseAccountSettings}
        />
      )}
      {state.shortcutsOpen && <ShortcutSheet onClose={h.onCloseShortcuts} />}
      {state.updateNotice !== null && <UpdateNoticeDialog notice={state.updateNotice} onClose={h.onCloseUpdateNotice} />}
      {state.undoSend !== null ? (
        <UndoSendPill
          waiting={state.undoSend}
          note={state.toast?.sendOutcome ? state.toast.text : null}
          onUndoSend={h.onUndoSend}
          onSendNow={() => void h.onSendNow()}
        />
      ) : (
        state.toast !== null && <ToastBanner toast={state.toast} onUndo={() => void h.onUndo()} />
      )}
    </div>
  );
}
