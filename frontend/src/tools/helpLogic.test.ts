// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { UpdateCheckResult, UpdateProgress, UpdateRelease } from "../bridge/records";
import { pick, translate } from "../i18n/language";
import { helpUpdateView, runUpdateAction, runUpdateCheck, type HelpDeps, type HelpUpdateState } from "./helpLogic";

const t = (key: Parameters<typeof translate>[1]) => translate("zh-Hans", key);
const tr = (zh: string, en: string, ja: string) => pick("zh-Hans", zh, en, ja);

const release = (version: string, fields: Partial<UpdateRelease> = {}): UpdateRelease => ({
  version,
  build: 48,
  pubDate: "2026-12-01",
  minOS: "",
  downloadUrl: `https://updates.example.com/${version}.zip`,
  ...fields,
});
const offer = (r: UpdateRelease, ready = false): UpdateCheckResult => ({
  hasUpdate: true,
  currentVersion: "4.1.0",
  currentBuild: 47,
  release: r,
  message: "",
  readyToRestart: ready,
});
const progress = (stage: string, percent: number, bytesDownloaded = 0, totalBytes = 0): UpdateProgress => ({ version: "4.2.0", stage, percent, bytesDownloaded, totalBytes });
const idle: HelpUpdateState = { pageRelease: null, pageCheckText: "", applying: false };

describe("help page update view", () => {
  it.each<[string, HelpUpdateState, UpdateCheckResult | null, UpdateProgress | null, string, { label: string; ready: boolean; disabled: boolean } | null, number | null]>([
    ["nothing known: the automatic checks", idle, null, null, "已启用自动检测更新（启动时及每 6 小时自动检查官网最新版本）", null, null],
    ["the page's last check text", { ...idle, pageCheckText: "当前已是最新版本（v4.1.0 Build 47）" }, null, null, "当前已是最新版本（v4.1.0 Build 47）", null, null],
    ["a result without an update offers nothing", idle, { ...offer(release("4.2.0")), hasUpdate: false }, null, "已启用自动检测更新（启动时及每 6 小时自动检查官网最新版本）", null, null],
    ["an offered release", idle, offer(release("4.2.0")), null, "已启用自动检测更新（启动时及每 6 小时自动检查官网最新版本）", { label: "更新并重启至 v4.2.0", ready: false, disabled: false }, null],
    ["the page's own find comes first", { ...idle, pageRelease: release("4.3.0") }, offer(release("4.2.0")), null, "已启用自动检测更新（启动时及每 6 小时自动检查官网最新版本）", { label: "更新并重启至 v4.3.0", ready: false, disabled: false }, null],
    ["downloading with a known size", idle, offer(release("4.2.0")), progress("downloading", 41.6, 3_145_728, 7_864_320), "正在下载更新包 · 42% (3.0 / 7.5 MB)", { label: "下载中 42%", ready: false, disabled: true }, 41.6],
    ["downloading, size unknown, the bar at least 3 %", idle, offer(release("4.2.0")), progress("downloading", 1), "正在下载更新包 · 1%", { label: "下载中 1%", ready: false, disabled: true }, 3],
    ["verifying", idle, offer(release("4.2.0")), progress("verifying", 100), "正在校验安装包完整性 (SHA-256)… 100%", { label: "下载中 100%", ready: false, disabled: true }, 100],
    ["extracting, the percentage clamped", idle, offer(release("4.2.0")), progress("extracting", 180), "正在解压更新包… 100%", { label: "下载中 100%", ready: false, disabled: true }, 100],
    ["an error report is not downloading", idle, offer(release("4.2.0")), progress("error", 50), "已启用自动检测更新（启动时及每 6 小时自动检查官网最新版本）", { label: "更新并重启至 v4.2.0", ready: false, disabled: false }, null],
    ["ready: progress no longer counts", idle, offer(release("4.2.0"), true), progress("downloading", 50), "Corvane v4.2.0 已下载就绪，重启即可生效", { label: "立即重启更新至 v4.2.0", ready: true, disabled: false }, null],
    ["applying", { ...idle, applying: true }, offer(release("4.2.0"), true), null, "Corvane v4.2.0 已下载就绪，重启即可生效", { label: "正在重启更新…", ready: true, disabled: true }, null],
  ])("%s", (_name, state, result, prog, status, button, bar) => {
    const view = helpUpdateView(state, result, prog, t, tr);
    expect({ status: view.status, button: view.button, bar: view.barPercent }).toEqual({ status, button, bar });
  });

  it("shows the offered release's notes", () => {
    expect(helpUpdateView(idle, offer(release("4.2.0", { notes: " Faster sync\n" })), null, t, tr).notes).toBe("Faster sync");
  });
});

