// A scripted `window.corvane` for page tests that need a workspace before
// the application's own operations can serve one: a small store of accounts,
// folders and messages kept in the page, answering the bound operations the
// panes call the way the application does (queries newest first and at most
// 2,000 rows, moves by folder role, counts from the stored flags). Every
// call is recorded in `window.__bridge.calls` as { op, args }.
//
//   await context.addInitScript(installScriptedBridge, { messages: 20000, operations });
//
// `operations` is the generated operation table ({ name, result }); an
// operation the script does not model answers the empty value of its result.

import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

/** The names and result types of the generated operation table. */
export function operationTable() {
  const file = fileURLToPath(new URL("../../src/generated/operations.ts", import.meta.url));
  const text = readFileSync(file, "utf8");
  return [...text.matchAll(/\{ name: "(\w+)", args: \[.*?\], result: "([^"]+)"/g)].map(([, name, result]) => ({ name, result }));
}

// Runs inside the page, before any page script: it may use nothing from this module.
export function installScriptedBridge(options) {
  const { operations, messages: messageCount = 60, preferences = {}, pin = "2468" } = options;
  const buildStart = performance.now();
  const now = Date.now();
  const HOUR = 3_600_000;
  const accounts = [
    { id: "acc-work", displayName: "Kim Work", emailAddress: "kim@example.com", providerId: "gmail", color: "blue", isDemo: false, lastError: "" },
    { id: "acc-home", displayName: "家庭邮箱", emailAddress: "jia@qq.example", providerId: "qq", color: "green", isDemo: false, lastError: "" },
  ].map((a) => ({
    imapHost: "", imapPort: 993, imapSecurity: "ssl", smtpHost: "", smtpPort: 465, smtpSecurity: "ssl", authMethod: "password",
    requiresIMAPID: false, signature: "", isEnabled: true, ...a,
  }));
  const folderSpecs = [
    ["inbox", "INBOX"], ["sent", "Sent"], ["drafts", "Drafts"], ["archive", "Archive"], ["trash", "Trash"], ["junk", "Junk"],
    ["custom", "Projects/2026/Q1"], ["custom", "[Gmail].Starred copies"], ["custom", "Receipts"],
  ];
  const folders = [];
  for (const a of accounts) {
    for (const [role, name] of folderSpecs) {
      folders.push({ id: `${a.id}-${name}`, accountId: a.id, imapName: name, displayName: name, role, unreadCount: 0, totalCount: 0 });
    }
  }
  const folderOf = (accountId, role) => folders.find((f) => f.accountId === accountId && f.role === role);
  const subjects = ["季度报告", "Re: 季度报告", "Lunch on Friday?", "Your parcel is on its way", "验证码 482913", "Invoice 2026-114", "周末安排", "Design review notes"];
  const senders = [["Ana Lima", "ana@example.org"], ["王小明", "xm@example.cn"], ["Deploy Bot", "bot@ci.example"], ["", "noreply@shop.example"]];
  const messages = [];
  for (let i = 0; i < messageCount; i++) {
    const account = accounts[i % 3 === 2 ? 1 : 0];
    const role = i % 17 === 5 ? "sent" : i % 23 === 7 ? "drafts" : i % 29 === 11 ? "trash" : "inbox";
    const folder = folderOf(account.id, role);
    const [name, address] = senders[i % senders.length];
    const subject = subjects[i % subjects.length] + (i >= subjects.length ? ` #${i}` : "");
    messages.push({
      id: `m${String(i).padStart(5, "0")}`, accountId: account.id, folderId: folder.id, folderRole: role, uid: i + 1,
      subject, from: { name, address }, to: [{ name: "Kim", address: account.emailAddress }], cc: [],
      date: new Date(now - i * 3 * HOUR).toISOString(), snippet: `Snippet of message ${i}: the first words of the body.`,
      isRead: i % 4 === 3, isStarred: i % 9 === 0, hasAttachments: i % 5 === 0, isBodyLoaded: true, size: 2048,
      highlights: i % 8 === 4 ? [{ id: `h${i}`, kind: "verificationCode", label: "验证码 482913", copyValue: "482913" }] : [],
    });
  }
  let prefs = {
    language: "system", appearance: "light", visualVibe: "classic", listDensity: "comfortable", listPreviewLines: 1,
    listTitleFirst: "sender", listDateGrouping: true, listConversationFold: false, showListAvatars: true,
    showListHighlights: true, showAccountBadges: true, autoMarkReadDelay: 0, autoSyncInterval: 5, undoSendDelay: 5,
    blockTrackers: true, blockRemoteImages: true, closeToTray: true, autoStart: false, lockOnLaunch: false,
    privacyPinHash: "set", ...preferences,
  };
  const calls = [];
  const listeners = new Map();
  const byId = (id) => messages.find((m) => m.id === id);
  const moveTo = (m, role) => {
    const folder = folderOf(m.accountId, role);
    if (folder) Object.assign(m, { folderId: folder.id, folderRole: role });
  };
  const VIEW_ROLES = { unifiedInbox: "inbox", unread: "inbox", sent: "sent", drafts: "drafts", archive: "archive", trash: "trash" };
  const matches = (m, request) => {
    if (request.folderId) {
      if (m.folderId !== request.folderId) return false;
    } else if (request.view === "starred") {
      if (!m.isStarred || m.folderRole === "trash") return false;
    } else if (request.view === "todos") {
      if (!m.label && !m.note && !m.snoozeUntil) return false;
    } else if (m.folderRole !== VIEW_ROLES[request.view]) return false;
    if (request.view === "unread" && m.isRead) return false;
    if (request.accountId && m.accountId !== request.accountId) return false;
    if (request.filter === "unread" && m.isRead) return false;
    if (request.filter === "starred" && !m.isStarred) return false;
    if (request.filter === "attachments" && !m.hasAttachments) return false;
    const q = (request.searchText || "").trim().toLowerCase();
    if (q === "is:unread") return !m.isRead;
    if (q && !`${m.subject} ${m.from.name} ${m.from.address}`.toLowerCase().includes(q)) return false;
    return true;
  };
  const bootstrap = () => {
    for (const f of folders) {
      const inFolder = messages.filter((m) => m.folderId === f.id);
      f.totalCount = inFolder.length;
      f.unreadCount = inFolder.filter((m) => !m.isRead).length;
    }
    return {
      version: "4.1.0", accounts, folders, preferences: prefs, providers: [],
      mcp: { binaryPath: "", binaryExists: false, configJson: "{}", toolCount: 14 }, undoLabel: "",
      attachmentCount: messages.filter((m) => m.hasAttachments).length,
      starredCount: messages.filter((m) => m.isStarred && m.folderRole !== "trash").length,
      todoCount: 0,
    };
  };
  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  let maximised = false;
  const handlers = {
    GetBootstrap: () => bootstrap(),
    // The application answers at most 2,000 rows, newest first.
    QueryMessages: (request) => messages.filter((m) => matches(m, request)).slice(0, 2000),
    GetMessageDetail: (id) => {
      const m = byId(id);
      return m ? { message: m, preparedHtml: `<p>${m.snippet}</p>`, blockedTrackerCount: 0, blockedRemoteImageCount: 0, sameSubjectCount: 0, sameSenderCount: 0 } : null;
    },
    GetPreferences: () => prefs,
    SavePreferences: (next) => {
      prefs = { ...next, privacyPinHash: prefs.privacyPinHash };
    },
    ToggleRead: (id, read) => {
      const m = byId(id);
      if (m) m.isRead = read;
    },
    ToggleStar: (id, starred) => {
      const m = byId(id);
      if (m) m.isStarred = starred;
    },
    ArchiveMessage: (id) => byId(id) && moveTo(byId(id), "archive"),
    DeleteMessage: (id) => byId(id) && moveTo(byId(id), "trash"),
    MoveMessage: (id, folderId, role) => {
      const m = byId(id);
      if (m) Object.assign(m, { folderId, folderRole: role });
    },
    BatchAction: (ids, action) => {
      let n = 0;
      for (const id of ids) {
        const m = byId(id);
        if (!m) continue;
        n++;
        if (action === "read" || action === "unread") m.isRead = action === "read";
        else if (action === "star" || action === "unstar") m.isStarred = action === "star";
        else if (action === "archive") moveTo(m, "archive");
        else if (action === "delete") moveTo(m, "trash");
      }
      return n;
    },
    UndoLastAction: () => "",
    VerifyPrivacyPIN: (typed) => typed === pin,
    WindowIsMaximised: () => maximised,
    WindowToggleMaximise: () => (maximised = !maximised),
  };
  const EMPTY = { void: null, boolean: false, number: 0, string: "" };
  const app = {};
  for (const { name, result } of operations) {
    app[name] = (...args) => {
      calls.push({ op: name, args: copy(args) });
      try {
        if (handlers[name]) return Promise.resolve(copy(handlers[name](...args)));
        if (result.endsWith("[]")) return Promise.resolve([]);
        return Promise.resolve(result in EMPTY ? EMPTY[result] : result.startsWith("Record") ? {} : null);
      } catch (error) {
        return Promise.reject(error);
      }
    };
  }
  window.__bridge = {
    calls,
    messages,
    /** How long making the scripted store took (benchmarks leave it out). */
    buildMs: performance.now() - buildStart,
    emit(name, payload) {
      for (const handler of listeners.get(name) ?? []) handler(payload);
    },
  };
  window.corvane = {
    app,
    EventsOn(name, handler) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return () => listeners.get(name).delete(handler);
    },
  };
}
