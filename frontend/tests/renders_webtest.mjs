// Which panes draw again when one pane's data changes, in chromium against
// the real application (corvane-webtest on the demo workspace), counted as
// support/renders.mjs describes; what an action must leave alone has to stay
// at zero drawings: a sync notice draws only the sidebar, a toast no pane, a
// list answer with nothing new no pane, nor does a sync that only stamps the
// accounts' sync time; a changed row draws only that row, marking a row read
// that row, the list once and the sidebar's counts once; typing in the search
// box draws neither the reader nor the sidebar nor the top bar; a sync and a
// toast while composing leave the composer alone, and the undo-send
// countdown's seconds draw no pane. The tool pages have their own test
// (tool_renders_webtest.mjs).
//
//   node tests/renders_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { installCounters, PARTS, renderHelpers } from "./support/renders.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { quote, workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("renders webtest");

const t = await startWebtest();
const w = workspaceHelpers(t);
try {
  const page = await w.open({ locale: "zh-CN", before: (p) => p.addInitScript(installCounters) });
  await w.until(page, () => document.querySelectorAll(".message-list [data-message-id]").length > 3 && document.querySelector("[data-reader-message-id]"), "the list and its reader");
  const boot = await page.evaluate(() => window.corvane.app.GetBootstrap());
  const { replies, replied, drawings, none } = renderHelpers(w, page);

  const selectedId = await page.evaluate(() => document.querySelector("[data-reader-message-id]").dataset.readerMessageId);
  const rowIds = await page.$$eval(".message-list [data-message-id]", (els) => els.map((e) => e.dataset.messageId));
  const others = rowIds.filter((id) => id !== selectedId);
  const account = boot.accounts[0].id;

  let d = await drawings("sync notice", async () => {
    await t.emit("mail:sync-status", { accountId: account, status: "syncing" });
    await w.until(page, (id) => document.querySelector(`[data-account="${id}"] .spin`), "the account's syncing mark", account);
  });
  check("a sync notice draws the sidebar", d.sidebar > 0, JSON.stringify(d));
  check("a sync notice leaves list, rows, reader and top bar alone", none(d, ["list", "row", "reader", "topBar"]) === "", none(d, ["list", "row", "reader", "topBar"]));

  d = await drawings("toast", async () => {
    await t.emit("mail:new-arrivals", { accountId: account, count: 1, latestSubject: "渲染测试" });
    await w.until(page, () => document.querySelector(".toast-banner")?.textContent.includes("渲染测试"), "the toast");
  });
  check("a toast draws no pane", none(d, PARTS) === "", none(d, PARTS));

  d = await drawings("list answer with nothing new", async () => {
    const [q, b] = [await replies("QueryMessages"), await replies("GetBootstrap")];
    await t.emit("mail:synced", { accountId: account, newCount: 0 });
    await replied("QueryMessages", q);
    await replied("GetBootstrap", b);
  });
  check("a list answer equal to the shown one draws no pane", none(d, PARTS) === "", none(d, PARTS));

  d = await drawings("a sync that stamps the accounts", async () => {
    const [q, b] = [await replies("QueryMessages"), await replies("GetBootstrap")];
    // Every sync writes the account's last sync time, which no pane shows.
    w.sql(`UPDATE accounts SET last_sync_date = '2026-12-19T08:00:00Z'`);
    await t.emit("mail:synced", { accountId: account, newCount: 0 });
    await replied("QueryMessages", q);
    await replied("GetBootstrap", b);
  });
  const stamped = (await page.evaluate(() => window.corvane.app.GetBootstrap())).accounts.every((a) => a.lastSyncDate === "2026-12-19T08:00:00Z");
  check("a sync that only stamps the accounts draws no pane", stamped && none(d, PARTS) === "", `${none(d, PARTS)}${stamped ? "" : " (not stamped)"}`);

  const starred = others[1];
  d = await drawings("list answer with one row changed", async () => {
    const q = await replies("QueryMessages");
    w.sql(`UPDATE messages SET is_starred = 1 - is_starred WHERE id = ${quote(starred)}`);
    await t.emit("mail:synced", { accountId: account, newCount: 0 });
    await replied("QueryMessages", q);
  });
  check("a list answer with one row changed draws that row alone", d.list > 0 && d.row === 1, JSON.stringify(d));
  check("the changed row leaves reader and top bar alone", none(d, ["reader", "topBar"]) === "", none(d, ["reader", "topBar"]));

  const marked = others[2];
  d = await drawings("mark a row read or unread", async () => {
    const [r, b] = [await replies("ToggleRead"), await replies("GetBootstrap")];
    const row = page.locator(`.message-list [data-message-id="${marked}"]`);
    await row.locator(".row-gutter-btn").first().click();
    await replied("ToggleRead", r);
    await replied("GetBootstrap", b);
  });
  // The row draws for its change and, at most once more, for the pointer
  // coming over it (its hover strip). The folder counts the reload brings
  // are the sidebar's alone.
  check("marking a row draws that row", d.row >= 1 && d.row <= 2, JSON.stringify(d));
  check("marking a row draws the list once and the sidebar once", d.list === 1 && d.sidebar === 1, JSON.stringify(d));
  check("marking a row leaves reader and top bar alone", none(d, ["reader", "topBar"]) === "", none(d, ["reader", "topBar"]));

  const subject = await page.evaluate((id) => document.querySelector(`[data-message-id="${id}"] .row-subject`)?.textContent ?? "", selectedId);
  const word = Array.from(subject).slice(0, 3).join("");
  d = await drawings("typing in the search box", async () => {
    const q = await replies("QueryMessages");
    await page.locator("#corvane-search-input").focus();
    await page.keyboard.type(word, { delay: 30 });
    await replied("QueryMessages", q);
    await w.until(page, () => document.querySelector(".list-banner") !== null, "the search banner");
  });
  check("typing draws the list", d.list >= word.length, JSON.stringify(d));
  check(
    "typing leaves reader, sidebar and top bar alone while the reader's message stays listed",
    none(d, ["reader", "sidebar", "topBar"]) === "",
    `${none(d, ["reader", "sidebar", "topBar"])} (searched ${JSON.stringify(word)})`,
  );
  check("the reader still shows the message it showed", (await page.evaluate(() => document.querySelector("[data-reader-message-id]")?.dataset.readerMessageId)) === selectedId);
  await t.screenshot(page, "renders-after-search");

  // A message waiting in the undo-send queue: the pill counts down once a second.
  const composer = page.locator('[data-chunk="composer"]');
  await t.emit("app:open-compose", null);
  await composer.waitFor({ timeout: 10_000 });
  await page.getByLabel("收件人", { exact: true }).fill("lin@example.com");
  await page.getByLabel("主题", { exact: true }).fill("渲染测试");
  d = await drawings("typing in the composer", () => page.getByLabel("邮件正文", { exact: true }).fill("正文"));
  check("typing draws the composer", d.composer > 0, JSON.stringify(d));
  d = await drawings("a sync and new mail while composing", async () => {
    const b = await replies("GetBootstrap");
    await t.emit("mail:sync-status", { accountId: account, status: "idle" });
    w.sql(`UPDATE accounts SET last_sync_date = '2026-12-19T09:00:00Z'`);
    await t.emit("mail:new-arrivals", { accountId: account, count: 1, latestSubject: "写信时的新邮件" });
    await t.emit("mail:synced", { accountId: account, newCount: 1 });
    await replied("GetBootstrap", b);
    await w.until(page, () => document.querySelector(".toast-banner")?.textContent.includes("写信时的新邮件"), "the toast");
  });
  check("a sync and a toast while composing leave the composer alone", d.composer === 0, JSON.stringify(d));
  await composer.getByRole("button", { name: "发送 (Ctrl+Enter)" }).click();
  const pill = page.locator(".undo-send-pill");
  await pill.waitFor({ timeout: 10_000 });
  const seconds = async () => Number(/(\d+) 秒后发送/.exec((await pill.textContent()) ?? "")?.[1] ?? NaN);
  d = await drawings("one second of the undo-send countdown", async () => {
    const n = await seconds();
    await w.until(page, (next) => document.querySelector(".undo-send-pill")?.textContent.includes(`${next} 秒后发送`), "the countdown's next second", n - 1);
  });
  check("the undo-send countdown draws no pane", none(d, PARTS) === "", none(d, PARTS));
  await pill.getByRole("button", { name: "撤销发送" }).click();
  await composer.waitFor({ timeout: 10_000 });
  check("no page errors", page.errors.length === 0, page.errors.join(" | "));
} catch (error) {
  check("the scenario ran to its end", false, String(error?.stack ?? error).split("\n").slice(0, 6).join(" | "));
} finally {
  await t.stop();
}
finish();
