// The templates page in chromium against the real application
// (corvane-webtest, demo workspace): built-in templates without a delete
// button, a template with placeholders saved, written with (the composer
// opens with the placeholders filled for its account and today) and deleted,
// and a template saved in English filed under "Custom". Screenshots in
// build/screenshots/page.
//
//   node tests/templates_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { toolHelpers } from "./support/tools.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("templates webtest");
const t = await startWebtest();
const w = workspaceHelpers(t);
const tools = toolHelpers(w);
const templates = (page) => page.evaluate(() => window.corvane.app.GetTemplates());

try {
  const page = await w.open({ locale: "zh-CN" });
  await tools.open(page, "发送模板", "templates");
  await w.until(page, () => document.querySelectorAll("[data-template-id]").length >= 6, "the templates");
  const builtIns = (await templates(page)).filter((x) => x.isBuiltIn).map((x) => x.id);
  const deletable = await page.evaluate((ids) => ids.filter((id) => document.querySelector(`[data-template-id="${id}"] [aria-label="删除"]`)), builtIns);
  check("six built-in templates, none with a delete button", builtIns.length === 6 && deletable.length === 0, JSON.stringify(deletable));
  await page.locator("[data-template-form=name]").fill("没有主题");
  await page.getByRole("button", { name: "保存模板" }).click();
  check("a form without a subject saves nothing", (await templates(page)).length === 6);

  await page.locator("[data-template-form=name]").fill("  项目周会  ");
  await page.locator("[data-template-form=subject]").fill("【周会】{{发件人}} - {{日期}}");
  await page.locator("[data-template-form=body]").fill("致 {{收件人}}：\n{{项目名}} 的进展见下。\n{{sender}}");
  await page.getByRole("button", { name: "保存模板" }).click();
  await tools.toast(page, "已保存新模板");
  const mine = (await templates(page)).find((x) => !x.isBuiltIn);
  check("the template is stored trimmed, as the user's, under 自定义", mine?.name === "项目周会" && mine.category === "自定义" && mine.subject === "【周会】{{发件人}} - {{日期}}", JSON.stringify(mine));
  check("the form is emptied", (await page.locator("[data-template-form=name]").inputValue()) === "" && (await page.locator("[data-template-form=body]").inputValue()) === "");
  const card = page.locator(`[data-template-id="${mine.id}"]`);
  await w.until(page, (id) => document.querySelector(`[data-template-id="${id}"]`) !== null, "the new card", mine.id);
  check("the user's template has a delete button and shows its category", (await card.getByRole("button", { name: "删除" }).count()) === 1 && (await card.locator(".tool-card-side").textContent()) === "自定义");
  await t.screenshot(page, "tools-templates");

  await card.getByRole("button", { name: "使用此模板写信" }).click();
  await tools.composerOpen(page);
  const sender = (await page.evaluate(() => window.corvane.app.GetBootstrap())).accounts[0].displayName;
  const today = await page.evaluate(() => new Date().toLocaleDateString("zh-CN", { year: "numeric", month: "long", day: "numeric" }));
  const subject = await page.getByLabel("主题", { exact: true }).inputValue();
  check("the composer opens with the subject's placeholders filled", subject === `【周会】${sender} - ${today}`, subject);
  const body = await page.getByLabel("邮件正文", { exact: true }).innerText();
  check("and the body's: no recipient yet, a placeholder of no variable kept", body.startsWith(`致 您好：\n{{项目名}} 的进展见下。\n${sender}`), JSON.stringify(body));
  await t.screenshot(page, "tools-template-composer");
  await tools.discardComposer(page);
  check("the stored template keeps its placeholders", (await templates(page)).find((x) => x.id === mine.id)?.subject === "【周会】{{发件人}} - {{日期}}");

  await card.getByRole("button", { name: "删除" }).click();
  await w.until(page, (id) => document.querySelector(`[data-template-id="${id}"]`) === null, "the card gone", mine.id);
  check("delete removes the stored template", !(await templates(page)).some((x) => x.id === mine.id));

  const english = await w.open({ locale: "en-US" });
  await tools.open(english, "Templates", "templates");
  await english.locator("[data-template-form=name]").fill("Quote");
  await english.locator("[data-template-form=subject]").fill("Quote for {{recipient}}");
  await english.getByRole("button", { name: "Save Template" }).click();
  await tools.toast(english, "New template saved");
  const custom = (await templates(english)).find((x) => x.name === "Quote");
  check("a template saved in English is filed under Custom", custom?.category === "Custom", JSON.stringify(custom));
  check("no page errors", page.errors.length === 0 && english.errors.length === 0, JSON.stringify([...page.errors, ...english.errors]));
} catch (error) {
  check("the scenario ran to its end", false, error.stack ?? String(error));
} finally {
  await t.stop().catch((e) => check("corvane-webtest stopped cleanly", false, e.message));
}
finish();
