// The engine behind AppShell: the page state, the bootstrap load, the list
// query with its sequence guard, the selection with its detail guard and the
// detail cache, automatic mark-as-read, toasts, the eight native events, and
// the context every action runs in. AppShell only renders the state and hands
// the callbacks (`handlers`) to the panes.
//
// Everything runs on the page's one script thread; only the order in which
// native answers arrive varies, and the guards keep a late answer from
// overwriting newer state.

import type { ActionContext, Ticker, ToastOptions } from "../actions/context";
import { composeFromTray } from "../actions/composeNew";
import { refillContacts, refillTemplates } from "../actions/refreshMail";
import { nativeApi, type NativeApi } from "../bridge/nativeApi";
import { eventsOn } from "../bridge/native";
import type { BootstrapPayload, MailTemplate, MessageDetailResult } from "../bridge/records";
import type { DictKey } from "../i18n/dictionary";
import {
  detectSystemLanguage,
  effectiveLanguage,
  normalizeLanguagePref,
  pick,
  translate,
  type Language,
  type LanguagePref,
} from "../i18n/language";
import { DetailCache } from "../state/detailCache";
import { LIST_WIDTH, SIDEBAR_WIDTH, readNumberSetting } from "../state/localSettings";
import { SelectionGuard } from "../state/selectionGuard";
import { SequenceGuard } from "../state/sequenceGuard";
import {
  initialShellState,
  navKey,
  withFolderReadOne,
  withMessage,
  type ShellState,
} from "../state/shellState";
import { keepEqual } from "../state/keepEqual";
import { createStore, type Store } from "../state/store";
import { SYNCED_RELOAD_DELAY_MS, burstThrottle, listQueryScheduler } from "../state/timers";
import { applyTheme } from "../theme/applyTheme";
import {
  NATIVE_EVENTS,
  newArrivalsText,
  updateCheckedNotice,
  withSyncStatus,
  withUpdateAvailable,
  withUpdateProgress,
  withUpdateReady,
  type NativeEventName,
} from "./nativeEvents";
import { createHandlers, type ShellHandlers } from "./handlers";

export const TOAST_MS = 3200;
/** The preference autoMarkReadDelay when it is missing. */
const DEFAULT_AUTO_MARK_READ_S = 2;

export interface ShellDeps {
  api: NativeApi;
  subscribe: (name: string, handler: (payload: unknown) => void) => () => void;
  /** The document is shown (visibility state "visible"). */
  isVisible: () => boolean;
  writeClipboard: (text: string) => Promise<void>;
  applyTheme: (vibe: unknown, appearance: unknown) => void;
  detectLanguage: () => Language;
  /** Where failures the page does not show are written ("Bootstrap failed:", "Query messages failed:"). */
  log: (message: string, error: unknown) => void;
  widths: () => { sidebarWidth: number; listWidth: number };
}

export function pageDeps(): ShellDeps {
  return {
    api: nativeApi,
    subscribe: eventsOn,
    isVisible: () => typeof document === "undefined" || document.visibilityState === "visible",
    writeClipboard: (text) =>
      navigator.clipboard ? navigator.clipboard.writeText(text) : Promise.reject(new Error("no clipboard")),
    applyTheme,
    detectLanguage: () => detectSystemLanguage(),
    log: (message, error) => console.error(message, error),
    widths: () => ({ sidebarWidth: readNumberSetting(SIDEBAR_WIDTH), listWidth: readNumberSetting(LIST_WIDTH) }),
  };
}

/** A mark on the page's timeline, the first time only (the desktop benchmark reads them). */
function markOnce(name: string): void {
  if (typeof performance !== "undefined" && performance.getEntriesByName(name).length === 0) performance.mark(name);
}

/** One key per list: the view and what narrows it (a change queries the list again). */
function listKey(s: ShellState): string {
  return [navKey(s.nav), s.searchText, s.filter, s.accountFilterId].join("\n");
}

function intervalTicker(ms: number): Ticker {
  let timer: ReturnType<typeof setInterval> | null = null;
  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  return {
    start(tick) {
      stop();
      timer = setInterval(tick, ms);
    },
    stop,
  };
}

export class ShellController {
  readonly store: Store<ShellState>;
  readonly cache = new DetailCache<MessageDetailResult>();
  readonly ctx: ActionContext;
  readonly handlers: ShellHandlers;
  /**
   * The ids of the rows the list shows, in display order (also those beyond
   * its render count): published by the list after each drawing that changed
   * them, empty while no list is shown. The keyboard map reads it.
   */
  readonly visibleIds: { current: string[] } = { current: [] };

