// The themes-and-privacy and storage pages in chromium against the real
// application (corvane-webtest): a theme and a background preference chosen
// and kept across a reload of the page, the privacy PIN set and cleared, the
// storage status shown and a compaction reported. What the application does
// not answer yet is shown to the user as a failed action, and the part of a
// scenario that needs it says "skip" and why. Screenshots in
// build/screenshots/page.
//
//   node tests/settings_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";

const { check, finish } = makeChecker("settings pages webtest");
const t = await startWebtest();

const NOT_YET = "operation not available yet: ";

async function until(page, fn, what, arg) {
  let last;
  await t.waitFor(async () => (last = await page.evaluate(fn, arg)), what).catch((e) => {
    throw new Error(`${e.message} (last: ${JSON.stringify(last)})`);
  });
  return last;
}

/** The operations of `probes` ([name, ...arguments], harmless calls) that the application does not answer yet. */
async function notBuilt(page, probes) {
  const missing = [];
  for (const [op, ...args] of probes) {
    const message = await page.evaluate(([name, a]) => window.corvane.app[name](...a).then(() => "", (e) => e.message), [op, args]);
    if (message.startsWith(NOT_YET)) missing.push(op);
  }
  return missing;
}

function skip(scenario, op) {
  console.log(`skip ${scenario}: the application does not answer ${op} yet`);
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
  const missing = await notBuilt(page, [["SavePreferences", boot.preferences], ["SetPrivacyPIN", ""]]);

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

  if (missing.includes("SavePreferences")) {
    const shown = await toast(page, `操作失败：${NOT_YET}SavePreferences`);
    check("a failed save is shown to the user", shown.includes("SavePreferences"), shown);
    skip("preferences kept across a reload", "SavePreferences");
  } else {
    await t.waitFor(async () => {
      const p = (await page.evaluate(() => window.corvane.app.GetBootstrap())).preferences;
      return p.visualVibe === vibe && p.closeToTray === !closeToTray;
    }, "the saved preferences");
    const again = await openWorkspace();
    await openTool(again, "主题外观", "themes");
    check("the theme is kept across a reload", (await again.locator(`[data-vibe=${vibe}].current`).count()) === 1);
    check("the checkbox is kept across a reload", (await again.locator("input[data-pref=closeToTray]").isChecked()) === !closeToTray);
    await again.context().close();
  }
  await t.screenshot(page, "settings-themes");

  const pin = page.locator("input.settings-pin");
  await pin.fill("2468");
  await page.getByText("更新 PIN", { exact: true }).click();
  if (missing.includes("SetPrivacyPIN")) {
    const shown = await toast(page, `操作失败：${NOT_YET}SetPrivacyPIN`);
    check("a failed PIN change is shown and keeps the field", shown.includes("SetPrivacyPIN") && (await pin.inputValue()) === "2468", shown);
    skip("the PIN set and cleared", "SetPrivacyPIN");
  } else {
    await toast(page, "^已保存本地隐私密码$");
    check("the PIN field is emptied", (await pin.inputValue()) === "");
    const set = (await page.evaluate(() => window.corvane.app.GetBootstrap())).preferences.privacyPinHash;
    check("the bootstrap says a PIN is set, without its verifier", typeof set === "string" && set !== "" && !set.includes("2468"));
    await page.getByText("更新 PIN", { exact: true }).click();
    await toast(page, "^已清除隐私密码$");
    const cleared = (await page.evaluate(() => window.corvane.app.GetBootstrap())).preferences.privacyPinHash;
    check("the PIN is cleared", !cleared);
  }

  // ---- Storage -------------------------------------------------------------------
  await openTool(page, "存储与备份", "storage");
  const status = await page.evaluate(() => window.corvane.app.GetStorageStatus().catch((e) => ({ error: e.message })));
  if (status.error !== undefined) {
    // A status that did not load leaves the page as it was before one arrived.
    await page.locator("[data-storage=stats]").waitFor();
    const stats = await page.locator("[data-storage=stats]").textContent();
    check("no status: loading shown, counts at 0", (await page.locator("[data-storage=active-dir]").textContent()) === "加载中…" && stats.includes("账号：0") && stats.includes("数据库体积：0 KB"), stats);
    skip("the storage status shown", status.error.slice(NOT_YET.length));
  } else {
    const dir = await until(page, () => {
      const text = document.querySelector("[data-storage=active-dir]")?.textContent;
      return text === "加载中…" ? null : text ?? null;
    }, "the storage status");
    check("the active directory is the application's", dir === (status.activeDir ?? ""), `${dir} vs ${status.activeDir}`);
    const stats = await page.locator("[data-storage=stats]").textContent();
    check("the counts are shown", stats.includes(`账号：${status.accountCount ?? 0}`) && stats.includes(`邮件：${status.messageCount ?? 0}`), stats);
    const backups = status.backups ?? [];
    check(
      "the backups are listed",
      backups.length === 0 ? (await page.getByText("暂未创建本地快照备份").count()) === 1 : (await page.locator("[data-backup]").count()) === backups.length,
    );
  }
  await page.getByText("压缩优化数据库", { exact: true }).click();
  const compacted = await toast(page, `^(数据库已|压缩优化失败：)`);
  if (compacted.includes(NOT_YET)) {
    check("a failed compaction names its cause", compacted === `压缩优化失败：${NOT_YET}CompactDatabase`, compacted);
    skip("the compaction's sizes", "CompactDatabase");
  } else {
    check("the compaction reports the database's size", /（当前 \d+(\.\d)? (KB|MB)）$/.test(compacted), compacted);
  }
  await until(page, () => [...document.querySelectorAll("[data-tool=storage] button")].every((b) => !b.disabled || b.textContent === "指定路径迁移"), "the buttons enabled again");
  await t.screenshot(page, "settings-storage");
  check("no script errors", page.errors.length === 0, page.errors.join("; "));
} finally {
  await t.stop();
}

finish();
