// The action table: for each action, the native calls, cache changes and
// refreshes in their order, and the toast with its undo flag. A row's log is
// exactly what the action did.

import { describe, expect, it } from "vitest";
import type { BootstrapPayload } from "../bridge/records";
import type { Language } from "../i18n/language";
import type { ShellState } from "../state/shellState";
import { accountAdded } from "./accountAdded";
import { archive } from "./archive";
import { batch } from "./batch";
import type { ActionContext } from "./context";
import { copyHighlight } from "./copyHighlight";
import { createFolder } from "./createFolder";
import { deleteFolder } from "./deleteFolder";
import { deleteMessage } from "./deleteMessage";
import { dropMessage } from "./dropMessage";
import { emptyTrash } from "./emptyTrash";
import { exitDemo } from "./exitDemo";
import { exportEml } from "./exportEml";
import { guarded } from "./guarded";
import { loadDemo } from "./loadDemo";
import { loadOlder } from "./loadOlder";
import { loadRemoteImages } from "./loadRemoteImages";
import { markAllRead } from "./markAllRead";
import { moveMessage } from "./moveMessage";
import { refreshMail } from "./refreshMail";
import { renameFolder } from "./renameFolder";
import { saveAllAttachments } from "./saveAllAttachments";
import { saveAttachment } from "./saveAttachment";
import { syncAccount } from "./syncAccount";
import { syncAll } from "./syncAll";
import { account, detailOf, harness, message, type Answer } from "./testing";
import { toggleRead } from "./toggleRead";
import { toggleStar } from "./toggleStar";
import { undo } from "./undo";
import { updateMeta } from "./updateMeta";

const m1 = message("m1", { subject: "Hi" });
const inTrash = message("t1", { subject: "Old", folderRole: "trash" });
const custom = { id: "f9", accountId: "acc1", imapName: "Work", displayName: "Work", role: "custom", unreadCount: 0, totalCount: 0 };
const folderNav = { kind: "folder", accountId: "acc1", folderId: "f9", title: "Account acc1 · Work" } as const;
const bootstrap = { accounts: [account("acc1")], folders: [custom], preferences: {}, starredCount: 3 } as unknown as BootstrapPayload;

interface Row {
  name: string;
  run: (ctx: ActionContext) => unknown;
  log: string[];
  answers?: Record<string, Answer>;
  state?: Partial<ShellState>;
  lang?: Language;
}

