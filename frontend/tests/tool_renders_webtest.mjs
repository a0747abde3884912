// The open tool page draws again only for a change of its own, in chromium
// against the real application (corvane-webtest on the demo workspace),
// counted as support/renders.mjs describes. On the attachment centre, the
// contacts and the rules page: a sync notice, new mail arriving (new folder
// counts, the account's sync time stamped, a toast, the reload that
// follows) and a toast alone draw the sidebar at most and the page not at
// all; the page's own controls (a category chip, the search box, the rule
// form) do draw it, so a page that counts nothing cannot pass. The cards of
// the attachment centre and the contacts draw only for their own item.
//
//   node tests/tool_renders_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { installCounters, PARTS, renderHelpers } from "./support/renders.mjs";
import { toolHelpers } from "./support/tools.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { quote, workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("tool renders webtest");
const t = await startWebtest();
const w = workspaceHelpers(t);
const tools = toolHelpers(w);

// Each page: its sidebar entry, how it shows that its list is there, and a
// change of its own.
const PAGES = [
  {
    label: "附件中心",
    tool: "attachments",
    loaded: () => document.querySelectorAll("[data-attachment-id]").length >= 2,
    async own(page) {
      await page.locator('[data-category="图片"]').click();
      await w.until(page, () => document.querySelector('[data-category="图片"].active') !== null, "the chosen chip");
    },
  },
  {
    label: "通讯录",
    tool: "contacts",
    loaded: () => document.querySelectorAll("[data-contact]").length > 1,
    async own(page) {
      await page.getByPlaceholder("搜索联系人姓名或邮箱...").fill("周以");
      await w.until(page, () => document.querySelectorAll("[data-contact]").length === 1, "the search's one contact");
    },
  },
  {
    label: "自动规则",
    tool: "rules",
    loaded: () => document.querySelector('[data-rule-form="name"]') !== null,
    async own(page) {
      await page.locator('[data-rule-form="name"]').fill("发票");
      await w.until(page, () => document.querySelector('[data-rule-form="name"]')?.value === "发票", "the typed name");
    },
  },
];

