// The actions behind the window chrome: account settings, the update
// banner's button, the lock screen, the caption buttons and the resizers.
// Each row's log is exactly what the action did.

import { beforeEach, describe, expect, it } from "vitest";
import type { BootstrapPayload, UpdateCheckResult } from "../bridge/records";
import type { ShellState } from "../state/shellState";
import { readNumberSetting, SIDEBAR_WIDTH } from "../state/localSettings";
import { removeAccount, saveAccountSettings } from "./accountSettings";
import { applyUpdate } from "./applyUpdate";
import type { ActionContext } from "./context";
import { account, harness, type Answer } from "./testing";
import { unlock } from "./unlock";
import { endResize, refreshMaximised, toggleMaximise } from "./windowChrome";

const bootstrap = { accounts: [account("acc1", { emailAddress: "kim@example.com" })], folders: [], preferences: {} } as unknown as BootstrapPayload;
const draft = { accountId: "acc1", displayName: "Kim at work", color: "teal", signature: "Kim" };
const offered: UpdateCheckResult = {
  hasUpdate: true,
  currentVersion: "4.1.0",
  currentBuild: 47,
  message: "",
  readyToRestart: false,
  release: { version: "4.2.0", build: 48, pubDate: "", minOS: "", downloadUrl: "https://example.com/c.zip" },
};

interface Row {
  name: string;
  run: (ctx: ActionContext) => unknown;
  log: string[];
  answers?: Record<string, Answer>;
  state?: Partial<ShellState>;
  after?: Partial<ShellState>;
}

const rows: Row[] = [
  {
    name: "save account settings: the name as typed, then close, reload, toast",
    state: { bootstrap, accountSettings: draft },
    run: saveAccountSettings,
    log: ["updateAccountMeta(acc1, Kim at work, teal, Kim)", "reload", "toast 已保存账号设置"],
    after: { accountSettings: null },
  },
  {
    name: "save account settings rejected: the dialog stays, nothing follows",
    state: { bootstrap, accountSettings: draft },
    answers: { updateAccountMeta: new Error("store closed") },
    run: (ctx) => saveAccountSettings(ctx).catch(() => {}),
    log: ["updateAccountMeta(acc1, Kim at work, teal, Kim)"],
    after: { accountSettings: draft },
  },
  {
    name: "remove account: cache cleared first, reload before query, toast names the address",
    state: { bootstrap, accountSettings: draft },
    run: removeAccount,
    log: ["cache.clear", "deleteAccount(acc1)", "reload", "query", "toast 已移除账号 kim@example.com"],
    after: { accountSettings: null },
  },
  {
    name: "update offered: download with an empty hash when the release has none",
    state: { updateResult: offered },
    run: applyUpdate,
    log: ["toast 正在后台下载更新包并校验 SHA-256…", "downloadAndInstallUpdate(https://example.com/c.zip, )", "toast 正在自动重启以完成更新…"],
    after: { applyingUpdate: false },
  },
  {
    name: "update ready: restart into the staged update",
    state: { updateResult: { ...offered, readyToRestart: true } },
    run: applyUpdate,
    log: ["toast 正在静默更新并自动重启 Corvane…", "applyStagedUpdateAndRestart()", "toast 正在自动重启以完成更新…"],
  },
  {
    name: "update failure is reported and the banner stays",
    state: { updateResult: { ...offered, release: { ...offered.release!, sha256: "ab12" } } },
    answers: { downloadAndInstallUpdate: new Error("hash mismatch") },
    run: applyUpdate,
    log: ["toast 正在后台下载更新包并校验 SHA-256…", "downloadAndInstallUpdate(https://example.com/c.zip, ab12)", "toast 自动更新失败：hash mismatch"],
    after: { applyingUpdate: false, updateResult: { ...offered, release: { ...offered.release!, sha256: "ab12" } } },
  },
  {
    name: "update already applying: a second press does nothing",
    state: { updateResult: offered, applyingUpdate: true },
    run: applyUpdate,
    log: [],
  },
  {
    name: "wrong PIN shows the mark and keeps the page locked",
    state: { locked: true, lockPin: "0000" },
    answers: { verifyPrivacyPIN: false },
    run: unlock,
    log: ["verifyPrivacyPIN(0000)"],
    after: { locked: true, wrongPin: true },
  },
  {
    name: "right PIN unlocks and empties the field",
    state: { locked: true, lockPin: "2468", wrongPin: true },
    answers: { verifyPrivacyPIN: true },
    run: unlock,
    log: ["verifyPrivacyPIN(2468)"],
    after: { locked: false, wrongPin: false, lockPin: "" },
  },
  {
    name: "a rejected PIN check keeps the page locked and shows nothing",
    state: { locked: true, lockPin: "1" },
    answers: { verifyPrivacyPIN: new Error("store closed") },
    run: unlock,
    log: ["verifyPrivacyPIN(1)"],
    after: { locked: true, wrongPin: false },
  },
  {
    name: "maximise takes the window's answer",
    answers: { windowToggleMaximise: true },
    run: toggleMaximise,
    log: ["windowToggleMaximise()"],
    after: { maximized: true },
  },
  {
    name: "a failed maximise keeps the last state",
    state: { maximized: true },
    answers: { windowToggleMaximise: new Error("no window manager") },
    run: toggleMaximise,
    log: ["windowToggleMaximise()"],
    after: { maximized: true },
  },
  {
    name: "the maximised state is asked again after a resize",
    answers: { windowIsMaximised: true },
    run: refreshMaximised,
    log: ["windowIsMaximised()"],
    after: { maximized: true },
  },
];

describe("chrome actions", () => {
  it.each(rows.map((row) => [row.name, row] as const))("%s", async (_name, row) => {
    const h = harness({ state: row.state, answers: row.answers });
    await row.run(h.ctx);
    await h.settle();
    expect(h.log).toEqual(row.log);
    if (row.after) expect(h.state()).toMatchObject(row.after);
  });
});

describe("pane resizer end", () => {
  beforeEach(() => localStorage.clear());

  it("stores the width in whole pixels and reads back the same", () => {
    const h = harness();
    endResize(h.ctx, "sidebar", 251.6);
    expect(h.state()).toMatchObject({ resizing: null, sidebarWidth: 252 });
    expect(readNumberSetting(SIDEBAR_WIDTH)).toBe(252);
  });
});
