// The themes-and-privacy and storage pages in chromium against the real
// application (corvane-webtest): a theme and a background preference chosen
// and kept across a reload of the page, the storage status shown, a backup
// snapshot made and listed, and a compaction reported. The privacy PIN across
// starts of the program is privacy_webtest.mjs. Screenshots in
// build/screenshots/page.
//
//   node tests/settings_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";

const { check, finish } = makeChecker("settings pages webtest");
const t = await startWebtest();

async function until(page, fn, what, arg) {
  let last;
  await t.waitFor(async () => (last = await page.evaluate(fn, arg)), what).catch((e) => {
    throw new Error(`${e.message} (last: ${JSON.stringify(last)})`);
  });
  return last;
}

/** Waits for a toast whose text passes `test` (a RegExp source). */
const toast = (page, pattern) =>
  until(page, (p) => {
    const text = document.querySelector(".toast-banner")?.textContent ?? "";
    return new RegExp(p).test(text) ? text : null;
  }, `a toast matching ${pattern}`, pattern);

async function openTool(page, label, tool) {
  await page.getByText(label, { exact: true }).first().click();
  await until(page, (id) => document.querySelector(`.tool-page[data-tool="${id}"]`) !== null, `the ${tool} page`, tool);
}

async function openWorkspace() {
  const page = await t.openPage({ locale: "zh-CN" });
  await until(page, () => document.querySelector(".app-shell") !== null, "the workspace");
  return page;
}

try {
  const page = await openWorkspace();
  const boot = await page.evaluate(() => window.corvane.app.GetBootstrap());

  // ---- Themes and privacy ------------------------------------------------------
  await openTool(page, "主题外观", "themes");
  check("the page's title", (await page.locator("[data-tool=themes] h2").textContent()) === "主题外观与隐私偏好");
  check("eight theme presets", (await page.locator("[data-vibe]").count()) === 8);
  check("four language choices, the current one framed", (await page.locator("[data-language]").count()) === 4 && (await page.locator("[data-language].current").count()) === 1);
  const undoShown = await page.locator("select[data-pref=undoSendDelay]").inputValue();
  check("the undo-send delay shows the stored value or 5", undoShown === String(boot.preferences.undoSendDelay ?? 5), undoShown);

  const vibe = boot.preferences.visualVibe === "aurora" ? "forest" : "aurora";
  const accentBefore = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--accent"));
  await page.locator(`[data-vibe=${vibe}]`).click();
  await until(page, (v) => document.querySelector(`[data-vibe=${v}]`)?.classList.contains("current"), "the chosen theme marked", vibe);
  const accentAfter = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--accent"));
  check("a theme applies at once", accentAfter !== accentBefore, `${accentBefore} -> ${accentAfter}`);
  const closeToTray = boot.preferences.closeToTray === true;
  await page.locator("input[data-pref=closeToTray]").click();
  check("a checkbox shows its new state", (await page.locator("input[data-pref=closeToTray]").isChecked()) === !closeToTray);

  await t.waitFor(async () => {
    const p = (await page.evaluate(() => window.corvane.app.GetBootstrap())).preferences;
    return p.visualVibe === vibe && p.closeToTray === !closeToTray;
  }, "the saved preferences");
  const again = await openWorkspace();
  await openTool(again, "主题外观", "themes");
  check("the theme is kept across a reload", (await again.locator(`[data-vibe=${vibe}].current`).count()) === 1);
  check("the checkbox is kept across a reload", (await again.locator("input[data-pref=closeToTray]").isChecked()) === !closeToTray);
  await again.context().close();
  await t.screenshot(page, "settings-themes");

  // ---- Storage -------------------------------------------------------------------
  await openTool(page, "存储与备份", "storage");
  const status = await page.evaluate(() => window.corvane.app.GetStorageStatus());
  const dir = await until(page, () => {
    const text = document.querySelector("[data-storage=active-dir]")?.textContent;
    return text === "加载中…" ? null : text ?? null;
  }, "the storage status");
  check("the active directory is the application's", dir === t.dataDir && dir === status.activeDir, `${dir} vs ${status.activeDir}`);
  const stats = await page.locator("[data-storage=stats]").textContent();
  check("the counts are shown", stats.includes(`账号：${status.accountCount}`) && stats.includes(`邮件：${status.messageCount}`) && status.accountCount > 0, stats);
  check("no backups yet", (status.backups ?? []).length === 0 && (await page.getByText("暂未创建本地快照备份").count()) === 1);

  // A backup made on the page: its notice names the folder, which the list then shows.
  await page.getByText("立即创建备份快照", { exact: true }).click();
  const made = await toast(page, "^已创建备份快照：");
  const folder = made.slice("已创建备份快照：".length);
  await until(page, () => document.querySelectorAll("[data-backup]").length === 1, "the backup listed");
  const listed = await page.locator("[data-backup] .settings-mono").textContent();
  const after = await page.evaluate(() => window.corvane.app.GetStorageStatus());
  check("the new backup is listed by its folder", listed === folder && after.backups?.[0] === folder && folder.startsWith(t.dataDir), `${listed} vs ${folder}`);
  const title = await page.locator("[data-tool=storage] h3").nth(1).textContent();
  check("the backup card counts it", title === "原子快照备份与一键恢复 (1)", title);

  await page.getByText("压缩优化数据库", { exact: true }).click();
  const compacted = await toast(page, "^(数据库已|压缩优化失败：)");
  check("the compaction reports the database's size", /（当前 \d+(\.\d)? (KB|MB)）$/.test(compacted), compacted);
  await until(page, () => [...document.querySelectorAll("[data-tool=storage] button")].every((b) => !b.disabled || b.textContent === "指定路径迁移"), "the buttons enabled again");
  await t.screenshot(page, "settings-storage");
  check("no script errors", page.errors.length === 0, page.errors.join("; "));
} finally {
  await t.stop();
}

finish();
