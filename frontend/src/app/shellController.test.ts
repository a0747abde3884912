// AppShell's state engine without React: bootstrap, events, list query,
// selection and detail, automatic mark-as-read and toasts, over a native side
// whose answers (and their order) the test controls, on fake timers.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NativeApi } from "../bridge/nativeApi";
import type { BootstrapPayload, MailMessage } from "../bridge/records";
import { account, detailOf, message } from "../actions/testing";
import type { LanguagePref } from "../i18n/language";
import { ShellController, type ShellDeps } from "./shellController";

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/** A native side: each operation answers from `answers` at once, or waits when marked "manual". */
function fakeNative(answers: Record<string, unknown>) {
  const calls: Array<[string, unknown[]]> = [];
  const waiting: Array<[string, unknown[], Pending]> = [];
  const api = new Proxy({} as NativeApi, {
    get: (_t, name: string) =>
      (...args: unknown[]) => {
        calls.push([name, args]);
        const answer = answers[name];
        if (answer === "manual") return new Promise((resolve, reject) => waiting.push([name, args, { resolve, reject }]));
        if (answer instanceof Error) return Promise.reject(answer);
        return Promise.resolve(typeof answer === "function" ? (answer as (...a: unknown[]) => unknown)(...args) : answer);
      },
  });
  return {
    api,
    calls,
    count: (name: string) => calls.filter(([n]) => n === name).length,
    /** Answers the oldest waiting call of an operation. */
    answer(name: string, value: unknown, index = 0) {
      const at = waiting.map(([n], i) => (n === name ? i : -1)).filter((i) => i >= 0)[index];
      const [, , pending] = waiting.splice(at, 1)[0];
      pending.resolve(value);
    },
  };
}

const inboxFolder = { id: "inbox1", accountId: "acc1", imapName: "INBOX", displayName: "INBOX", role: "inbox", unreadCount: 2, totalCount: 9 };

function bootstrapWith(prefs: Record<string, unknown> = {}): BootstrapPayload {
  return {
    version: "4.1.0",
    accounts: [account("acc1")],
    folders: [inboxFolder],
    preferences: { language: "zh-Hans", appearance: "light", visualVibe: "swiss", autoMarkReadDelay: 2, undoSendDelay: 5, ...prefs },
    providers: [],
    mcp: { binaryPath: "", binaryExists: false, configJson: "", toolCount: 14 },
    undoLabel: "",
    attachmentCount: 7,
    starredCount: 1,
    todoCount: 0,
  } as unknown as BootstrapPayload;
}

let emit: (name: string, payload: unknown) => void;
let visible = true;
let themes: string[];
let logged: string[];

