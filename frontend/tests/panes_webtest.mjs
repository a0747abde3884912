// The panes against the real application through corvane-webtest: the
// Sidebar draws the demo workspace of the real bootstrap (accounts with the
// demo mark, their folders in order, the footer's way out of the demo), and
// the caption buttons reach the application's window operations. Screenshot
// in build/screenshots/page.
//
//   node tests/panes_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";

const { check, finish } = makeChecker("panes webtest");

const t = await startWebtest();
try {
  const page = await t.openPage({ locale: "zh-CN" });
  await page.locator("nav.sidebar").waitFor({ timeout: 15_000 });
  const boot = await page.evaluate(() => window.corvane.app.GetBootstrap());
  const first = boot.accounts[0];

  const names = await page.$$eval(".sidebar-account-name > span:first-child", (els) => els.map((e) => e.textContent));
  check("every account of the bootstrap has its block", JSON.stringify(names) === JSON.stringify(boot.accounts.map((a) => a.displayName)), JSON.stringify(names));
  check("demo accounts carry the demo mark", (await page.locator(".sidebar-demo-mark").count()) === boot.accounts.length);
  check("the footer offers leaving the demo", (await page.locator(".sidebar-demo-btn").textContent()) === "退出演示");
  const firstFolders = await page.$$eval(`[data-account="${first.id}"] + .sidebar-folders [data-nav]`, (els) => els.map((e) => e.dataset.nav));
  const ownFolders = boot.folders.filter((f) => f.accountId === first.id);
  check("the first account is open with all its folders", firstFolders.length === ownFolders.length && ownFolders.length > 0, `${firstFolders.length} of ${ownFolders.length}`);
  const inbox = ownFolders.find((f) => f.role === "inbox");
  check("its inbox comes first", inbox !== undefined && firstFolders[0] === `fld-${inbox.id}`, firstFolders[0]);
  const total = boot.folders.filter((f) => f.role === "inbox").reduce((n, f) => n + f.unreadCount, 0);
  const shown = await page.locator('[data-nav="mb-unifiedInbox"] .sidebar-count').textContent().catch(() => "0");
  check("the unified inbox counts the inboxes' unread mail", shown === String(total), `${shown} vs ${total}`);

  await page.locator('[data-action="minimise"]').click();
  await t.waitFor(async () => (await t.state()).app.windowOps.some((op) => /minimi[sz]e/i.test(op)), "the minimise operation");
  check("minimise reaches the window", true);
  await page.locator('[data-action="maximise"]').click();
  await page.waitForFunction(() => document.querySelector('[data-action="maximise"]').title === "向下还原", null, { timeout: 10_000 });
  check("maximise takes the window's answer", (await t.state()).app.window.maximised === true);
  await page.locator(".topbar").dblclick({ position: { x: 600, y: 10 } });
  await page.waitForFunction(() => document.querySelector('[data-action="maximise"]').title === "最大化", null, { timeout: 10_000 });
  check("a double click on the bar restores it", (await t.state()).app.window.maximised === false);
  check("no script errors", page.errors.length === 0, page.errors.join("; "));
  await t.screenshot(page, "panes-webtest-demo");
} finally {
  await t.stop();
}

finish();