  private readonly listGuard = new SequenceGuard();
  private readonly selection = new SelectionGuard();
  private readonly syncedReload = burstThrottle(SYNCED_RELOAD_DELAY_MS, () => this.reloadAfterSync());
  private readonly queryScheduler = listQueryScheduler(() => void this.query());
  private readonly undoSendTicker = intervalTicker(1000);
  private toastTimer: ReturnType<typeof setTimeout> | null = null;
  private autoRead: { id: string; timer: ReturnType<typeof setTimeout> } | null = null;
  private lastTrayLanguage = "";
  private loadedOnce = false;
  /**
   * The first list query, sent beside the first bootstrap rather than after
   * it (the list's view needs nothing from the bootstrap): the view it asked
   * for and whether it got an answer. The bootstrap's arrival queries again
   * only when that query was for another view or failed. The templates (the
   * sidebar counts them) go out with them and arrive in the same update.
   */
  private early: { key: string; answered: Promise<boolean>; templates: Promise<MailTemplate[] | null> } | null = null;
  /** The contacts are only for the composer: they load once the first list and its reader have their answers. */
  private contactsAfterFirstList = true;
  private languagePref: LanguagePref = "system";
  private setPagePref: (pref: LanguagePref) => void = () => {};
  private unsubscribers: Array<() => void> = [];
  private stopWatching: () => void = () => {};
  private watched: ShellState;

  constructor(private readonly deps: ShellDeps) {
    this.store = createStore(initialShellState(deps.widths()));
    this.watched = this.store.get();
    const controller = this;
    this.ctx = {
      api: deps.api,
      get: () => this.store.get(),
      update: (change) => this.store.update(change),
      cache: this.cache,
      query: () => this.query().then(() => undefined),
      reload: () => this.reload(),
      toast: (text, options) => this.toast(text, options),
      lang: () => this.lang(),
      t: (key: DictKey) => translate(this.lang(), key),
      tr: (zh, en, ja) => pick(this.lang(), zh, en, ja),
      cancelAutoMarkRead: (id) => {
        if (this.autoRead?.id === id) this.cancelAutoRead();
      },
      writeClipboard: deps.writeClipboard,
      get undoSendTicker() {
        return controller.undoSendTicker;
      },
      detectLanguage: deps.detectLanguage,
      setLanguagePref: (pref) => this.setLanguagePref(pref),
      applyTheme: deps.applyTheme,
    };
    this.handlers = createHandlers(this);
  }

  /** The I18nProvider's preference and setter, handed over on every render. */
  bindLanguage(pref: LanguagePref, setPref: (pref: string) => void): void {
    this.languagePref = pref;
    this.setPagePref = setPref;
  }

  lang(): Language {
    return effectiveLanguage(this.languagePref, this.deps.detectLanguage());
  }

  private setLanguagePref(pref: LanguagePref): void {
    this.languagePref = pref;
    this.setPagePref(pref);
  }

  /** First showing: subscribe to the events and load the bootstrap. Safe to call again after stop(). */
  start(): void {
    if (this.unsubscribers.length > 0) return;
    this.watched = this.store.get();
    this.stopWatching = this.store.subscribe(() => this.watch());
    for (const name of NATIVE_EVENTS) {
      this.unsubscribers.push(this.deps.subscribe(name, (payload) => this.onEvent(name, payload)));
    }
    if (this.store.get().bootstrap === null && !this.loadedOnce) {
      this.early = {
        key: listKey(this.store.get()),
        answered: this.query({ quiet: true }),
        templates: this.deps.api.getTemplates().then(
          (templates) => templates,
          () => null,
        ),
      };
    }
    void this.reload();
  }

  /** AppShell goes away: subscriptions end and no timer of the page survives it. */
  stop(): void {
    for (const off of this.unsubscribers.splice(0)) off();
    this.stopWatching();
    this.syncedReload.cancel();
    this.queryScheduler.cancel();
    this.undoSendTicker.stop();
    this.cancelAutoRead();
    if (this.toastTimer !== null) clearTimeout(this.toastTimer);
    this.toastTimer = null;
  }

  // ---- Reactions to state changes ------------------------------------------

  /** The list query runs by itself when a bootstrap first exists and whenever the view changes; details follow the selection. */
  private watch(): void {
    const prev = this.watched;
    const next = this.store.get();
    this.watched = next;
    if (next.bootstrap !== null) {
      if (prev.bootstrap === null) {
        this.firstBootstrap(next);
      } else if (listKey(prev) !== listKey(next)) {
        this.queryScheduler.changed(next.searchText);
      }
    }
    if (prev.selectedId !== next.selectedId) this.selectionChanged(next.selectedId);
  }