function shell(answers: Record<string, unknown>) {
  const native = fakeNative({ getTemplates: [], getContacts: [], setTrayLanguage: undefined, ...answers });
  const handlers = new Map<string, (p: unknown) => void>();
  emit = (name, payload) => handlers.get(name)?.(payload);
  const deps: ShellDeps = {
    api: native.api,
    subscribe: (name, handler) => {
      handlers.set(name, handler);
      return () => handlers.delete(name);
    },
    isVisible: () => visible,
    writeClipboard: async () => {},
    applyTheme: (vibe, appearance) => themes.push(`${vibe}|${appearance}`),
    detectLanguage: () => "en",
    log: (text) => logged.push(text),
    widths: () => ({ sidebarWidth: 228, listWidth: 336 }),
  };
  const controller = new ShellController(deps);
  let pref = "system";
  const setPref = (p: string) => {
    pref = p;
    controller.bindLanguage(p as LanguagePref, setPref);
  };
  controller.bindLanguage("system", setPref);
  return { controller, native, state: () => controller.store.get(), pref: () => pref, handlers };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const list = (...ids: string[]): MailMessage[] => ids.map((id) => message(id));

beforeEach(() => {
  vi.useFakeTimers();
  visible = true;
  themes = [];
  logged = [];
});
afterEach(() => vi.useRealTimers());

describe("start and bootstrap", () => {
  it("subscribes to the eight events, loads the bootstrap and queries the unified inbox", async () => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: list("a", "b"), getMessageDetail: null });
    s.controller.start();
    expect(s.handlers.size).toBe(8);
    await flush();
    expect(s.state().bootstrap?.version).toBe("4.1.0");
    expect(s.state().attachmentCount).toBe(7);
    expect(themes).toEqual(["swiss|light"]);
    expect(s.pref()).toBe("zh-Hans");
    expect(s.native.calls.find(([n]) => n === "setTrayLanguage")?.[1]).toEqual(["zh-Hans"]);
    expect(s.native.calls.find(([n]) => n === "queryMessages")?.[1]).toEqual([
      { view: "unifiedInbox", accountId: "", folderId: "", searchText: "", filter: "all" },
    ]);
    expect([s.native.count("getTemplates"), s.native.count("getContacts")]).toEqual([1, 1]);
    s.controller.stop();
    expect(s.handlers.size).toBe(0);
  });

  it("the first list query goes out beside the bootstrap, and the bootstrap's arrival does not ask again", async () => {
    const s = shell({ getBootstrap: "manual", queryMessages: "manual", getMessageDetail: "manual", getTemplates: "manual" });
    const seen: Array<[boolean, number]> = [];
    s.controller.store.subscribe(() => seen.push([s.state().bootstrap !== null, s.state().templates.length]));
    s.controller.start();
    await flush();
    expect(s.native.calls.map(([n]) => n).sort()).toEqual(["getBootstrap", "getTemplates", "queryMessages"]);
    // The list may come first: its reader is asked for at once, the contacts wait for it.
    s.native.answer("queryMessages", list("a", "b"));
    await flush();
    expect(s.state().selectedId).toBe("a");
    expect([s.native.count("getMessageDetail"), s.native.count("getContacts")]).toEqual([1, 0]);
    s.native.answer("getBootstrap", bootstrapWith());
    await flush();
    expect(s.state().bootstrap).toBeNull();
    s.native.answer("getTemplates", [{ id: "t1", name: "Thanks" }]);
    await flush();
    // The bootstrap and the templates arrive in one update.
    expect(seen.filter(([hasBootstrap]) => hasBootstrap)[0]).toEqual([true, 1]);
    expect([s.native.count("queryMessages"), s.native.count("getTemplates"), s.native.count("getContacts")]).toEqual([1, 1, 0]);
    s.native.answer("getMessageDetail", detailOf(message("a")));
    await flush();
    expect(s.native.count("getContacts")).toBe(1);
    expect(s.state().messages.map((m) => m.id)).toEqual(["a", "b"]);
  });

  it("a bootstrap that comes first waits for the early list: the workspace's first paint has its rows", async () => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: "manual", getMessageDetail: null });
    s.controller.start();
    await flush();
    expect(s.state().bootstrap).toBeNull();
    s.native.answer("queryMessages", list("a"));
    await flush();
    expect(s.state().bootstrap).not.toBeNull();
    expect(s.native.count("queryMessages")).toBe(1);
  });

  it.each([
    ["fails before the bootstrap", true],
    ["fails after the bootstrap", false],
  ])("an early list query that %s is asked again, once, and its failure is not logged", async (_name, failFirst) => {
    let answers = 0;
    const s = shell({
      getBootstrap: "manual",
      queryMessages: () => (answers++ === 0 ? Promise.reject(new Error("存储尚未初始化")) : list("a")),
      getMessageDetail: null,
    });
    s.controller.start();
    if (failFirst) await flush();
    s.native.answer("getBootstrap", bootstrapWith());
    await flush();
    expect(s.native.count("queryMessages")).toBe(2);
    expect(s.state().messages.map((m) => m.id)).toEqual(["a"]);
    expect(logged).toEqual([]);
    expect(s.native.count("getContacts")).toBe(1);
  });

  it("templates that failed beside the first bootstrap are asked for again", async () => {
    let calls = 0;
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: [], getTemplates: () => (calls++ === 0 ? Promise.reject(new Error("busy")) : [{ id: "t1" }]) });
    s.controller.start();
    await flush();
    expect(s.state().templates.map((t) => t.id)).toEqual(["t1"]);
  });

  it("an empty first list loads the contacts at once", async () => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: [] });
    s.controller.start();
    await flush();
    expect(s.native.count("getContacts")).toBe(1);
  });

  it("a failed first load keeps the start screen until a later reload succeeds", async () => {
    let fail = true;
    const s = shell({ getBootstrap: () => (fail ? Promise.reject(new Error("存储尚未初始化")) : bootstrapWith()), queryMessages: [] });
    s.controller.start();
    await flush();
    expect(s.state().bootstrap).toBeNull();
    expect(logged).toEqual(["Bootstrap failed:"]);
    fail = false;
    emit("mail:synced", {});
    await vi.advanceTimersByTimeAsync(450);
    expect(s.state().bootstrap).not.toBeNull();
  });

  it.each([
    ["lock on launch with a PIN locks", { lockOnLaunch: true, privacyPinHash: "set" }, true],
    ["lock on launch without a PIN does not", { lockOnLaunch: true }, false],
    ["a PIN without lock on launch does not", { privacyPinHash: "set" }, false],
  ])("%s", async (_name, prefs, locked) => {
    const s = shell({ getBootstrap: bootstrapWith(prefs), queryMessages: [] });
    s.controller.start();
    await flush();
    expect(s.state().locked).toBe(locked);
  });

  it("the tray hears the language only when it changes", async () => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: [] });
    s.controller.start();
    await flush();
    await s.controller.reload();
    expect(s.native.count("setTrayLanguage")).toBe(1);
  });

  it("a malformed bootstrap answer is a failed load, not a broken page", async () => {
    const s = shell({ getBootstrap: () => Promise.reject(new Error("GetBootstrap: the answer is not a bootstrap record")), queryMessages: [] });
    s.controller.start();
    await flush();
    expect(s.state().bootstrap).toBeNull();
  });
});