const rows: Row[] = [
  {
    name: "toggle read: cancels the pending mark-as-read, changes the row after the call, reloads",
    run: (ctx) => toggleRead(ctx, m1),
    log: ["cancelAutoMarkRead m1", "cache.drop m1", "toggleRead(m1, true)", "reload"],
  },
  {
    name: "toggle star: no query, no reload, no toast",
    run: (ctx) => toggleStar(ctx, m1),
    log: ["cache.drop m1", "toggleStar(m1, true)"],
  },
  {
    name: "archive",
    run: (ctx) => archive(ctx, m1),
    log: ["cache.drop m1", "archiveMessage(m1)", "query", "reload", "toast 已归档「Hi」 [undo]"],
  },
  {
    name: "archive in English quotes the subject",
    lang: "en",
    run: (ctx) => archive(ctx, m1),
    log: ["cache.drop m1", "archiveMessage(m1)", "query", "reload", 'toast Archived "Hi" [undo]'],
  },
  {
    name: "delete moves to the trash, with undo",
    run: (ctx) => deleteMessage(ctx, m1),
    log: ["cache.drop m1", "deleteMessage(m1)", "query", "reload", "toast 已移入废纸篓「Hi」 [undo]"],
  },
  {
    name: "delete of a message in the trash is for good, without undo",
    run: (ctx) => deleteMessage(ctx, inTrash),
    log: ["cache.drop t1", "deleteMessage(t1)", "query", "reload", "toast 已永久删除邮件"],
  },
  {
    name: "batch read offers no undo",
    answers: { batchAction: 2 },
    run: (ctx) => batch(ctx, ["a", "b"], "read"),
    log: ["cache.drop a", "cache.drop b", "batchAction([a,b], read)", "query", "reload", "toast 已批量处理 2 封邮件"],
  },
  {
    name: "batch archive offers undo; one email in English",
    lang: "en",
    answers: { batchAction: 1 },
    run: (ctx) => batch(ctx, ["a"], "archive"),
    log: ["cache.drop a", "batchAction([a], archive)", "query", "reload", "toast Updated 1 email [undo]"],
  },
  { name: "batch of nothing does nothing", run: (ctx) => batch(ctx, [], "delete"), log: [] },
  {
    name: "undo shows the native description in Chinese",
    answers: { undoLastAction: "已撤销归档：Hi" },
    run: (ctx) => undo(ctx),
    log: ["undoLastAction()", "cache.clear", "query", "reload", "toast 已撤销归档：Hi"],
  },
  {
    name: "undo in Japanese",
    lang: "ja",
    answers: { undoLastAction: "已撤销归档：Hi" },
    run: (ctx) => undo(ctx),
    log: ["undoLastAction()", "cache.clear", "query", "reload", "toast 操作を元に戻しました"],
  },
  { name: "undo with nothing to undo", answers: { undoLastAction: "" }, run: (ctx) => undo(ctx), log: ["undoLastAction()"] },
  {
    name: "drop on the starred view stars even a starred message",
    run: (ctx) => dropMessage(ctx, "m1", { kind: "star" }),
    log: ["cache.drop m1", "toggleStar(m1, true)", "query", "reload", "toast 已拖拽添加星标"],
  },
  {
    name: "drop of a listed message on the archive runs the archive action",
    state: { messages: [m1] },
    run: (ctx) => dropMessage(ctx, "m1", { kind: "archive" }),
    log: ["cache.drop m1", "cache.drop m1", "archiveMessage(m1)", "query", "reload", "toast 已归档「Hi」 [undo]", "query", "reload"],
  },
  {
    name: "drop of an unlisted message on the trash is the bare call",
    run: (ctx) => dropMessage(ctx, "m1", { kind: "trash" }),
    log: ["cache.drop m1", "deleteMessage(m1)", "query", "reload"],
  },
  {
    name: "drop on a folder moves, with undo",
    run: (ctx) => dropMessage(ctx, "m1", { kind: "folder", folderId: "f9", role: "custom" }),
    log: ["cache.drop m1", "moveMessage(m1, f9, custom)", "query", "reload", "toast 已移动邮件到目标文件夹 [undo]"],
  },
  {
    name: "move",
    run: (ctx) => moveMessage(ctx, m1, "f9", "custom"),
    log: ["cache.drop m1", "moveMessage(m1, f9, custom)", "query", "reload", "toast 已移动邮件到目标文件夹 [undo]"],
  },
  {
    name: "mark all read reloads before it queries",
    answers: { markAllRead: 3 },
    run: (ctx) => markAllRead(ctx, "folder", "acc1", "f9"),
    log: ["cache.clear", "markAllRead(folder, acc1, f9)", "reload", "query", "toast 已将 3 封邮件标为已读"],
  },
  {
    name: "mark all read with nothing unread",
    lang: "en",
    answers: { markAllRead: 0 },
    run: (ctx) => markAllRead(ctx, "unifiedInbox", "", ""),
    log: ["cache.clear", "markAllRead(unifiedInbox, , )", "reload", "query", "toast No unread emails"],
  },
  {
    name: "empty trash of all accounts",
    answers: { emptyTrash: 4 },
    run: (ctx) => emptyTrash(ctx, ""),
    log: ["cache.clear", "emptyTrash()", "reload", "query", "toast 已永久清空 4 封废纸篓邮件"],
  },
  {
    name: "create folder reloads but does not query",
    answers: { createFolder: custom },
    run: (ctx) => createFolder(ctx, "acc1", "Work"),
    log: ["createFolder(acc1, Work)", "reload", "toast 已创建文件夹「Work」"],
  },
  {
    name: "create folder failure is reported",
    answers: { createFolder: new Error("Error: NO [ALREADYEXISTS] exists") },
    run: (ctx) => createFolder(ctx, "acc1", "Work"),
    log: ["createFolder(acc1, Work)", "toast 创建文件夹失败：NO [ALREADYEXISTS] exists"],
  },
  {
    name: "rename folder",
    run: (ctx) => renameFolder(ctx, "acc1", custom, "Projects"),
    log: ["renameFolder(acc1, f9, Projects)", "reload", "toast 已重命名为「Projects」"],
  },
  {
    name: "rename folder failure in Japanese",
    lang: "ja",
    answers: { renameFolder: new Error("denied") },
    run: (ctx) => renameFolder(ctx, "acc1", custom, "Projects"),
    log: ["renameFolder(acc1, f9, Projects)", "toast 名称変更失敗：denied"],
  },
  {
    name: "delete the folder on show: the page goes to the unified inbox and only reloads",
    state: { nav: folderNav },
    run: (ctx) => deleteFolder(ctx, "acc1", custom),
    log: ["deleteFolder(acc1, f9)", "cache.clear", "reload", "toast 已删除文件夹「Work」"],
  },
  {
    name: "delete another folder: reload, then query",
    run: (ctx) => deleteFolder(ctx, "acc1", custom),
    log: ["deleteFolder(acc1, f9)", "cache.clear", "reload", "query", "toast 已删除文件夹「Work」"],
  },
  {
    name: "synchronise all",
    answers: { syncAllAccounts: 2 },
    lang: "en",
    run: (ctx) => syncAll(ctx),
    log: ["syncAllAccounts()", "cache.clear", "reload", "query", "toast Sync complete: 2 new emails"],
  },
  {
    name: "synchronise all with nothing new",
    answers: { syncAllAccounts: 0 },
    run: (ctx) => syncAll(ctx),
    log: ["syncAllAccounts()", "cache.clear", "reload", "query", "toast 全部邮箱已是最新状态"],
  },
  { name: "synchronise all while one runs does nothing", state: { syncing: true }, run: (ctx) => syncAll(ctx), log: [] },
  {
    name: "synchronise all: a busy Microsoft server, in any letter case",
    answers: { syncAllAccounts: new Error("AUTHENTICATE: User is authenticated but not connected.") },
    run: (ctx) => syncAll(ctx),
    log: ["syncAllAccounts()", "toast Outlook 服务器正忙，稍后将自动重试"],
  },
  {
    name: "synchronise all: another failure",
    answers: { syncAllAccounts: new Error("dial: timeout") },
    run: (ctx) => syncAll(ctx),
    log: ["syncAllAccounts()", "toast 同步遇到问题：dial: timeout"],
  },
  {
    name: "synchronise one account",
    answers: { syncAccount: 1 },
    run: (ctx) => syncAccount(ctx, "acc1"),
    log: ["syncAccount(acc1)", "cache.clear", "reload", "query", "toast 同步完成，收到 1 封新邮件"],
  },
  {
    name: "synchronise one account: failure",
    answers: { syncAccount: new Error("535 auth") },
    run: (ctx) => syncAccount(ctx, "acc1"),
    log: ["syncAccount(acc1)", "toast 同步失败：535 auth"],
  },
  {
    name: "load older mail queries before it reloads",
    state: { nav: folderNav },
    answers: { loadOlderMessages: 20 },
    run: (ctx) => loadOlder(ctx),
    log: ["loadOlderMessages(acc1, f9)", "query", "reload", "toast 已拉取更早的 20 封邮件"],
  },
  {
    name: "load older mail when all is loaded",
    state: { nav: folderNav },
    answers: { loadOlderMessages: 0 },
    run: (ctx) => loadOlder(ctx),
    log: ["loadOlderMessages(acc1, f9)", "query", "reload", "toast 已加载该文件夹全部历史邮件"],
  },
  {
    name: "load older mail: failure",
    state: { nav: folderNav },
    answers: { loadOlderMessages: new Error("closed") },
    run: (ctx) => loadOlder(ctx),
    log: ["loadOlderMessages(acc1, f9)", "toast 拉取失败：closed"],
  },
  { name: "load older mail outside a folder does nothing", run: (ctx) => loadOlder(ctx), log: [] },
  { name: "load older mail while it loads does nothing", state: { nav: folderNav, loadingOlder: true }, run: (ctx) => loadOlder(ctx), log: [] },
  {
    name: "exit demo",
    run: (ctx) => exitDemo(ctx),
    log: ["cache.clear", "exitDemoWorkspace()", "reload", "query", "toast 已退出演示工作台"],
  },
  {
    name: "load demo",
    run: (ctx) => loadDemo(ctx),
    log: ["cache.clear", "loadDemoWorkspace()", "reload", "query", "toast 已加载 4 账号演示工作台"],
  },
  {
    name: "refresh mail: nothing awaited, no toast",
    answers: { getTemplates: [], getContacts: [] },
    run: (ctx) => refreshMail(ctx),
    log: ["cache.clear", "query", "reload", "getTemplates()", "getContacts()"],
  },
  {
    name: "update label and note of the selected message: its detail is fetched again and cached",
    state: { selectedId: "m1" },
    answers: { getMessageDetail: detailOf(m1) },
    run: (ctx) => updateMeta(ctx, "m1", "今日必看", "call back", ""),
    log: [
      "cache.drop m1",
      "updateMessageMeta(m1, 今日必看, call back, )",
      "query",
      "reload",
      "getMessageDetail(m1)",
      "cache.store m1",
      "toast 已更新邮件标签与备注",
    ],
  },
  {
    name: "update label of a message not selected",
    run: (ctx) => updateMeta(ctx, "m1", "x", "", "2025-04-01T09:00:00+08:00"),
    log: ["cache.drop m1", "updateMessageMeta(m1, x, , 2025-04-01T09:00:00+08:00)", "query", "reload", "toast 已更新邮件标签与备注"],
  },
  {
    name: "save attachment",
    answers: { saveAttachmentToDisk: "/home/me/a.pdf" },
    run: (ctx) => saveAttachment(ctx, "att1"),
    log: ["saveAttachmentToDisk(att1)", "toast 附件已保存至 /home/me/a.pdf"],
  },
  { name: "save attachment cancelled", answers: { saveAttachmentToDisk: "" }, run: (ctx) => saveAttachment(ctx, "att1"), log: ["saveAttachmentToDisk(att1)"] },
  {
    name: "save all attachments",
    answers: { saveAllAttachments: 3 },
    run: (ctx) => saveAllAttachments(ctx, "m1"),
    log: ["saveAllAttachments(m1)", "toast 已批量保存 3 个附件"],
  },
  { name: "save all attachments cancelled", answers: { saveAllAttachments: 0 }, run: (ctx) => saveAllAttachments(ctx, "m1"), log: ["saveAllAttachments(m1)"] },
  {
    name: "export",
    lang: "ja",
    answers: { exportMessageEML: "/tmp/m.eml" },
    run: (ctx) => exportEml(ctx, "m1"),
    log: ["exportMessageEML(m1)", "toast /tmp/m.eml に書き出しました"],
  },
  {
    name: "remote images of a message no longer selected are dropped",
    answers: { getMessageDetailWithImages: detailOf(m1) },
    run: (ctx) => loadRemoteImages(ctx, "m1"),
    log: ["getMessageDetailWithImages(m1)"],
  },
  {
    name: "copy",
    run: (ctx) => copyHighlight(ctx, "482913", "验证码"),
    log: ["clipboard 482913", "toast 已复制 验证码"],
  },
  {
    name: "account added",
    run: (ctx) => accountAdded(ctx, account("acc2")),
    log: ["reload", "query", "toast 已添加账号 acc2@example.com，正在后台同步"],
  },
  {
    name: "a failed step ends the action and its error is shown",
    answers: { archiveMessage: new Error("Error: 存储尚未初始化") },
    run: (ctx) => guarded(ctx, () => archive(ctx, m1)),
    log: ["cache.drop m1", "archiveMessage(m1)", "toast 操作失败：存储尚未初始化"],
  },
  {
    name: "a failed toggle leaves the row and reports in English",
    lang: "en",
    state: { messages: [m1] },
    answers: { toggleRead: new Error("database is locked") },
    run: (ctx) => guarded(ctx, () => toggleRead(ctx, m1)),
    log: ["cancelAutoMarkRead m1", "cache.drop m1", "toggleRead(m1, true)", "toast Action failed: database is locked"],
  },
];

