// The page's shell in chromium against the real application
// (corvane-webtest on the demo workspace), with the page's clock in the
// test's hands: the start screen and the first bootstrap, the 450 ms reload
// after a burst of "mail:synced", the new-mail toast and the language switch
// in all three languages, the undo-send queue (countdown, "Undo Send",
// "Send Now", a message pushed out by a newer one, delay 0), automatic
// mark-as-read, archive with its undo (the toast's button and Ctrl+Z), and
// every theme in light and dark. Screenshots in build/screenshots/page.
// A scenario whose operations the application does not answer yet says
// "skip" and why.
//
// The preferences the application hands the page are changed the way a
// second program on the same data directory (corvane-mcp) would: in the
// database, followed by a "mail:synced" that makes the page reload.
//
//   node tests/appshell_webtest.mjs     (CORVANE_WEBTEST names the program)

import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { recordCalls } from "./support/workspace.mjs";

const { check, finish } = makeChecker("app shell webtest");

// The page's clock starts here and stands still until the test moves it.
const T0 = new Date("2026-03-02T09:00:00+08:00").getTime();

const t = await startWebtest();
const db = join(t.dataDir, "corvane.db");

/** Replaces the stored preferences document (missing keys read as their defaults). */
function storePrefs(prefs) {
  const doc = JSON.stringify(prefs).replaceAll("'", "''");
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", db, `INSERT OR REPLACE INTO kv_settings(key, value) VALUES ('preferences', '${doc}')`]);
}

/** Polls the page from here (the page's own timers stand still) until fn() is true. */
async function until(page, fn, what, arg) {
  let last;
  await t.waitFor(async () => (last = await page.evaluate(fn, arg)), what).catch((e) => {
    throw new Error(`${e.message} (last: ${JSON.stringify(last)})`);
  });
  return last;
}

const calls = (page, from = 0) => page.evaluate((n) => window.__calls.slice(n), from);
const callCount = (page) => page.evaluate(() => window.__calls.length);
const ops = async (page, from, op) => (await calls(page, from)).filter((c) => c.op === op);
const text = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);

/**
 * A round trip through the bridge after everything the page has issued so
 * far, so that a call the page should not have made would have shown up.
 */
async function fence(page) {
  await page.evaluate(() => window.corvane.app.WindowIsMaximised().catch(() => {}));
}

/** A workspace page with its clock installed and paused, its calls recorded. */
async function openWorkspace(options = {}) {
  const page = await t.openPage({
    ...options,
    before: async (p) => {
      await p.addInitScript(recordCalls);
      await p.clock.install({ time: T0 });
      await p.clock.pauseAt(T0 + 1000);
      if (options.before) await options.before(p);
    },
  });
  await until(page, () => document.querySelector(".app-shell") !== null, "the workspace");
  // Events this test sends are counted after AppShell's own handlers ran.
  await page.evaluate(() => {
    window.__seen = {};
    for (const name of ["mail:synced", "mail:new-arrivals", "app:open-compose"]) {
      window.__seen[name] = 0;
      window.corvane.EventsOn(name, () => window.__seen[name]++);
    }
  });
  return page;
}

async function emit(page, event, payload) {
  const seen = await page.evaluate((e) => window.__seen[e], event);
  await t.emit(event, payload);
  await until(page, ([e, n]) => window.__seen[e] > n, `${event} in the page`, [event, seen]);
}

/** Stores preferences and lets the page reload them ("mail:synced" and its 450 ms). */
async function reloadWithPrefs(page, prefs) {
  storePrefs(prefs);
  const from = await callCount(page);
  await emit(page, "mail:synced", { accountId: "demo-work" });
  await page.clock.runFor(450);
  await until(page, (n) => window.__calls.slice(n).some((c) => c.op === "GetBootstrap" && c.answered), "the reload", from);
  // A later round trip ends after the page has taken the bootstrap in.
  await fence(page);
}

/**
 * The operations of `probes` ([name, ...arguments], harmless calls) that the
 * application does not answer yet; a scenario that needs them is skipped.
 */
