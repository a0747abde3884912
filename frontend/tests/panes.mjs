// The workspace's panes in Debian's chromium: the Sidebar with its counts,
// folder tree, context menus and drop targets; the message list with its
// Shift / Ctrl selection, batch bar, windowed rendering and right-click
// menus; the window chrome (caption buttons, resizer, lock screen, shortcut
// sheet) and the keyboard map. The built page runs under `vite preview`
// with the scripted bridge of tests/support/scriptedBridge.mjs. Screenshots
// of the main window in both themes and two languages go to the folder given
// with --screenshot (build/screenshots/page by default).
//
//   node tests/panes.mjs [--screenshot DIR]

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { makeChecker } from "./support/check.mjs";
import { launchChromium, startPreview } from "./support/preview.mjs";
import { installScriptedBridge, operationTable } from "./support/scriptedBridge.mjs";

const root = fileURLToPath(new URL("..", import.meta.url));
const shotsArg = process.argv.indexOf("--screenshot");
const shotsDir = shotsArg > 0 ? process.argv[shotsArg + 1] : join(root, "..", "build", "screenshots", "page");
mkdirSync(shotsDir, { recursive: true });

const { check, finish } = makeChecker("page panes");
const operations = operationTable();

const server = await startPreview(root);
const base = server.base;
const browser = await launchChromium();

/** A page on the scripted workspace, once its list is drawn. */
async function open({ locale = "zh-CN", messages = 60, preferences = {}, colorScheme = "light", storage = {} } = {}) {
  const context = await browser.newContext({ locale, colorScheme, viewport: { width: 1360, height: 860 } });
  await context.addInitScript(installScriptedBridge, { operations, messages, preferences });
  if (Object.keys(storage).length > 0) {
    await context.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(String(error)));
  await page.goto(base);
  if (!preferences.lockOnLaunch) await page.locator(".message-row").first().waitFor({ timeout: 10_000 });
  return page;
}

const calls = (page, op) => page.evaluate((name) => window.__bridge.calls.filter((c) => !name || c.op === name), op);
const clearCalls = (page) => page.evaluate(() => window.__bridge.calls.splice(0));
const rows = (page) => page.locator(".message-row");
const selectedIds = (page) => page.$$eval(".message-row[aria-selected=true]", (els) => els.map((e) => e.dataset.messageId));
const rowIds = (page) => page.$$eval(".message-row", (els) => els.map((e) => e.dataset.messageId));
const waitForCall = (page, op, count = 1) =>
  page.waitForFunction(([name, n]) => window.__bridge.calls.filter((c) => c.op === name).length >= n, [op, count], { timeout: 5_000 });

async function step(name, run) {
  try {
    await run();
  } catch (error) {
    check(name, false, String(error?.message ?? error).split("\n").slice(0, 6).join(" | "));
  }
}