describe("'mail:synced'", () => {
  it("three events 100 ms apart: one reload and one query, 450 ms after the first; a fourth at 600 ms: another", async () => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: [] });
    s.controller.start();
    await flush();
    const base = [s.native.count("getBootstrap"), s.native.count("queryMessages"), s.native.count("getContacts")];
    for (let i = 0; i < 3; i++) {
      emit("mail:synced", { accountId: "acc1", newCount: 1 });
      await vi.advanceTimersByTimeAsync(100);
    }
    // 300 ms after the first.
    expect(s.native.count("getBootstrap")).toBe(base[0]);
    await vi.advanceTimersByTimeAsync(149);
    expect(s.native.count("getBootstrap")).toBe(base[0]);
    await vi.advanceTimersByTimeAsync(1);
    expect([s.native.count("getBootstrap"), s.native.count("queryMessages"), s.native.count("getContacts")]).toEqual(base.map((n) => n + 1));
    await vi.advanceTimersByTimeAsync(150); // 600 ms after the first
    emit("mail:synced", {});
    await vi.advanceTimersByTimeAsync(449);
    expect(s.native.count("getBootstrap")).toBe(base[0] + 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.native.count("getBootstrap")).toBe(base[0] + 2);
  });

  it("answers equal to what is shown keep the state as it is; a changed row alone is new", async () => {
    let starred = "";
    // Fresh objects on every answer, as parsed JSON is.
    const s = shell({
      getBootstrap: () => bootstrapWith(),
      queryMessages: () => list("a", "b", "c").map((m) => ({ ...m, isStarred: m.id === starred })),
      getMessageDetail: (id: string) => detailOf(message(id)),
    });
    s.controller.start();
    await flush();
    const shown = s.state();
    expect(shown.messages.map((m) => m.id)).toEqual(["a", "b", "c"]);
    emit("mail:synced", { accountId: "acc1", newCount: 0 });
    await vi.advanceTimersByTimeAsync(450);
    expect(s.native.count("queryMessages")).toBe(2);
    expect(s.state().bootstrap).toBe(shown.bootstrap);
    expect(s.state().messages).toBe(shown.messages);

    starred = "b";
    emit("mail:synced", { accountId: "acc1", newCount: 0 });
    await vi.advanceTimersByTimeAsync(450);
    const [a, b, c] = s.state().messages;
    expect(b.isStarred).toBe(true);
    expect(b).not.toBe(shown.messages[1]);
    expect(a).toBe(shown.messages[0]);
    expect(c).toBe(shown.messages[2]);
    expect(s.state().bootstrap).toBe(shown.bootstrap);
  });
});