  /** The first bootstrap is in: the list of its view, unless the early query has it (or will). */
  private firstBootstrap(next: ShellState): void {
    const early = this.early;
    this.early = null;
    if (early === null || early.key !== listKey(next)) {
      this.queryScheduler.changed(next.searchText);
      return;
    }
    void early.answered.then((answered) => {
      // Failed (no store yet, say): asked again now that the bootstrap is
      // there, unless the view has moved on and queried by itself.
      if (!answered && listKey(this.store.get()) === early.key) void this.query();
    });
  }

  // ---- Bootstrap -------------------------------------------------------------

  async reload(): Promise<BootstrapPayload | null> {
    let bootstrap: BootstrapPayload;
    try {
      bootstrap = await this.deps.api.getBootstrap();
    } catch (error) {
      this.deps.log("Bootstrap failed:", error);
      return null;
    }
    const prefs = bootstrap.preferences;
    const first = !this.loadedOnce;
    this.loadedOnce = true;
    // The workspace's first paint carries its list and templates: one render
    // of every pane instead of three. Not a long wait: the store answers or
    // fails at once.
    const early = first ? this.early : null;
    const templates = early !== null ? (await Promise.all([early.templates, early.answered]))[0] : null;
    if (first) markOnce("corvane:bootstrap");
    this.store.update((s) => {
      // A reload equal to the bootstrap shown keeps its objects, and the panes drawn from it stay as they are.
      const kept = keepEqual(s.bootstrap, bootstrap);
      const next = {
        bootstrap: kept,
        templates: templates ?? s.templates,
        attachmentCount: typeof bootstrap.attachmentCount === "number" ? bootstrap.attachmentCount : s.attachmentCount,
        locked: s.locked || (first && prefs.lockOnLaunch === true && !!prefs.privacyPinHash),
      };
      const same = next.bootstrap === s.bootstrap && next.templates === s.templates && next.attachmentCount === s.attachmentCount && next.locked === s.locked;
      return same ? s : { ...s, ...next };
    });
    this.deps.applyTheme(prefs.visualVibe, prefs.appearance);
    this.setLanguagePref(normalizeLanguagePref(prefs.language));
    const tray = this.lang();
    if (tray !== this.lastTrayLanguage) {
      this.lastTrayLanguage = tray;
      this.deps.api.setTrayLanguage(tray).catch(() => {});
    }
    if (first && templates === null) refillTemplates(this.ctx);
    return bootstrap;
  }

  // ---- List query ------------------------------------------------------------

  /**
   * Queries the list of the current view; true when the native side answered
   * (whether or not a newer query had taken over meanwhile). quiet: a failure
   * is not logged (the early query, asked again after the bootstrap).
   */
  async query(options: { quiet?: boolean } = {}): Promise<boolean> {
    const s = this.store.get();
    if (s.nav.kind === "tool") {
      this.listGuard.invalidate();
      return true;
    }
    const ticket = this.listGuard.next();
    const folder = s.nav.kind === "folder" ? s.nav : null;
    let messages;
    try {
      messages = await this.deps.api.queryMessages({
        view: folder ? "folder" : s.nav.kind === "mailbox" ? s.nav.view : "unifiedInbox",
        accountId: folder ? folder.accountId : s.accountFilterId,
        folderId: folder ? folder.folderId : "",
        searchText: s.searchText,
        filter: s.filter,
      });
    } catch (error) {
      if (!options.quiet) this.deps.log("Query messages failed:", error);
      return false;
    }
    if (!this.listGuard.isCurrent(ticket)) return true;
    markOnce("corvane:list");
    const answer = messages;
    this.store.update((state) => {
      // Rows equal to those shown keep their objects: only changed rows draw again.
      const rows = keepEqual(state.messages, answer);
      if (rows.length === 0) {
        return { ...state, messages: rows, selectedId: null, userChosenId: null, detail: null, loadingDetail: false };
      }
      if (state.selectedId === null || !rows.some((m) => m.id === state.selectedId)) {
        return { ...state, messages: rows, selectedId: rows[0].id, userChosenId: null };
      }
      return rows === state.messages ? state : { ...state, messages: rows };
    });
    // The selection's detail, if it was asked for, is on its way now.
    if (this.contactsAfterFirstList && !this.store.get().loadingDetail) this.loadDeferredContacts();
    return true;
  }

  private loadDeferredContacts(): void {
    if (!this.contactsAfterFirstList) return;
    this.contactsAfterFirstList = false;
    refillContacts(this.ctx);
  }

  // ---- Selection, detail and automatic mark-as-read --------------------------