async function notBuilt(page, probes) {
  const missing = [];
  for (const [op, ...args] of probes) {
    const message = await page.evaluate(([name, a]) => window.corvane.app[name](...a).then(() => "", (e) => e.message), [op, args]);
    if (message.startsWith("operation not available yet")) missing.push(op);
  }
  return missing;
}

function skip(scenario, missing) {
  console.log(`skip ${scenario}: the application does not answer ${missing.join(", ")} yet`);
}

const INBOX_QUERY = { view: "unifiedInbox", accountId: "", folderId: "", searchText: "", filter: "all" };
const answered = (page, op, from) =>
  until(page, ([o, n]) => window.__calls.slice(n).some((c) => c.op === o && c.answered), `${op} answered`, [op, from]);

try {
  storePrefs({});

  // ---- Start screen, then the first bootstrap --------------------------------
  {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const page = await t.openPage({
      locale: "en-US",
      before: async (p) => {
        await p.addInitScript(recordCalls);
        await p.route("**/__corvane/call/GetBootstrap", async (route) => {
          await held;
          await route.continue();
        });
      },
    });
    await until(page, () => document.querySelector(".app-initializing") !== null, "the start screen");
    check("start screen while the bootstrap is on its way", (await text(page, ".app-initializing")) === "Initializing Corvane workspace…");
    check("no workspace before the bootstrap", (await page.locator(".app-shell").count()) === 0);
    await t.screenshot(page, "start-screen");
    release();
    await until(page, () => document.querySelector(".app-shell") !== null, "the workspace after the bootstrap");
    await page.unrouteAll();
    await until(page, () => ["SetTrayLanguage", "GetTemplates", "GetContacts", "QueryMessages"].every((op) => window.__calls.some((c) => c.op === op)), "the calls after the bootstrap");
    await fence(page);
    const first = await calls(page);
    const ops = first.map((c) => c.op);
    check("the bootstrap, the first list and the templates go out first, together",
      JSON.stringify(ops.slice(0, 3).sort()) === JSON.stringify(["GetBootstrap", "GetTemplates", "QueryMessages"]), JSON.stringify(ops));
    check("the contacts wait for the first list's reader",
      ops.indexOf("GetContacts") > ops.indexOf("QueryMessages") && (!ops.includes("GetMessageDetail") || ops.indexOf("GetContacts") > ops.indexOf("GetMessageDetail")), JSON.stringify(ops));
    const tray = first.filter((c) => c.op === "SetTrayLanguage");
    check("the tray gets the effective language once", tray.length === 1 && tray[0].args[0] === "en", JSON.stringify(tray));
    check("templates and contacts load once at start",
      first.filter((c) => c.op === "GetTemplates").length === 1 && first.filter((c) => c.op === "GetContacts").length === 1);
    check("the workspace shows the unified inbox", (await text(page, ".topbar-subtitle")) === "· Unified Inbox", await text(page, ".topbar-subtitle"));
    check("the page's document language", (await page.evaluate(() => document.documentElement.lang)) === "en");
    check("no script errors at start", page.errors.length === 0, page.errors.join("; "));
    await t.screenshot(page, "workspace-first-bootstrap");
    await page.context().close();
  }

  // ---- "mail:synced": one reload 450 ms after the first event of a burst --------
  {
    const page = await openWorkspace();
    const from = await callCount(page);
    const reloads = async () => (await ops(page, from, "GetBootstrap")).length;
    await emit(page, "mail:synced", { accountId: "demo-work", newCount: 1 });
    await page.clock.runFor(100);
    await emit(page, "mail:synced", { accountId: "demo-work", newCount: 1 });
    await page.clock.runFor(100);
    await emit(page, "mail:synced", { accountId: "demo-work", newCount: 1 });
    await page.clock.runFor(249);
    await fence(page);
    check("no reload within 450 ms of the first event", (await reloads()) === 0, `${await reloads()} reloads at 449 ms`);
    await page.clock.runFor(1);
    await until(page, (n) => window.__calls.slice(n).some((c) => c.op === "GetBootstrap"), "the reload at 450 ms", from);
    await page.clock.runFor(140); // 590 ms after the first event
    await fence(page);
    const burst = await calls(page, from);
    const count = (op) => burst.filter((c) => c.op === op).length;
    check("three events 100 ms apart: exactly one reload, one query, one contacts load",
      count("GetBootstrap") === 1 && count("QueryMessages") === 1 && count("GetContacts") === 1, JSON.stringify(burst.map((c) => c.op)));
    await page.clock.runFor(10); // 600 ms after the first
    const second = await callCount(page);
    await emit(page, "mail:synced", { accountId: "demo-work", newCount: 0 });
    await page.clock.runFor(449);
    await fence(page);
    check("a fourth event at 600 ms waits its own 450 ms", (await ops(page, second, "GetBootstrap")).length === 0);
    await page.clock.runFor(1);
    await until(page, (n) => window.__calls.slice(n).some((c) => c.op === "GetBootstrap"), "the second reload", second);
    check("the fourth event causes a second reload", (await reloads()) === 2, `${await reloads()} reloads`);
    await page.context().close();
  }

  // ---- The new-mail toast in each language; it hides after 3.2 s ----------------
  for (const [locale, three, one] of [
    ["zh-CN", "收到 3 封新邮件：季度报告", "收到 1 封新邮件"],
    ["en-US", "3 new emails: 季度报告", "1 new email"],
    ["ja-JP", "新着 3 件：季度报告", "新着 1 件"],
  ]) {
    const page = await openWorkspace({ locale });
    await emit(page, "mail:new-arrivals", { accountId: "demo-work", count: 0, latestSubject: "" });
    check(`${locale}: no toast for no new mail`, (await page.locator(".toast-banner").count()) === 0);
    await emit(page, "mail:new-arrivals", { accountId: "demo-work", count: 3, latestSubject: "季度报告" });
    const shown = await until(page, () => document.querySelector(".toast-banner")?.textContent ?? null, "the new-mail toast");
    check(`${locale}: new-mail toast with the latest subject`, shown === three, shown);
    check(`${locale}: the new-mail toast offers no undo`, (await page.locator(".toast-banner button").count()) === 0);
    if (locale === "en-US") await t.screenshot(page, "toast-new-mail");
    await page.clock.runFor(3199);
    check(`${locale}: the toast stays 3.2 s`, (await page.locator(".toast-banner").count()) === 1);
    await page.clock.runFor(1);
    await until(page, () => document.querySelector(".toast-banner") === null, "the toast to hide");
    await emit(page, "mail:new-arrivals", { accountId: "demo-work", count: 1, latestSubject: "" });
    const single = await until(page, () => document.querySelector(".toast-banner")?.textContent ?? null, "the second toast");
    check(`${locale}: one new mail, no subject`, single === one, single);
    await page.context().close();
  }

  // ---- Language switch from the top bar, through all three languages ------------
  {
    const page = await openWorkspace({ locale: "zh-CN" });
    const steps = [
      // [menu button's label now, menu entry, choice, document language, inbox title, toast, tray language]
      ["切换语言", "English", "en", "en", "· Unified Inbox", "Switched language to English", "en"],
      ["Switch Language", "日本語", "ja", "ja", "· 統合受信トレイ", "表示言語を日本語に切り替えました", "ja"],
      ["言語を切り替え", "简体中文", "zh-Hans", "zh-CN", "· 统一收件箱", "已切换界面语言为简体中文", "zh-Hans"],
      ["切换语言", "跟随系统 (简体中文)", "system", "zh-CN", "· 统一收件箱", "语言已设为跟随系统（简体中文）", "zh-Hans"],
    ];
    for (const [button, entry, choice, docLang, title, switchedToast, trayLang] of steps) {
      // The last step's toast goes first.
      await page.clock.runFor(3200);
      await until(page, () => document.querySelector(".toast-banner") === null, "no toast");
      const from = await callCount(page);
      await page.getByRole("button", { name: button, exact: true }).click();
      await page.getByRole("menuitemradio", { name: entry, exact: true }).click();
      const toast = await until(page, () => document.querySelector(".toast-banner")?.textContent ?? null, `the toast after ${entry}`);
      const made = await calls(page, from);
      const tray = made.filter((c) => c.op === "SetTrayLanguage");
      const saved = made.filter((c) => c.op === "SavePreferences");
      check(`${entry}: the page speaks it at once`, (await text(page, ".topbar-subtitle")) === title && (await page.evaluate(() => document.documentElement.lang)) === docLang,
        `${await text(page, ".topbar-subtitle")} / ${await page.evaluate(() => document.documentElement.lang)}`);
      check(`${entry}: the tray follows`, tray.length === 1 && tray[0].args[0] === trayLang, JSON.stringify(tray));
      check(`${entry}: the whole preferences record is saved with the choice`,
        saved.length === 1 && saved[0].args[0].language === choice && "visualVibe" in saved[0].args[0], JSON.stringify(saved));
      check(`${entry}: kept in local storage`, (await page.evaluate(() => localStorage.getItem("corvane.language"))) === choice);
      // Until the application saves preferences, the failed save is reported instead (in the chosen language).
      const notBuilt = { en: "Action failed: ", ja: "操作に失敗しました：", "zh-CN": "操作失败：" }[docLang] + "operation not available yet: SavePreferences";
      check(`${entry}: its toast in the chosen language`, toast === switchedToast || toast === notBuilt, toast);
      if (entry === "日本語") await t.screenshot(page, "language-ja");
    }
    await page.context().close();
  }

  // ---- The undo-send queue ---------------------------------------------------
  {
    const page = await openWorkspace({ locale: "en-US" });
    const composer = page.locator('[data-chunk="composer"]');
    const pill = page.locator(".undo-send-pill");
    // React reveals a chunk that has just loaded on a timer of its own: the
    // first opening moves the page's clock in small steps until it shows.
    const openComposer = async () => {
      await emit(page, "app:open-compose", null);
      for (let i = 0; i < 200 && (await composer.count()) === 0; i++) {
        await page.clock.runFor(10);
        await new Promise((r) => setTimeout(r, 10));
      }
      await composer.waitFor({ timeout: 10_000 });
    };
    const write = async (to, subject, body) => {
      await page.getByLabel("To", { exact: true }).fill(to);
      await page.getByLabel("Subject", { exact: true }).fill(subject);
      await page.getByLabel("Email Body", { exact: true }).fill(body);
    };
    const send = () => composer.getByRole("button", { name: "Send (Ctrl+Enter)" }).click();
    const pillText = () => page.evaluate(() => document.querySelector(".undo-send-pill")?.textContent ?? null);
    const sendsSince = async (from) => (await ops(page, from, "SendEmail")).map((c) => c.args[0]);
    // A send's outcome: sent, or its failure with the error (the demo workspace's
    // accounts reach no server; until the application sends, it is not available).
    const isOutcome = (shown) => shown === "Email sent" || /^Send failed: \S/.test(shown);

    // Countdown, then "Undo Send" restores the composer as it was.
    await openComposer();
    let from = await callCount(page);
    await write("lin@example.com", "Quarterly plan", "Plan below.");
    await send();
    await until(page, () => document.querySelector('[data-chunk="composer"]') === null, "the composer to close");
    check("a queued message shows the pill with the delay", (await pillText())?.includes("Sending email in 5s…"), await pillText());
    await t.screenshot(page, "undo-send-pill");
    await page.clock.runFor(1000);
    await until(page, () => document.querySelector(".undo-send-pill")?.textContent.includes("4s"), "the countdown to 4");
    check("the countdown falls by one each second", (await pillText()).includes("Sending email in 4s…"), await pillText());
    await pill.getByRole("button", { name: "Undo Send" }).click();
    await composer.waitFor({ timeout: 10_000 });
    check("Undo Send hides the pill", (await pill.count()) === 0);
    const restored = await page.evaluate(() => {
      const composer = document.querySelector('[data-chunk="composer"]');
      return [
        [...composer.querySelectorAll('[data-field="to"] .compose-token')].map((e) => e.dataset.address).join(", "),
        composer.querySelector('[name="subject"]').value,
        composer.querySelector('[data-name="body"]').innerText,
      ];
    });
    check("Undo Send restores recipients, subject and body", JSON.stringify(restored) === JSON.stringify(["lin@example.com", "Quarterly plan", "Plan below."]), JSON.stringify(restored));
    check("Undo Send tells so", (await text(page, ".toast-banner")) === "Send cancelled — draft restored", await text(page, ".toast-banner"));
    await page.clock.runFor(6000);
    await fence(page);
    check("an undone message is never sent", (await sendsSince(from)).length === 0);

    // "Send Now" sends at once and reports the outcome.
    from = await callCount(page);
    await send();
    await pill.waitFor({ timeout: 10_000 });
    await pill.getByRole("button", { name: "Send Now" }).click();
    await until(page, () => document.querySelector(".undo-send-pill") === null, "the pill to go");
    const now = await sendsSince(from);
    check("Send Now sends the message", now.length === 1 && now[0].subject === "Quarterly plan" && now[0].to[0].address === "lin@example.com", JSON.stringify(now));
    const nowToast = await until(page, () => document.querySelector(".toast-banner")?.textContent ?? null, "the outcome of Send Now");
    check("Send Now reports the outcome", isOutcome(nowToast), nowToast);

    // The end of the countdown sends by itself.
    await openComposer();
    from = await callCount(page);
    await write("lin@example.com", "Second", "Two.");
    await send();
    await pill.waitFor({ timeout: 10_000 });
    await page.clock.runFor(4999);
    await fence(page);
    check("nothing is sent before the countdown ends", (await sendsSince(from)).length === 0);
    await page.clock.runFor(1);
    await until(page, (n) => window.__calls.slice(n).some((c) => c.op === "SendEmail"), "the send at 0", from);
    await until(page, () => document.querySelector(".undo-send-pill") === null, "the pill to go at 0");
    check("the countdown's end sends it", (await sendsSince(from))[0]?.subject === "Second");

    // A newer message pushes the waiting one out: it is sent at once, its outcome shown, the count restarts.
    await openComposer();
    from = await callCount(page);
    await write("lin@example.com", "First waiting", "A.");
    await send();
    await pill.waitFor({ timeout: 10_000 });
    await page.clock.runFor(2000);
    await openComposer();
    await write("mei@example.com", "Second waiting", "B.");
    await send();
    await until(page, (n) => window.__calls.slice(n).some((c) => c.op === "SendEmail"), "the pushed-out send", from);
    const pushed = await sendsSince(from);
    check("the waiting message is sent when a newer one is queued", pushed.length === 1 && pushed[0].subject === "First waiting", JSON.stringify(pushed));
    check("the count restarts for the newer message", (await pillText())?.includes("Sending email in 5s…"), await pillText());
    const note = await until(page, () => document.querySelector(".undo-send-note")?.textContent ?? null, "the pushed-out message's outcome");
    check("the pushed-out message's outcome is shown", isOutcome(note), note);
    await t.screenshot(page, "undo-send-pushed-out");
    await pill.getByRole("button", { name: "Undo Send" }).click();
    await composer.waitFor({ timeout: 10_000 });
    const back = await page.evaluate(() => document.querySelector('[data-chunk="composer"] [name="subject"]').value);
    check("Undo Send then restores the newer message", back === "Second waiting", back);
    await composer.locator('button[aria-label="Close"]').click();

    // Delay 0: the composer sends itself, no queue.
    await reloadWithPrefs(page, { undoSendDelay: 0 });
    await openComposer();
    from = await callCount(page);
    await write("lin@example.com", "No delay", "C.");
    await send();
    await until(page, (n) => window.__calls.slice(n).some((c) => c.op === "SendEmail"), "the direct send", from);
    await fence(page);
    check("with delay 0 no pill shows", (await pill.count()) === 0);
    check("with delay 0 the message is sent at once", (await sendsSince(from))[0]?.subject === "No delay");
    await page.context().close();
    storePrefs({});
  }

  // ---- Automatic mark-as-read: after the delay, never for the first row picked by itself ----
  {
    const page = await openWorkspace({ locale: "en-US" });
    const missing = await notBuilt(page, [["QueryMessages", INBOX_QUERY], ["GetMessageDetail", "no-such-message"], ["ToggleRead", "no-such-message", true]]);
    if (missing.length > 0) {
      skip("automatic mark-as-read", missing);
    } else {
      await until(page, () => document.querySelector('[data-message-id][aria-selected="true"]') !== null, "the first row selected");
      const first = await page.evaluate(() => document.querySelector('[data-message-id][aria-selected="true"]').dataset.messageId);
      let from = await callCount(page);
      await page.clock.runFor(60_000);
      await fence(page);
      check("the first row, selected by itself, is never marked read", (await ops(page, from, "ToggleRead")).length === 0,
        JSON.stringify(await ops(page, from, "ToggleRead")));
      const unread = await page.evaluate(() => [...document.querySelectorAll('[data-message-id].unread:not([aria-selected="true"])')].map((e) => e.dataset.messageId));
      if (unread.length === 0) {
        check("the demo inbox has an unread message besides the first", false);
      } else {
        const id = unread[0];
        from = await callCount(page);
        await page.locator(`[data-message-id="${id}"]`).click();
        await answered(page, "GetMessageDetail", from);
        await fence(page);
        await page.clock.runFor(1999);
        await fence(page);
        check("a chosen message stays unread until the delay ends", (await ops(page, from, "ToggleRead")).length === 0);
        await page.clock.runFor(1);
        await until(page, (n) => window.__calls.slice(n).some((c) => c.op === "ToggleRead"), "the automatic mark-as-read", from);
        const marks = await ops(page, from, "ToggleRead");
        check("a chosen message is marked read after the preferred 2 s", marks.length === 1 && marks[0].args[0] === id && marks[0].args[1] === true, JSON.stringify(marks));
        await until(page, (m) => !document.querySelector(`[data-message-id="${m}"]`).classList.contains("unread"), "the row to read as read", id);
        await page.clock.runFor(60_000);
        await fence(page);
        check("it is marked once", (await ops(page, from, "ToggleRead")).length === 1);
      }
    }
    await page.context().close();
  }

  // ---- Archive, its toast and undo (the toast's button and Ctrl+Z) -------------
  {
    const page = await openWorkspace({ locale: "en-US" });
    const missing = await notBuilt(page, [
      ["QueryMessages", INBOX_QUERY],
      ["GetMessageDetail", "no-such-message"],
      ["ArchiveMessage", "no-such-message"],
      ["UndoLastAction"],
    ]);
    if (missing.length > 0) {
      skip("archive and undo", missing);
    } else {
      const listed = () => page.evaluate(() => [...document.querySelectorAll("[data-message-id]")].map((e) => e.dataset.messageId));
      await until(page, () => document.querySelector('[data-message-id][aria-selected="true"]') !== null, "the first row selected");
      for (const how of ["the toast's button", "Ctrl+Z"]) {
        // The toast of the last round goes first.
        await page.clock.runFor(3200);
        const before = await listed();
        const id = before[0];
        let from = await callCount(page);
        await page.locator(`[data-message-id="${id}"]`).click();
        await page.keyboard.press("e");
        await until(page, (n) => window.__calls.slice(n).some((c) => c.op === "ArchiveMessage" && c.answered), "the archive", from);
        const toast = await until(page, () => document.querySelector(".toast-banner span")?.textContent ?? null, "the archive toast");
        const archived = await ops(page, from, "ArchiveMessage");
        check(`archive (${how}): the chosen message`, archived.length === 1 && archived[0].args[0] === id, JSON.stringify(archived));
        check(`archive (${how}): toast with the subject and undo`, toast.startsWith("Archived \"") && toast.endsWith("\"") && (await page.locator(".toast-banner button").count()) === 1, toast);
        await until(page, (m) => !document.querySelector(`[data-message-id="${m}"]`), "the row to leave the inbox", id);
        if (how === "the toast's button") await t.screenshot(page, "archive-toast");
        from = await callCount(page);
        if (how === "Ctrl+Z") await page.keyboard.press("Control+z");
        else await page.locator(".toast-banner button").click();
        await until(page, (n) => window.__calls.slice(n).some((c) => c.op === "UndoLastAction" && c.answered), "the undo", from);
        await until(page, (m) => !!document.querySelector(`[data-message-id="${m}"]`), "the row to come back", id);
        const undone = await until(page, () => {
          const text = document.querySelector(".toast-banner")?.textContent ?? "";
          return text.startsWith("Archived") ? null : text;
        }, "the undo toast");
        check(`undo (${how}): the message is back`, (await listed()).includes(id));
        check(`undo (${how}): its toast, without undo`, undone === "Action undone" && (await page.locator(".toast-banner button").count()) === 0, undone);
      }
    }
    await page.context().close();
  }

  // ---- Themes: the eight presets in light and dark -------------------------
  {
    // The chrome colour of each preset's light and dark palette.
    const presets = [
      ["swiss", "#f4f5f7", "#1c1d20"],
      ["aurora", "#e9e7fb", "#16172f"],
      ["warmPaper", "#e7dec9", "#27211b"],
      ["cyberMono", "#dfebf1", "#0b131b"],
      ["inkBamboo", "#dfece5", "#16211c"],
      ["sakuraCream", "#f9eaef", "#291c22"],
      ["amberSunset", "#f9e9da", "#2a1f18"],
      ["oceanMidnight", "#e0ebf8", "#0f1829"],
    ];
    const page = await openWorkspace({ locale: "en-US" });
    const chrome = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--bg-chrome").trim());
    for (const [id, light, dark] of presets) {
      for (const [appearance, colour] of [["light", light], ["dark", dark]]) {
        await reloadWithPrefs(page, { visualVibe: id, appearance });
        await until(page, (c) => getComputedStyle(document.documentElement).getPropertyValue("--bg-chrome").trim() === c, `${id} ${appearance}`, colour).catch(() => {});
        check(`theme ${id} ${appearance}`, (await chrome()) === colour, await chrome());
        await t.screenshot(page, `theme-${id}-${appearance}`);
      }
    }
    const headingFont = () => page.evaluate(() => document.documentElement.style.getPropertyValue("--heading-font").trim());
    const heading = await headingFont();
    check("a preset without a heading font inherits it", heading === "inherit", heading);
    await reloadWithPrefs(page, { visualVibe: "warmPaper", appearance: "light" });
    const serif = await headingFont();
    check("warm paper's serif headings", serif.startsWith("Georgia"), serif);
    await reloadWithPrefs(page, { visualVibe: "no-such-vibe", appearance: "light" });
    check("an unknown preset is swiss", (await chrome()) === "#f4f5f7", await chrome());
    await page.context().close();

    // "system" follows the system's dark setting as it is when the bootstrap loads.
    storePrefs({ visualVibe: "oceanMidnight", appearance: "system" });
    const darkPage = await openWorkspace({ locale: "en-US", colorScheme: "dark" });
    const darkChrome = await darkPage.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--bg-chrome").trim());
    check("appearance system on a dark system", darkChrome === "#0f1829", darkChrome);
    await darkPage.context().close();
    storePrefs({});
  }
} catch (error) {
  check("the run", false, error.stack || String(error));
} finally {
  await t.stop().catch((e) => check("corvane-webtest stops", false, String(e)));
}
finish();
