// The contact list in chromium against the real application
// (corvane-webtest, demo workspace): the cards, the search by name and by
// address, the VIP star stored and taken back, and writing to a contact.
// Screenshot in build/screenshots/page.
//
//   node tests/contacts_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { COMPOSER, toolHelpers } from "./support/tools.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("contacts webtest");
const t = await startWebtest();
const w = workspaceHelpers(t);
const tools = toolHelpers(w);

try {
  const page = await w.open({ locale: "zh-CN" });
  await tools.open(page, "通讯录", "contacts");
  const contacts = () => page.evaluate(() => [...document.querySelectorAll("[data-contact]")].map((e) => e.dataset.contact));
  await w.until(page, () => document.querySelectorAll("[data-contact]").length > 1, "the contacts");
  const yining = "yining.zhou@xingcha-tech.cn";
  const card = page.locator(`[data-contact="${yining}"]`);
  check("a card: name, address and count", (await card.locator(".tool-card-title").textContent()) === "周以宁" && (await card.locator(".tool-card-line").textContent()) === yining && (await card.locator(".tool-card-meta").textContent()) === "往来 1 封邮件", await card.textContent());
  const search = page.getByPlaceholder("搜索联系人姓名或邮箱...");
  await search.fill("XINGCHA");
  const found = await contacts();
  check("search by address ignores case", found.length === 2 && found.includes(yining) && found.includes("mo.chen@xingcha-tech.cn"), JSON.stringify(found));
  await search.fill("周以");
  check("search by name", JSON.stringify(await contacts()) === JSON.stringify([yining]));
  await search.fill("");

  const star = card.getByRole("button", { name: "切换 VIP" });
  await star.click();
  await tools.toast(page, "已标记为 VIP 联系人");
  await w.until(page, (a) => document.querySelector(`[data-contact="${a}"] .tool-vip`)?.classList.contains("on"), "the star filled", yining);
  const vip = (await page.evaluate(() => window.corvane.app.GetContacts())).find((c) => c.address === yining);
  check("the VIP mark is stored", vip?.isVip === true);
  await t.screenshot(page, "tools-contacts");
  await star.click();
  await tools.toast(page, "已取消 VIP");
  await w.until(page, (a) => !document.querySelector(`[data-contact="${a}"] .tool-vip`)?.classList.contains("on"), "the star empty", yining);
  check("the second press takes the mark away", (await page.evaluate(() => window.corvane.app.GetContacts())).find((c) => c.address === yining)?.isVip === false);

  await card.getByRole("button", { name: "写信" }).click();
  await tools.composerOpen(page);
  const to = await page.evaluate((sel) => [...document.querySelectorAll(`${sel} [data-field="to"] .compose-token`)].map((e) => e.dataset.address), COMPOSER);
  check("写信 opens the composer addressed to the contact", JSON.stringify(to) === JSON.stringify([yining]), JSON.stringify(to));
  await tools.discardComposer(page);
  check("no page errors", page.errors.length === 0, JSON.stringify(page.errors));
} catch (error) {
  check("the scenario ran to its end", false, error.stack ?? String(error));
} finally {
  await t.stop().catch((e) => check("corvane-webtest stopped cleanly", false, e.message));
}
finish();