describe("list query", () => {
  it("two queries answered in reverse order: only the later one is shown", async () => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: "manual", getMessageDetail: null });
    s.controller.start();
    await flush();
    s.native.answer("queryMessages", list("first"));
    await flush();
    s.controller.handlers.onFilterChange("unread");
    s.controller.handlers.onFilterChange("starred");
    s.native.answer("queryMessages", list("late"), 1);
    await flush();
    s.native.answer("queryMessages", list("stale"));
    await flush();
    expect(s.state().messages.map((m) => m.id)).toEqual(["late"]);
  });

  it("a switch to a tool drops the answer on its way; the list keeps its content", async () => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: "manual", getMessageDetail: null });
    s.controller.start();
    await flush();
    s.native.answer("queryMessages", list("a"));
    await flush();
    s.controller.handlers.onSelectNav({ kind: "mailbox", view: "starred" });
    s.controller.handlers.onSelectNav({ kind: "tool", tool: "rules" });
    s.native.answer("queryMessages", list("starred1"));
    await flush();
    expect(s.state().messages.map((m) => m.id)).toEqual(["a"]);
    expect(s.native.count("queryMessages")).toBe(2);
  });

  it("a folder is queried as a folder and its server is asked for news; a demo account's is not", async () => {
    const demo = account("demo", { isDemo: true });
    const s = shell({ getBootstrap: { ...bootstrapWith(), accounts: [account("acc1"), demo] }, queryMessages: [], syncFolder: 0 });
    s.controller.start();
    await flush();
    s.controller.handlers.onAccountFilterChange("acc1");
    s.controller.handlers.onSelectNav({ kind: "folder", accountId: "acc1", folderId: "f9", title: "A · Work" });
    s.controller.handlers.onSelectNav({ kind: "folder", accountId: "demo", folderId: "d1", title: "D · INBOX" });
    await flush();
    expect(s.native.calls.filter(([n]) => n === "syncFolder").map(([, a]) => a)).toEqual([["acc1", "f9"]]);
    expect(s.native.calls.filter(([n]) => n === "queryMessages").slice(-2).map(([, a]) => a[0])).toEqual([
      { view: "folder", accountId: "acc1", folderId: "f9", searchText: "", filter: "all" },
      { view: "folder", accountId: "demo", folderId: "d1", searchText: "", filter: "all" },
    ]);
  });

  it("typing queries once, 180 ms after the last change; a cleared box at once", async () => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: [] });
    s.controller.start();
    await flush();
    const before = s.native.count("queryMessages");
    for (const text of ["i", "in", "inv"]) {
      s.controller.handlers.onSearchChange(text);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(s.native.count("queryMessages")).toBe(before);
    await vi.advanceTimersByTimeAsync(80);
    expect(s.native.count("queryMessages")).toBe(before + 1);
    s.controller.handlers.onSearchChange("");
    expect(s.native.count("queryMessages")).toBe(before + 2);
  });

  it.each([
    ["nothing selected: the first row, not user-chosen", null, list("a", "b"), "a"],
    ["the selection is listed: it stays", "b", list("a", "b"), "b"],
    ["the selection is gone: the first row", "z", list("a", "b"), "a"],
    ["an empty answer: no selection", "a", [], null],
  ])("%s", async (_name, selected, answer, expected) => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: "manual", getMessageDetail: null });
    s.controller.start();
    await flush();
    s.controller.store.update((st) => ({ ...st, selectedId: selected, userChosenId: selected }));
    s.native.answer("queryMessages", answer);
    await flush();
    expect(s.state().selectedId).toBe(expected);
    if (expected !== selected) expect(s.state().userChosenId).toBeNull();
  });

  it("a failed query keeps list and selection", async () => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: new Error("disk I/O error") });
    s.controller.start();
    await flush();
    expect(logged).toContain("Query messages failed:");
    expect(s.state().messages).toEqual([]);
  });
});