try {
  const page = await w.open({ locale: "zh-CN", before: (p) => p.addInitScript(installCounters) });
  const boot = await page.evaluate(() => window.corvane.app.GetBootstrap());
  const account = boot.accounts[0].id;
  const { replies, replied, drawings, none } = renderHelpers(w, page);
  const others = PARTS.filter((p) => p !== "sidebar");
  let arrivals = 0;

  for (const p of PAGES) {
    await tools.open(page, p.label, p.tool);
    await w.until(page, p.loaded, `the ${p.tool} page's content`);

    let d = await drawings(`${p.tool}: sync notice`, async () => {
      await t.emit("mail:sync-status", { accountId: account, status: "syncing" });
      await w.until(page, (id) => document.querySelector(`[data-account="${id}"] .spin`), "the account's syncing mark", account);
    });
    check(`${p.tool}: a sync notice draws the sidebar alone`, d.sidebar > 0 && none(d, others) === "", JSON.stringify(d));

    arrivals++;
    const subject = `新邮件 ${arrivals}`;
    d = await drawings(`${p.tool}: new mail arriving`, async () => {
      const b = await replies("GetBootstrap");
      // What a sync that brought one message leaves in the store: the row in
      // the account's inbox (whose counts follow from it) and the sync time.
      w.sql(`INSERT INTO messages (id, account_id, folder_id, folder_role, uid, subject, from_name, from_address, date_unix)
             SELECT ${quote(`tool-renders-${arrivals}`)}, account_id, id, 'inbox', ${90000 + arrivals}, ${quote(subject)}, '林', 'lin@example.com', strftime('%s', 'now')
             FROM folders WHERE account_id = ${quote(account)} AND role = 'inbox' LIMIT 1`);
      w.sql(`UPDATE accounts SET last_sync_date = ${quote(`2026-12-19T08:00:0${arrivals}Z`)} WHERE id = ${quote(account)}`);
      await t.emit("mail:sync-status", { accountId: account, status: "idle" });
      await t.emit("mail:new-arrivals", { accountId: account, count: 1, latestSubject: subject });
      await t.emit("mail:synced", { accountId: account, newCount: 1 });
      await replied("GetBootstrap", b);
      await w.until(page, (s) => document.querySelector(".toast-banner")?.textContent.includes(s), "the new-mail toast", subject);
    });
    const unread = (b) => b.folders.filter((f) => f.accountId === account && f.role === "inbox").reduce((n, f) => n + f.unreadCount, 0);
    const after = await page.evaluate(() => window.corvane.app.GetBootstrap());
    check(`${p.tool}: the reload brought the new counts`, unread(after) === unread(boot) + arrivals, `${unread(boot)} then ${unread(after)}`);
    check(`${p.tool}: new mail arriving draws the sidebar and not the page`, d.sidebar > 0 && none(d, others) === "", JSON.stringify(d));

    d = await drawings(`${p.tool}: a toast`, async () => {
      await t.emit("mail:new-arrivals", { accountId: account, count: 2, latestSubject: `${subject}，又一封` });
      await w.until(page, (s) => document.querySelector(".toast-banner")?.textContent.includes(s), "the second toast", `${subject}，又一封`);
    });
    check(`${p.tool}: a toast draws nothing`, none(d, PARTS) === "", none(d, PARTS));

    await t.screenshot(page, `tool-renders-${p.tool}`);
    d = await drawings(`${p.tool}: a change of its own`, () => p.own(page));
    check(`${p.tool}: its own control draws the page`, d.tool > 0, JSON.stringify(d));
  }

  // The cards of the two long lists draw only for their own item: narrowing
  // the search leaves the cards still shown alone, and a VIP mark, which
  // reloads the contacts and moves the marked one to the top, draws its card
  // alone.
  await tools.open(page, "附件中心", "attachments");
  await w.until(page, PAGES[0].loaded, "the attachments again");
  const filename = await page.evaluate(() => document.querySelector("[data-attachment-id] .tool-card-title")?.textContent ?? "");
  let d = await drawings("attachments: narrowing the search", async () => {
    await page.getByPlaceholder("搜索文件名或发件人...").fill(filename);
    await w.until(page, () => document.querySelectorAll("[data-attachment-id]").length === 1, "the one matching card");
  });
  check("attachments: narrowing the search draws the page and no card", d.tool > 0 && d.card === 0, `${JSON.stringify(d)} (searched ${JSON.stringify(filename)})`);

  await tools.open(page, "通讯录", "contacts");
  await w.until(page, PAGES[1].loaded, "the contacts again");
  const addresses = await page.evaluate(() => [...document.querySelectorAll("[data-contact]")].map((e) => e.dataset.contact));
  const marked = addresses[addresses.length - 1];
  d = await drawings("contacts: a VIP mark", async () => {
    const c = await replies("GetContacts");
    await page.locator(`[data-contact="${marked}"]`).getByRole("button", { name: "切换 VIP" }).click();
    await replied("GetContacts", c);
    await tools.toast(page, "已标记为 VIP 联系人");
  });
  const first = await page.evaluate(() => document.querySelector("[data-contact]")?.dataset.contact);
  check("contacts: the marked contact moved to the top", first === marked, `${first} (marked ${marked} of ${addresses.length})`);
  check("contacts: a VIP mark draws the marked card alone", d.card === 1, JSON.stringify(d));
  await t.screenshot(page, "tool-renders-vip");
  check("no page errors", page.errors.length === 0, page.errors.join(" | "));
} catch (error) {
  check("the scenario ran to its end", false, String(error?.stack ?? error).split("\n").slice(0, 6).join(" | "));
} finally {
  await t.stop();
}
finish();