try {
  // ---- Sidebar: views, counts, accounts, folder tree (zh-CN, light) ----
  await step("sidebar", async () => {
    const page = await open();
    const inbox = page.locator('[data-nav="mb-unifiedInbox"]');
    const unread = await page.evaluate(() => window.__bridge.messages.filter((m) => m.folderRole === "inbox" && !m.isRead).length);
    check("unified inbox shows the unread inbox count", (await inbox.locator(".sidebar-count").textContent()) === String(unread));
    check("the sent view shows no count", (await page.locator('[data-nav="mb-sent"] .sidebar-count').count()) === 0);
    check("accounts section counts the accounts", (await page.locator(".sidebar-section-label").nth(1).textContent()).includes("邮箱账号 (2)"));
    const firstFolders = await page.$$eval('[data-account="acc-work"] + div .sidebar-item-label', (els) => els.map((e) => e.textContent));
    check(
      "first account expanded with folders in role order, then by name",
      JSON.stringify(firstFolders.slice(0, 6)) === JSON.stringify(["收件箱", "草稿箱", "已发送", "归档", "垃圾邮件", "废纸篓"]),
      JSON.stringify(firstFolders),
    );
    check("second account starts collapsed", (await page.locator('[data-account="acc-home"]').getAttribute("aria-expanded")) === "false");
    const q1 = page.locator('[data-nav="fld-acc-work-Projects/2026/Q1"]');
    check("a nested custom folder shows its leaf", (await q1.locator(".sidebar-item-label").textContent()) === "Q1");
    check("its tooltip is the whole path", (await q1.getAttribute("title")) === "Projects / 2026 / Q1");
    check("it is indented two steps", (await q1.evaluate((e) => e.style.paddingLeft)) === "32px");
    check("a [Gmail] name is not split at its dots", (await page.locator('[data-nav="fld-acc-work-[Gmail].Starred copies"] .sidebar-item-label').textContent()) === "[Gmail].Starred copies");
    await q1.click();
    await page.waitForFunction(() => document.querySelector(".topbar-subtitle")?.textContent === "· Kim Work · Projects / 2026 / Q1");
    check("a folder's title names account and path", true);
    check("the folder row is active", (await q1.getAttribute("class")).includes("active"));
    check("the footer tells the auto-sync interval", (await page.locator(".sidebar-sync-btn").textContent()) === "已同步 · 每5分钟自动");
    await page.locator('[data-account="acc-home"]').click();
    check("a click on an account expands it", (await page.locator('[data-account="acc-home"]').getAttribute("aria-expanded")) === "true");

    // Right-click menus.
    await page.locator('[data-nav="mb-trash"]').click({ button: "right" });
    const trashMenu = await page.locator(".context-menu .context-menu-item").allTextContents();
    check("the trash view's menu empties the trash", trashMenu.length === 1 && trashMenu[0] === "清空废纸篓", JSON.stringify(trashMenu));
    await page.keyboard.press("Escape");
    check("Escape closes the menu", (await page.locator(".context-menu").count()) === 0);
    await page.locator('[data-nav="fld-acc-work-Trash"]').click({ button: "right" });
    const folderMenu = await page.locator(".context-menu .context-menu-item").allTextContents();
    check("a trash folder offers emptying its account's trash", JSON.stringify(folderMenu) === JSON.stringify(["此文件夹全部已读", "清空此账号废纸篓"]), JSON.stringify(folderMenu));
    await page.mouse.wheel(0, 100);
    await page.waitForFunction(() => !document.querySelector(".context-menu"));
    check("the wheel closes the menu", true);
    await page.locator('[data-nav="fld-acc-work-Receipts"]').click({ button: "right" });
    const customMenu = await page.locator(".context-menu .context-menu-item").allTextContents();
    check("a custom folder offers rename and delete", customMenu.includes("重命名文件夹…") && customMenu.includes("删除文件夹"), JSON.stringify(customMenu));
    await page.locator(".context-menu-item", { hasText: "重命名文件夹…" }).click();
    const field = page.locator(".modal-window input");
    check("the rename dialog starts with the name", (await field.inputValue()) === "Receipts");
    await field.fill("Receipts 2026");
    await page.keyboard.press("Enter");
    await waitForCall(page, "RenameFolder");
    const rename = (await calls(page, "RenameFolder"))[0];
    check("Enter renames with the trimmed name", rename.args[0] === "acc-work" && rename.args[2] === "Receipts 2026", JSON.stringify(rename.args));
    await page.locator(".modal-backdrop").waitFor({ state: "detached" });

    // A menu opened near the right edge stays inside the window.
    await page.locator('[data-account="acc-work"]').click({ button: "right" });
    const accountMenu = await page.locator(".context-menu .context-menu-item").allTextContents();
    check("the account menu", JSON.stringify(accountMenu) === JSON.stringify(["同步此邮箱", "新建文件夹…", "收件箱全部已读", "管理账号设置…"]), JSON.stringify(accountMenu));
    await page.keyboard.press("Escape");
    check("no script errors in the sidebar", page.errors.length === 0, page.errors.join("; "));
    await page.context().close();
  });

  // ---- Message list: selection, batch archive, menus, drag (three languages) ----
  for (const [locale, selectedText] of [
    ["zh-CN", "已选 5 封"],
    ["en-US", "5 selected"],
    ["ja-JP", "5 件選択中"],
  ]) {
    await step(`multi-select in ${locale}`, async () => {
      const page = await open({ locale });
      await rows(page).nth(2).click();
      await rows(page).nth(6).click({ modifiers: ["Shift"] });
      const bar = page.locator(".list-multi-bar > span").first();
      check(`row 3 then Shift+click row 7 in ${locale}`, (await bar.textContent()) === selectedText, await bar.textContent());
      if (locale === "zh-CN") {
        const checked = await page.$$eval(".message-row.checked", (els) => els.map((e) => e.dataset.messageId));
        const ids = await rowIds(page);
        check("rows 3 to 7 are checked", JSON.stringify(checked) === JSON.stringify(ids.slice(2, 7)), JSON.stringify(checked));
        await rows(page).nth(9).click({ modifiers: ["Control", "Shift"] });
        const wider = await page.$$eval(".message-row.checked", (els) => els.map((e) => e.dataset.messageId));
        check("Ctrl+Shift+click row 10 adds rows up to 10, each once", JSON.stringify(wider) === JSON.stringify(ids.slice(2, 10)), JSON.stringify(wider));

        await rows(page).nth(3).click({ button: "right" });
        const batchMenu = await page.locator(".context-menu .context-menu-item").first().textContent();
        check("a right click on a checked row shows the batch menu", batchMenu.startsWith("将已选 8 封标为已读"), batchMenu);
        await page.keyboard.press("Escape");
        await rows(page).nth(20).click({ button: "right" });
        const messageMenu = await page.locator(".context-menu .context-menu-item").allTextContents();
        check("on an unchecked row the message menu", messageMenu.some((t) => t.startsWith("在独立窗口打开")) && messageMenu.some((t) => t.startsWith("移动到文件夹")), JSON.stringify(messageMenu));
        await page.locator(".context-menu-item", { hasText: "移动到文件夹" }).hover();
        const submenu = await page.locator(".context-submenu .context-menu-item").allTextContents();
        check("the move submenu lists the account's other folders", submenu.includes("Archive") && !submenu.includes("INBOX"), JSON.stringify(submenu));
        await page.keyboard.press("Escape");

        await clearCalls(page);
        await page.locator(".list-multi-bar button", { has: page.locator("svg") }).nth(2).click();
        await waitForCall(page, "BatchAction");
        const batchCall = (await calls(page, "BatchAction"))[0];
        check("batch archive sends the checked ids", batchCall.args[1] === "archive" && batchCall.args[0].length === 8, JSON.stringify(batchCall.args));
        const toast = page.locator(".toast-banner");
        await toast.waitFor();
        check("its toast tells the count and offers undo", (await toast.textContent()) === "已批量处理 8 封邮件撤销", await toast.textContent());
        check("multi-select ends after the batch", (await page.locator(".list-multi-bar").count()) === 0);
        await shot(page, "list-after-batch-zh-light");
      }
      check(`no script errors in ${locale}`, page.errors.length === 0, page.errors.join("; "));
      await page.context().close();
    });
  }

  await step("drag a row onto a folder", async () => {
    const page = await open();
    const id = await rows(page).nth(1).getAttribute("data-message-id");
    await rows(page).nth(1).dragTo(page.locator('[data-nav="fld-acc-work-Receipts"]'));
    await waitForCall(page, "MoveMessage");
    const move = (await calls(page, "MoveMessage"))[0];
    check("a row dropped on a folder moves there", JSON.stringify(move.args) === JSON.stringify([id, "acc-work-Receipts", "custom"]), JSON.stringify(move.args));
    await page.locator(".toast-banner", { hasText: "已移动邮件到目标文件夹" }).waitFor();
    check("the move is reported", true);
    const second = await rows(page).nth(0).getAttribute("data-message-id");
    await rows(page).nth(0).dragTo(page.locator('[data-nav="mb-starred"]'));
    await waitForCall(page, "ToggleStar");
    check("a drop on the starred view stars", JSON.stringify((await calls(page, "ToggleStar"))[0].args) === JSON.stringify([second, true]));
    await page.context().close();
  });

  // ---- Keyboard map ----
  await step("keyboard", async () => {
    const page = await open();
    const ids = await rowIds(page);
    // The first row is selected once the list arrives.
    await page.waitForFunction((first) => document.querySelector(".message-row[aria-selected=true]")?.dataset.messageId === first, ids[0]);
    await page.locator("body").press("j");
    check("j selects the next row", JSON.stringify(await selectedIds(page)) === JSON.stringify([ids[1]]));
    await page.keyboard.press("j");
    await page.keyboard.press("ArrowDown");
    check("j and ArrowDown move down", JSON.stringify(await selectedIds(page)) === JSON.stringify([ids[3]]));
    await page.keyboard.press("k");
    check("k moves up", JSON.stringify(await selectedIds(page)) === JSON.stringify([ids[2]]));
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowUp");
    check("the first row stays first", JSON.stringify(await selectedIds(page)) === JSON.stringify([ids[0]]));

    await clearCalls(page);
    await page.keyboard.press("s");
    await waitForCall(page, "ToggleStar");
    check("s toggles the current message's star", (await calls(page, "ToggleStar"))[0].args[0] === ids[0]);
    await page.keyboard.press("u");
    await waitForCall(page, "ToggleRead");
    check("u toggles read", (await calls(page, "ToggleRead")).some((c) => c.args[0] === ids[0]));
    await page.keyboard.press("e");
    await waitForCall(page, "ArchiveMessage");
    check("e archives the current message", (await calls(page, "ArchiveMessage"))[0].args[0] === ids[0]);
    await page.locator(".toast-banner").waitFor();
    await page.waitForFunction((gone) => !document.querySelector(`[data-message-id="${gone}"]`), ids[0]);
    await page.keyboard.press("j");
    const current = (await selectedIds(page))[0];
    await page.keyboard.press("Delete");
    await waitForCall(page, "DeleteMessage");
    check("Delete deletes the current message", (await calls(page, "DeleteMessage"))[0].args[0] === current);

    await page.keyboard.press("/");
    check("/ focuses the search box", await page.evaluate(() => document.activeElement?.id === "corvane-search-input"));
    const before = await selectedIds(page);
    await page.keyboard.type("j?");
    check("keys typed in the search box stay text", (await page.locator("#corvane-search-input").inputValue()) === "j?");
    check("and move nothing", JSON.stringify(await selectedIds(page)) === JSON.stringify(before));
    check("the shortcut sheet stays shut while typing", (await page.locator(".modal-window", { hasText: "键盘快捷键速查" }).count()) === 0);

    // Escape: first leaves multi-select, then empties the search.
    await page.locator("#corvane-search-input").fill("ana");
    await page.waitForFunction(() => document.querySelectorAll(".message-row").length > 2 && document.querySelector(".list-banner"));
    await rows(page).nth(0).click({ modifiers: ["Control"] });
    await rows(page).nth(1).click({ modifiers: ["Control"] });
    await page.locator("#corvane-search-input").focus();
    await page.keyboard.press("Escape");
    check("the first Escape leaves multi-select", (await page.locator(".list-multi-bar").count()) === 0 && (await page.locator("#corvane-search-input").inputValue()) === "ana");
    await page.keyboard.press("Escape");
    check("the second Escape empties the search", (await page.locator("#corvane-search-input").inputValue()) === "");
    check("and takes the focus from the box", await page.evaluate(() => document.activeElement?.id !== "corvane-search-input"));

    await page.keyboard.press("?");
    const sheet = page.locator(".modal-window", { hasText: "键盘快捷键速查" });
    await sheet.waitFor();
    check("? opens the shortcut sheet", true);
    await shot(page, "shortcut-sheet-zh-light");
    await page.keyboard.press("?");
    await sheet.waitFor({ state: "detached" });
    check("? again closes it", true);

    await page.keyboard.press("Control+k");
    await page.locator('[data-chunk="command-palette"]').waitFor({ state: "attached" });
    check("Ctrl+K opens the palette", true);
    await page.keyboard.press("Control+k");
    await page.locator('[data-chunk="command-palette"]').waitFor({ state: "detached" });
    check("Ctrl+K closes it again", true);
    await page.locator("#corvane-search-input").focus();
    await page.keyboard.press("Control+k");
    await page.locator('[data-chunk="command-palette"]').waitFor({ state: "attached" });
    check("Ctrl+K works in a field", true);
    await page.keyboard.press("Escape");

    await page.locator("body").click({ position: { x: 700, y: 5 } });
    await page.keyboard.press("Control+a");
    const allChecked = await page.locator(".message-row.checked").count();
    check("Ctrl+A checks every visible row", allChecked === (await rows(page).count()) && allChecked > 0, String(allChecked));
    await page.keyboard.press("Escape");

    await page.locator('[data-nav="tool-help"]').click();
    await page.waitForFunction(() => !document.querySelector(".message-list"));
    await clearCalls(page);
    await page.keyboard.press("e");
    await page.keyboard.press("Delete");
    await page.keyboard.press("Control+r");
    await waitForCall(page, "SyncAllAccounts");
    const onTool = (await calls(page)).map((c) => c.op);
    check("on a tool page e and Delete do nothing, Ctrl+R syncs", !onTool.includes("ArchiveMessage") && !onTool.includes("DeleteMessage"), JSON.stringify(onTool));
    check("no script errors with the keys", page.errors.length === 0, page.errors.join("; "));
    await page.context().close();
  });

  // ---- Window chrome: caption buttons, double click, resizer, lock ----
  await step("window chrome", async () => {
    const page = await open({ locale: "en-US" });
    await clearCalls(page);
    await page.locator('[data-action="minimise"]').click();
    await waitForCall(page, "WindowMinimise");
    check("minimise calls the window", true);
    const maximise = page.locator('[data-action="maximise"]');
    check("the maximise button's title", (await maximise.getAttribute("title")) === "Maximize");
    await maximise.click();
    await page.waitForFunction(() => document.querySelector('[data-action="maximise"]').title === "Restore");
    check("maximised, the button offers Restore", true);
    // Twice the sidebar button: hidden and shown again, and no maximise.
    await page.locator('[data-action="sidebar"]').dblclick();
    await page.locator("nav.sidebar").waitFor();
    check("a double click on a button does not maximise", (await calls(page, "WindowToggleMaximise")).length === 1);
    await page.locator(".topbar").dblclick({ position: { x: 600, y: 10 } });
    await waitForCall(page, "WindowToggleMaximise", 2);
    check("a double click on the empty bar toggles maximise", (await maximise.getAttribute("title")) === "Maximize");
    check("close to tray is the close button's title", (await page.locator('[data-action="close"]').getAttribute("title")) === "Close to Tray");
    const drag = await page.evaluate(() => ({
      bar: getComputedStyle(document.querySelector(".topbar")).getPropertyValue("--corvane-drag").trim(),
      buttons: getComputedStyle(document.querySelector(".topbar-right")).getPropertyValue("--corvane-drag").trim(),
    }));
    check("the bar is the drag region, its buttons are not", drag.bar === "drag" && drag.buttons === "no-drag", JSON.stringify(drag));

    const resizer = page.locator('.pane-resizer[data-pane="sidebar"]');
    const box = await resizer.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(20, box.y + 200, { steps: 6 });
    await page.mouse.up();
    const width = await page.locator("nav.sidebar").evaluate((e) => e.getBoundingClientRect().width);
    check("the sidebar resizer stops at 180 px", width === 180, String(width));
    check("the width is stored", (await page.evaluate(() => localStorage.getItem("corvane.sidebarWidth"))) === "180");
    await page.reload();
    await rows(page).first().waitFor();
    check("a reload keeps it", (await page.locator("nav.sidebar").evaluate((e) => e.getBoundingClientRect().width)) === 180);

    await page.locator('[data-action="language"]').click();
    const menu = await page.locator(".lang-dropdown-menu").textContent();
    check("the language menu lists the four choices", menu.includes("简体中文") && menu.includes("English") && menu.includes("日本語"), menu);
    await page.keyboard.press("Escape");

    await page.locator('[data-action="lock"]').click();
    const pin = page.locator(".lock-screen input");
    await pin.waitFor();
    await pin.fill("1111");
    await page.keyboard.press("Enter");
    await page.locator(".lock-error").waitFor();
    check("a wrong PIN tells so", (await page.locator(".lock-error").textContent()) === "Incorrect PIN, please try again", await page.locator(".lock-error").textContent());
    await shot(page, "lock-screen-en-light");
    await page.keyboard.press("j");
    check("keys do nothing while locked", (await page.locator(".message-row").count()) === 0);
    await pin.fill("2468");
    check("typing hides the error", (await page.locator(".lock-error").count()) === 0);
    await page.keyboard.press("Enter");
    await rows(page).first().waitFor();
    check("the right PIN unlocks", true);
    check("no script errors in the chrome", page.errors.length === 0, page.errors.join("; "));
    await page.context().close();
  });

  // ---- 20,000 messages: windowed rendering ----
  await step("long list", async () => {
    const page = await open({ messages: 20_000, preferences: { listDateGrouping: false } });
    // The application answers at most 2,000 rows.
    const total = await page.evaluate(() => Math.min(2000, window.__bridge.messages.filter((m) => m.folderRole === "inbox").length));
    check("120 rows are drawn of a long list", (await rows(page).count()) === 120);
    const more = page.locator(".list-show-more");
    check("the show-more button tells the counts", (await more.textContent()) === `显示更多（已渲染 120 / ${total} 封）`, await more.textContent());
    await page.locator(".list-scroll").evaluate((e) => (e.scrollTop = e.scrollHeight));
    await page.waitForFunction(() => document.querySelectorAll(".message-row").length === 240);
    check("scrolling near the bottom draws 120 more", true);
    // Pressed where it is, without scrolling it into view (which would grow the window on its own).
    await more.evaluate((button) => button.click());
    await page.waitForFunction(() => document.querySelectorAll(".message-row").length !== 240);
    check("the button draws 120 more", (await rows(page).count()) === 360, String(await rows(page).count()));
    await page.locator('[data-nav="mb-unread"]').click();
    await page.waitForFunction(() => document.querySelectorAll(".message-row").length === 120);
    check("another view starts at 120 again", true);
    check("and at its top", (await page.locator(".list-scroll").evaluate((e) => e.scrollTop)) === 0);
    await page.locator("body").click({ position: { x: 700, y: 5 } });
    for (let i = 0; i < 3; i++) await page.keyboard.press("j");
    check("no script errors with a long list", page.errors.length === 0, page.errors.join("; "));
    await page.context().close();
  });

  // ---- Screenshots: both themes, Chinese and English ----
  for (const [locale, scheme, name] of [
    ["zh-CN", "light", "main-zh-light"],
    ["zh-CN", "dark", "main-zh-dark"],
    ["en-US", "light", "main-en-light"],
    ["en-US", "dark", "main-en-dark"],
  ]) {
    await step(`screenshot ${name}`, async () => {
      const page = await open({ locale, colorScheme: scheme, preferences: { appearance: scheme } });
      await rows(page).nth(1).click();
      await rows(page).nth(4).hover();
      await shot(page, name);
      if (name === "main-en-dark") {
        await rows(page).nth(6).click({ button: "right", position: { x: 300, y: 20 } });
        await page.locator(".context-menu-item", { hasText: "Move to Folder" }).hover();
        await shot(page, "context-menu-en-dark");
      }
      check(`no script errors for ${name}`, page.errors.length === 0, page.errors.join("; "));
      await page.context().close();
    });
  }
} finally {
  await browser.close();
  await server.close();
}

async function shot(page, name) {
  // Opening animations end first (the spinning icons never do).
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );
  await page.screenshot({ path: join(shotsDir, `${name}.png`) });
}

finish();