describe("selection and detail", () => {
  // The list answers m1, m2: the list itself selects m1 (not user-chosen).
  async function started(answers: Record<string, unknown>, prefs: Record<string, unknown> = {}) {
    const s = shell({ getBootstrap: bootstrapWith(prefs), queryMessages: list("m1", "m2"), toggleRead: undefined, ...answers });
    s.controller.start();
    await flush();
    return s;
  }

  it("the detail of a message no longer selected is dropped", async () => {
    const s = await started({ getMessageDetail: "manual" });
    s.controller.handlers.onSelectMessage("m1");
    s.controller.handlers.onSelectMessage("m2");
    s.native.answer("getMessageDetail", detailOf(message("m2")), 1);
    s.native.answer("getMessageDetail", detailOf(message("m1")));
    await flush();
    expect(s.state().detail?.message.id).toBe("m2");
    expect(s.state().loadingDetail).toBe(false);
  });

  it("a complete cached detail is shown at once; a header-only one is fetched again", async () => {
    const s = await started({ getMessageDetail: (id: string) => detailOf(message(id, { isBodyLoaded: id === "m1" })) });
    for (const id of ["m1", "m2", "m1", "m2"]) {
      s.controller.handlers.onSelectMessage(id);
      await flush();
    }
    expect(s.native.calls.filter(([n]) => n === "getMessageDetail").map(([, a]) => a[0])).toEqual(["m1", "m2", "m2"]);
  });

  it("a failed detail ends loading and keeps what was shown", async () => {
    const s = await started({ getMessageDetail: (id: string) => (id === "m1" ? detailOf(message("m1")) : Promise.reject(new Error("gone"))) });
    s.controller.handlers.onSelectMessage("m1");
    await flush();
    s.controller.handlers.onSelectMessage("m2");
    await flush();
    expect([s.state().detail?.message.id, s.state().loadingDetail]).toEqual(["m1", false]);
  });

  it.each<[string, Record<string, unknown>, "click" | "auto" | "click-again", boolean, number, boolean]>([
    ["a message the user chose is marked read after the delay", {}, "click", true, 2000, true],
    ["not before it", {}, "click", true, 1999, false],
    ["0 marks it as soon as the detail is shown", { autoMarkReadDelay: 0 }, "click", true, 0, true],
    ["-1 never", { autoMarkReadDelay: -1 }, "click", true, 60_000, false],
    ["the first row selected by the list is never marked", {}, "auto", true, 60_000, false],
    ["the same row clicked afterwards is", {}, "click-again", true, 2000, true],
    ["a page hidden before the delay ends keeps it unread", {}, "click", false, 2000, false],
  ])("%s", async (_name, prefs, how, stayVisible, wait, marked) => {
    const s = await started({ getMessageDetail: (id: string) => detailOf(message(id)) }, prefs);
    expect(s.state().selectedId).toBe("m1");
    if (how === "click") s.controller.handlers.onSelectMessage("m2");
    if (how === "click-again") s.controller.handlers.onSelectMessage("m1");
    await flush();
    visible = stayVisible;
    await vi.advanceTimersByTimeAsync(wait);
    expect(s.native.count("toggleRead")).toBe(marked ? 1 : 0);
    if (marked) {
      const id = s.state().selectedId!;
      expect(s.native.calls.find(([n]) => n === "toggleRead")?.[1]).toEqual([id, true]);
      expect(s.state().detail?.message.isRead).toBe(true);
      expect(s.controller.cache.usable(id)?.message.isRead).toBe(true);
      expect(s.state().bootstrap?.folders[0].unreadCount).toBe(1);
      expect(s.state().userChosenId).toBeNull();
    }
  });

  it("choosing another message before the delay cancels the mark", async () => {
    const s = await started({ getMessageDetail: (id: string) => detailOf(message(id)) });
    s.controller.handlers.onSelectMessage("m1");
    await vi.advanceTimersByTimeAsync(1000);
    s.controller.handlers.onSelectMessage("m2");
    await vi.advanceTimersByTimeAsync(1500);
    expect(s.native.count("toggleRead")).toBe(0);
  });
});

