// The help and update page in chromium against the real application
// (corvane-webtest), its update states driven by the application's update
// events: the version and the automatic-check line, a manual check that
// fails (the test bridge reaches no update host) opening the failure notice,
// an offered release, a download in progress with the disabled button and
// the bar, and a staged update whose green button calls the restart (which
// fails here and says why). The shortcut and note cards are there. Screenshots
// (Chinese and English) in build/screenshots/page.
//
//   node tests/help_page_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("help page webtest");
const t = await startWebtest();
const w = workspaceHelpers(t);

const RELEASE = { version: "4.2.0", build: 48, pubDate: "2026-12-18T00:00:00Z", minOS: "", downloadUrl: "https://updates.example.com/corvane-4.2.0.zip", sha256: "ab12", notes: "Faster sync" };
const offered = (ready) => ({ hasUpdate: true, currentVersion: "4.1.0", currentBuild: 47, release: RELEASE, message: "", readyToRestart: ready });

const text = (page, what) => page.evaluate((sel) => document.querySelector(sel)?.textContent ?? null, what === "version" ? "[data-tool=help] .tool-header p" : `[data-help=${what}]`);
const settled = (page) => w.until(page, () => document.getAnimations().every((a) => a.playState !== "running"), "the animations ended");

async function openHelp(locale, entry) {
  const page = await w.open({ locale });
  await page.getByText(entry, { exact: true }).first().click();
  await w.until(page, () => document.querySelector(".tool-page[data-tool=help] [data-help=status]") !== null, "the help page");
  return page;
}

async function until(page, what, name, expected) {
  return w.until(page, ([sel, want]) => document.querySelector(sel)?.textContent === want, name, [`[data-help=${what}]`, expected]);
}

try {
  const page = await openHelp("zh-CN", "帮助与快捷键");
  const version = (await page.evaluate(() => window.corvane.app.GetBootstrap())).version;
  check("the header names the version", (await text(page, "version")).startsWith(`Corvane for Linux v${version} · `), await text(page, "version"));
  check("before anything: the automatic checks", (await text(page, "status")) === "已启用自动检测更新（启动时及每 6 小时自动检查官网最新版本）");
  check("no release, no action button", (await page.locator("[data-help=action]").count()) === 0);
  check("two shortcut cards and the notes", (await page.locator(".help-shortcuts").count()) === 2 && (await page.locator(".help-points li").count()) === 4);

  // A manual check: the bridge answers that updates are off.
  await page.locator("[data-help=check]").click();
  await w.until(page, () => document.querySelector(".notice-title")?.textContent === "检查更新失败", "the failure notice");
  const body = await page.locator(".notice-text").textContent();
  check("a failed check opens the notice with its cause", body.startsWith("检查更新失败：") && body.includes("updates are off"), body);
  check("and becomes the status line", (await text(page, "status")) === body);
  check("the check button is back", (await page.locator("[data-help=check]").textContent()) === "立即检查更新" && (await page.locator("[data-help=check]").isEnabled()));
  await page.locator(".notice-body button").click();

  await t.emit("app:update-available", offered(false));
  await until(page, "action", "the offered release's button", "更新并重启至 v4.2.0");
  check("an offered release shows its notes", (await page.locator(".help-notes").textContent()) === "Faster sync");

  await t.emit("app:update-progress", { version: "4.2.0", stage: "downloading", percent: 42, bytesDownloaded: 3_145_728, totalBytes: 7_864_320 });
  await until(page, "status", "the download line", "正在下载更新包 · 42% (3.0 / 7.5 MB)");
  check("while downloading the button shows the percentage and is disabled", (await text(page, "action")) === "下载中 42%" && (await page.locator("[data-help=action]").isDisabled()));
  const bar = await page.evaluate(() => document.querySelector("[data-help=progress] > div")?.style.width);
  check("the progress bar follows", bar === "42%", bar);
  await t.emit("app:update-progress", { version: "4.2.0", stage: "verifying", percent: 100, bytesDownloaded: 7_864_320, totalBytes: 7_864_320 });
  await until(page, "status", "the verifying line", "正在校验安装包完整性 (SHA-256)… 100%");

  await t.emit("app:update-ready", offered(true));
  await until(page, "status", "the ready line", "Corvane v4.2.0 已下载就绪，重启即可生效");
  const ready = page.locator("[data-help=action]");
  check("ready: the green restart button", (await ready.textContent()) === "立即重启更新至 v4.2.0" && (await ready.isEnabled()) && (await ready.evaluate((b) => b.classList.contains("help-ready"))));
  check("ready: no progress bar", (await page.locator("[data-help=progress]").count()) === 0);
  await settled(page);
  await t.screenshot(page, "help-page-zh");

  const from = await w.callCount(page);
  await ready.click();
  await w.answered(page, "ApplyStagedUpdateAndRestart", from);
  const shown = await w.until(page, () => {
    const toast = document.querySelector(".toast-banner")?.textContent ?? "";
    return toast.startsWith("更新失败：") ? toast : null;
  }, "the failed restart's toast");
  check("the restart calls the staged update's operation and names its failure", (await w.ops(page, "DownloadAndInstallUpdate", from)).length === 0, shown);
  check("the button is usable again", await ready.isEnabled());
  check("zh: no script errors", page.errors.length === 0, page.errors.join("; "));

  const en = await openHelp("en-US", "Help & Shortcuts");
  await t.emit("app:update-available", offered(false));
  await until(en, "action", "the English button", "Update & Restart to v4.2.0");
  check("en: the header", (await en.locator("[data-tool=help] h2").textContent()) === "Help, Keyboard Shortcuts & Updates");
  await settled(en);
  await t.screenshot(en, "help-page-en");
  check("en: no script errors", en.errors.length === 0, en.errors.join("; "));
} finally {
  await t.stop();
}

finish();