/** Deps over a native side whose answers the case chooses, with every outward step logged. */
function deps(answers: Partial<Record<"checkForUpdates" | "applyStagedUpdateAndRestart" | "downloadAndInstallUpdate", unknown>>) {
  const log: string[] = [];
  const answer = (name: keyof typeof answers, call: string) => {
    log.push(call);
    const a = answers[name];
    return a instanceof Error ? Promise.reject(a) : Promise.resolve(a);
  };
  const d: HelpDeps = {
    api: {
      checkForUpdates: () => answer("checkForUpdates", "checkForUpdates()") as Promise<UpdateCheckResult>,
      applyStagedUpdateAndRestart: () => answer("applyStagedUpdateAndRestart", "applyStagedUpdateAndRestart()") as Promise<void>,
      downloadAndInstallUpdate: (url, sum) => answer("downloadAndInstallUpdate", `downloadAndInstallUpdate(${url}, ${sum})`) as Promise<string>,
    },
    t,
    tr,
    onToast: (text) => log.push(`toast ${text}`),
    onUpdateNotice: (n) => log.push(`notice ${n.isError ? "error " : ""}${n.title} | ${n.body}`),
  };
  return { d, log };
}

describe("help page actions", () => {
  it.each<[string, unknown, { checkText: string; release?: UpdateRelease | null }, string[]]>([
    ["a newer release", offer(release("4.2.0")), { checkText: "发现新版本 Corvane v4.2.0 (Build 48)", release: release("4.2.0") }, ["checkForUpdates()", "toast 发现新版本 Corvane v4.2.0 (Build 48)"]],
    [
      "up to date",
      { hasUpdate: false, currentVersion: "4.1.0", currentBuild: 47, message: "", readyToRestart: false },
      { checkText: "当前已是最新版本（v4.1.0 Build 47）", release: null },
      ["checkForUpdates()", "notice 当前已是最新版本 | Corvane v4.1.0（Build 47）已是最新版本，无需更新。"],
    ],
    [
      "a failed check keeps the page's release",
      new Error("feed unreachable"),
      { checkText: "检查更新失败：feed unreachable" },
      ["checkForUpdates()", "notice error 检查更新失败 | 检查更新失败：feed unreachable"],
    ],
  ])("check: %s", async (_name, answer, outcome, log) => {
    const run = deps({ checkForUpdates: answer });
    expect(await runUpdateCheck(run.d)).toEqual(outcome);
    expect(run.log).toEqual(log);
  });

  it.each<[string, boolean, UpdateRelease, Partial<Record<string, unknown>>, string[]]>([
    ["ready restarts into the staged update", true, release("4.2.0"), {}, ["applyStagedUpdateAndRestart()", "toast 正在静默原地更新并自动重启 Corvane…"]],
    [
      "otherwise downloads with the release's checksum",
      false,
      release("4.2.0", { sha256: "ab12" }),
      {},
      ["downloadAndInstallUpdate(https://updates.example.com/4.2.0.zip, ab12)", "toast 正在静默原地更新并自动重启 Corvane…"],
    ],
    [
      "a missing checksum goes as empty text, a failure names its cause",
      false,
      release("4.2.0"),
      { downloadAndInstallUpdate: new Error("hash mismatch") },
      ["downloadAndInstallUpdate(https://updates.example.com/4.2.0.zip, )", "toast 更新失败：hash mismatch"],
    ],
  ])("action: %s", async (_name, ready, r, answers, log) => {
    const run = deps(answers);
    await runUpdateAction(run.d, r, ready);
    expect(run.log).toEqual(log);
  });
});