describe("message and folder actions", () => {
  it.each(rows.map((row) => [row.name, row] as const))("%s", async (_name, row) => {
    const h = harness({ state: { bootstrap, ...row.state }, answers: row.answers, lang: row.lang });
    await row.run(h.ctx);
    await h.settle();
    expect(h.log).toEqual(row.log);
  });
});

describe("what the actions leave in the state", () => {
  it("toggle read changes row and detail, and clears the user-chosen id", async () => {
    const h = harness({ state: { bootstrap, messages: [m1], detail: detailOf(m1), selectedId: "m1", userChosenId: "m1" } });
    await toggleRead(h.ctx, m1);
    expect(h.state().messages[0].isRead).toBe(true);
    expect(h.state().detail?.message.isRead).toBe(true);
    expect(h.state().userChosenId).toBeNull();
  });

  it.each([
    ["star adds one", false, 3, 4],
    ["unstar takes one", true, 3, 2],
    ["never below 0", true, 0, 0],
  ])("toggle star: %s to the starred count", async (_name, starred, before, after) => {
    const row = message("m1", { isStarred: starred });
    const h = harness({ state: { bootstrap: { ...bootstrap, starredCount: before }, messages: [row] } });
    await toggleStar(h.ctx, row);
    expect(h.state().messages[0].isStarred).toBe(!starred);
    expect(h.state().bootstrap?.starredCount).toBe(after);
  });

  it("batch leaves multi-select mode", async () => {
    const h = harness({ state: { bootstrap, multiMode: true, checkedIds: ["a", "b"] }, answers: { batchAction: 2 } });
    await batch(h.ctx, ["a", "b"], "star");
    expect([h.state().multiMode, h.state().checkedIds]).toEqual([false, []]);
  });

  it("deleting the folder on show goes to the unified inbox", async () => {
    const h = harness({ state: { bootstrap, nav: folderNav } });
    await deleteFolder(h.ctx, "acc1", custom);
    expect(h.state().nav).toEqual({ kind: "mailbox", view: "unifiedInbox" });
  });

  it("the syncing and loading flags end also after a failure", async () => {
    const h = harness({ state: { bootstrap, nav: folderNav }, answers: { syncAllAccounts: new Error("x"), loadOlderMessages: new Error("y") } });
    await Promise.all([syncAll(h.ctx), loadOlder(h.ctx)]);
    expect([h.state().syncing, h.state().loadingOlder]).toEqual([false, false]);
  });

  it("remote images replace the detail of the selected message without caching it", async () => {
    const withImages = { ...detailOf(m1), preparedHtml: "<img src=https://x>" };
    const h = harness({ state: { bootstrap, selectedId: "m1", detail: detailOf(m1) }, answers: { getMessageDetailWithImages: withImages } });
    await loadRemoteImages(h.ctx, "m1");
    expect(h.state().detail).toBe(withImages);
    expect(h.ctx.cache.size).toBe(0);
  });
});