  private selectionChanged(id: string | null): void {
    this.cancelAutoRead();
    const ticket = this.selection.select(id);
    if (id === null) {
      this.store.update((s) => ({ ...s, detail: null, loadingDetail: false }));
      return;
    }
    const cached = this.cache.usable(id);
    if (cached) {
      this.store.update((s) => ({ ...s, detail: cached, loadingDetail: false }));
      this.armAutoRead(cached);
      return;
    }
    this.store.update((s) => ({ ...s, loadingDetail: true }));
    this.deps.api.getMessageDetail(id).then(
      (detail) => {
        this.loadDeferredContacts();
        if (!this.selection.isCurrent(ticket)) return;
        if (detail !== null) this.cache.store(id, detail);
        this.store.update((s) => ({ ...s, detail, loadingDetail: false }));
        if (detail !== null) this.armAutoRead(detail);
      },
      () => {
        this.loadDeferredContacts();
        if (this.selection.isCurrent(ticket)) this.store.update((s) => ({ ...s, loadingDetail: false }));
      },
    );
  }

  /** The user chose the message that is already selected: it may now be marked read. */
  rechoose(id: string): void {
    const s = this.store.get();
    if (s.selectedId !== id) return;
    this.store.update((state) => ({ ...state, userChosenId: id, anchorId: id }));
    if (s.detail !== null && s.detail.message.id === id && this.autoRead?.id !== id) this.armAutoRead(s.detail);
  }

  private armAutoRead(detail: MessageDetailResult): void {
    const s = this.store.get();
    const message = detail.message;
    if (message.isRead || s.bootstrap === null || s.userChosenId !== message.id || !this.deps.isVisible()) return;
    const pref = s.bootstrap.preferences.autoMarkReadDelay;
    const delayS = typeof pref === "number" && Number.isFinite(pref) ? pref : DEFAULT_AUTO_MARK_READ_S;
    if (delayS < 0) return;
    this.cancelAutoRead();
    const id = message.id;
    this.autoRead = { id, timer: setTimeout(() => void this.autoMarkRead(id), delayS * 1000) };
  }

  private cancelAutoRead(): void {
    if (this.autoRead !== null) clearTimeout(this.autoRead.timer);
    this.autoRead = null;
  }

  private async autoMarkRead(id: string): Promise<void> {
    this.autoRead = null;
    const s = this.store.get();
    if (s.selectedId !== id || s.userChosenId !== id || !this.deps.isVisible()) return;
    this.store.update((state) => ({ ...state, userChosenId: null }));
    try {
      await this.deps.api.toggleRead(id, true);
    } catch {
      return;
    }
    const folderId = s.messages.find((m) => m.id === id)?.folderId ?? s.detail?.message.folderId ?? "";
    this.store.update((state) => {
      const next = withMessage(state, id, { isRead: true });
      return { ...next, bootstrap: withFolderReadOne(next.bootstrap, folderId) };
    });
    const detail = this.store.get().detail;
    if (detail !== null && detail.message.id === id) this.cache.store(id, detail);
  }

  // ---- Toasts ------------------------------------------------------------------

  toast(text: string, options: ToastOptions = {}): void {
    if (this.toastTimer !== null) clearTimeout(this.toastTimer);
    this.toastTimer = setTimeout(() => {
      this.toastTimer = null;
      this.store.update((s) => ({ ...s, toast: null }));
    }, TOAST_MS);
    this.store.update((s) => ({
      ...s,
      toast: { text, offersUndo: options.offersUndo === true, sendOutcome: options.sendOutcome === true },
    }));
  }

  // ---- Native events -------------------------------------------------------------

  private reloadAfterSync(): void {
    this.cache.clear();
    void this.reload();
    void this.query();
    refillContacts(this.ctx);
  }

  private onEvent(name: NativeEventName, payload: unknown): void {
    const update = (change: (s: ShellState, payload: unknown) => ShellState) =>
      this.store.update((s) => change(s, payload));
    switch (name) {
      case "mail:synced":
        this.syncedReload.trigger();
        break;
      case "mail:sync-status":
        update(withSyncStatus);
        break;
      case "mail:new-arrivals": {
        const text = newArrivalsText(this.lang(), payload);
        if (text !== null) this.toast(text);
        break;
      }
      case "app:open-compose":
        composeFromTray(this.ctx);
        break;
      case "app:update-available":
        update(withUpdateAvailable);
        break;
      case "app:update-progress":
        update(withUpdateProgress);
        break;
      case "app:update-ready":
        update(withUpdateReady);
        break;
      case "app:update-checked": {
        const notice = updateCheckedNotice(this.lang(), payload);
        if (notice !== null) this.store.update((s) => ({ ...s, updateNotice: notice }));
        break;
      }
    }
  }
}
