// The rules page in chromium against the real application (corvane-webtest,
// demo workspace): a keyword rule added from the form, run over the stored
// mail (the invoice it matches becomes starred and shows in the starred
// view), switched off and deleted; a folder move made elsewhere listed with
// its label, in Chinese and English. Screenshots in build/screenshots/page.
//
//   node tests/rules_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { toolHelpers } from "./support/tools.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { quote, workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("rules webtest");
const t = await startWebtest();
const w = workspaceHelpers(t);
const tools = toolHelpers(w);
const rules = (page) => page.evaluate(() => window.corvane.app.GetRules());

try {
  const page = await w.open({ locale: "zh-CN" });
  const accounts = (await page.evaluate(() => window.corvane.app.GetBootstrap())).accounts.length;
  const invoiceId = w.sql("SELECT id FROM messages WHERE account_id = 'demo-qq' AND uid = 3001")[0];
  const starred = () => w.sql(`SELECT is_starred FROM messages WHERE id = ${quote(invoiceId)}`)[0];
  await tools.open(page, "自动规则", "rules");
  await w.until(page, () => document.querySelector(".tool-empty") !== null, "the empty list");
  check("no rules: the empty card names the accounts", (await page.locator(".tool-empty").textContent()) === `暂无自动规则（支持覆盖 ${accounts} 个邮箱账号）`);
  check("the invoice is not starred before", starred() === "0");

  const form = (field) => page.locator(`[data-rule-form=${field}]`);
  check("the form starts on 任意字段 and 标为已读, with four actions", (await form("field").inputValue()) === "any" && (await form("action").inputValue()) === "mark_read" && (await form("action").locator("option").count()) === 4);
  await form("name").fill("发票自动标星");
  await page.getByRole("button", { name: "添加", exact: true }).click();
  check("without keywords nothing is added", (await rules(page)).length === 0);
  await form("keywords").fill("  电子发票, 报销  ");
  await form("field").selectOption("subject");
  await form("action").selectOption("star");
  await page.getByRole("button", { name: "添加", exact: true }).click();
  await tools.toast(page, "已新增自动规则");
  const [stored] = await rules(page);
  check("the rule is stored enabled, keywords trimmed at the ends only", stored?.isEnabled === true && stored.name === "发票自动标星" && stored.matchKeyword === "电子发票, 报销" && stored.matchField === "subject" && stored.action === "star", JSON.stringify(stored));
  const row = page.locator(`[data-rule-id="${stored.id}"]`);
  await w.until(page, (id) => document.querySelector(`[data-rule-id="${id}"]`) !== null, "the rule listed", stored.id);
  const summary = await row.locator(".tool-rule-summary").textContent();
  check("the rule's sentence", summary === "当 [主题] 包含「电子发票, 报销」 → 执行 [添加星标]", summary);
  check("name and keywords are emptied", (await form("name").inputValue()) === "" && (await form("keywords").inputValue()) === "");

  // A folder move, which the form does not offer, saved by another caller.
  await page.evaluate(() => window.corvane.app.SaveRule({ id: "", name: "外部规则", isEnabled: false, matchField: "from", matchKeyword: "nobody@nowhere.example", action: "move_to_folder", targetFolderId: "x" }));
  await tools.open(page, "附件中心", "attachments");
  await tools.open(page, "自动规则", "rules");
  await w.until(page, () => document.querySelectorAll("[data-rule-id]").length === 2, "both rules on reopening");
  check("a folder move is listed as 移动文件夹", (await page.locator(".tool-rule-summary").allTextContents()).some((s) => s.endsWith("执行 [移动文件夹]")));

  await page.getByRole("button", { name: "立即执行全部规则" }).click();
  await tools.toast(page, "规则执行完成，共处理 1 封邮件");
  check("running the rules stars the invoice", starred() === "1");
  await t.screenshot(page, "tools-rules");
  await page.locator(".sidebar").getByText("星标邮件", { exact: true }).first().click();
  await w.until(page, (id) => document.querySelector(`.message-list [data-message-id="${id}"]`) !== null, "the invoice in the starred view", invoiceId);

  await tools.open(page, "自动规则", "rules");
  await w.until(page, (id) => document.querySelector(`[data-rule-id="${id}"]`) !== null, "the rule", stored.id);
  await row.locator("input[type=checkbox]").click(); // the box follows the stored rule once the list reloads
  await w.until(page, (id) => document.querySelector(`[data-rule-id="${id}"] input[type=checkbox]`)?.checked === false, "the rule listed unchecked", stored.id);
  check("unchecking stores the rule disabled and keeps it listed", (await rules(page)).find((r) => r.id === stored.id)?.isEnabled === false && (await page.locator("[data-rule-id]").count()) === 2);
  await row.getByRole("button", { name: "删除" }).click();
  await w.until(page, (id) => document.querySelector(`[data-rule-id="${id}"]`) === null, "the rule gone", stored.id);
  check("delete removes the stored rule", !(await rules(page)).some((r) => r.id === stored.id));

  const english = await w.open({ locale: "en-US" });
  await tools.open(english, "Auto Rules", "rules");
  await w.until(english, () => document.querySelector(".tool-rule-summary") !== null, "the rules");
  const line = await english.locator(".tool-rule-summary").first().textContent();
  check("the rule's sentence in English", line === 'When [Sender] contains "nobody@nowhere.example" → Move to Folder', line);
  await english.getByRole("button", { name: "Run All Rules Now" }).click();
  await tools.toast(english, "Rules completed: 0 emails processed");
  await t.screenshot(english, "tools-rules-en");
  check("no page errors", page.errors.length === 0 && english.errors.length === 0, JSON.stringify([...page.errors, ...english.errors]));
} catch (error) {
  check("the scenario ran to its end", false, error.stack ?? String(error));
} finally {
  await t.stop().catch((e) => check("corvane-webtest stopped cleanly", false, e.message));
}
finish();