describe("native events", () => {
  async function started() {
    const s = shell({ getBootstrap: bootstrapWith({ language: "en" }), queryMessages: [] });
    s.controller.start();
    await flush();
    return s;
  }

  it("sync status is kept per account, unchanged entries are not replaced", async () => {
    const s = await started();
    emit("mail:sync-status", { accountId: "acc1", status: "syncing", error: "" });
    const first = s.state().syncStatusByAccount;
    emit("mail:sync-status", { accountId: "acc1", status: "syncing", error: "" });
    expect(s.state().syncStatusByAccount).toBe(first);
    emit("mail:sync-status", { accountId: "acc1", status: "error", error: "535" });
    emit("mail:sync-status", { status: "done" });
    emit("mail:sync-status", null);
    expect(s.state().syncStatusByAccount).toEqual({ acc1: { accountId: "acc1", status: "error", error: "535" } });
  });

  it.each([
    ["one email", { count: 1, latestSubject: "" }, "1 new email"],
    ["two with a subject", { count: 2, latestSubject: "Invoice" }, "2 new emails: Invoice"],
    ["none", { count: 0, latestSubject: "x" }, null],
    ["a malformed payload", { count: "3" }, null],
  ])("new arrivals: %s", async (_name, payload, text) => {
    const s = await started();
    emit("mail:new-arrivals", payload);
    expect(s.state().toast?.text ?? null).toBe(text);
  });

  it("a toast lasts 3.2 seconds, and a newer one restarts the time", async () => {
    const s = await started();
    emit("mail:new-arrivals", { count: 1 });
    await vi.advanceTimersByTimeAsync(3000);
    emit("mail:new-arrivals", { count: 2 });
    await vi.advanceTimersByTimeAsync(3199);
    expect(s.state().toast?.text).toBe("2 new emails");
    await vi.advanceTimersByTimeAsync(1);
    expect(s.state().toast).toBeNull();
  });

  it("the tray's compose request opens a composer, not a second one", async () => {
    const s = await started();
    emit("app:open-compose", null);
    emit("app:open-compose", null);
    expect(s.state().compose?.key).toBe(1);
  });

  it.each([
    ["a failed check", { hasUpdate: false, message: "ERROR:dial tcp: timeout", currentVersion: "4.1.0", currentBuild: 47 }, {
      isError: true,
      title: "Update Check Failed",
      body: "Could not reach update server: dial tcp: timeout",
    }],
    ["up to date", { hasUpdate: false, message: "", currentVersion: "4.1.0", currentBuild: 47 }, {
      isError: false,
      title: "You're Up to Date",
      body: "Corvane v4.1.0 (Build 47) is currently the newest version available.",
    }],
    ["an update is offered elsewhere", { hasUpdate: true, message: "" }, null],
    ["no payload", null, null],
  ])("update checked: %s", async (_name, payload, notice) => {
    const s = await started();
    emit("app:update-checked", payload);
    expect(s.state().updateNotice).toEqual(notice);
  });

  it("update available, progress and ready", async () => {
    const s = await started();
    const offer = { hasUpdate: true, currentVersion: "4.1.0", currentBuild: 47, message: "", readyToRestart: false };
    emit("app:update-available", { ...offer, hasUpdate: false });
    expect(s.state().updateResult).toBeNull();
    emit("app:update-available", offer);
    emit("app:update-progress", { stage: "downloading", percent: 40 });
    expect(s.state().updateProgress?.percent).toBe(40);
    emit("app:update-ready", offer);
    expect(s.state().updateResult?.readyToRestart).toBe(true);
    expect(s.state().updateProgress).toBeNull();
  });
});

describe("preferences and language", () => {
  it("a preference change shows at once and saves the whole merged record", async () => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: [], savePreferences: undefined });
    s.controller.start();
    await flush();
    await s.controller.handlers.onUpdatePrefs({ visualVibe: "aurora", appearance: "dark" });
    expect(themes.at(-1)).toBe("aurora|dark");
    const saved = s.native.calls.find(([n]) => n === "savePreferences")?.[1][0];
    expect(saved).toEqual({ ...bootstrapWith().preferences, visualVibe: "aurora", appearance: "dark" });
    expect(s.state().bootstrap?.preferences.visualVibe).toBe("aurora");
  });

  it.each([
    ["system", "en", "Language set to Follow System (English)"],
    ["zh-Hans", "zh-Hans", "已切换界面语言为简体中文"],
    ["ja", "ja", "表示言語を日本語に切り替えました"],
    ["en", "en", "Switched language to English"],
  ])("switching to %s: tray, saved preference and a toast in that language", async (choice, tray, text) => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: [], savePreferences: undefined });
    s.controller.start();
    await flush();
    await s.controller.handlers.onSwitchLanguage(choice);
    expect(s.pref()).toBe(choice);
    expect(s.native.calls.filter(([n]) => n === "setTrayLanguage").at(-1)?.[1]).toEqual([tray]);
    expect(s.state().bootstrap?.preferences.language).toBe(choice);
    expect(s.state().toast?.text).toBe(text);
  });

  it("a failed save of the language is shown, not lost", async () => {
    const s = shell({ getBootstrap: bootstrapWith(), queryMessages: [], savePreferences: new Error("read-only database") });
    s.controller.start();
    await flush();
    await s.controller.handlers.onSwitchLanguage("en");
    expect(s.state().toast?.text).toBe("Action failed: read-only database");
  });
});
