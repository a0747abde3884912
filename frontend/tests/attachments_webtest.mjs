// The attachment centre in chromium against the real application
// (corvane-webtest, demo workspace plus a few stored attachments): the
// category chips, the search over file name, subject and sender, and saving
// through the save dialog (a queued answer) or cancelling it. Screenshot in
// build/screenshots/page.
//
//   node tests/attachments_webtest.mjs     (CORVANE_WEBTEST names the program)

import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeChecker } from "./support/check.mjs";
import { toolHelpers } from "./support/tools.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { quote, workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("attachment centre webtest");
const t = await startWebtest();
const w = workspaceHelpers(t);
const tools = toolHelpers(w);
const out = mkdtempSync(join(tmpdir(), "corvane-attachments-"));

/** A small attachment on a stored message, written as a second program on the data directory would. */
function seedAttachment(id, messageId, filename, mime, bytes) {
  w.sql(`INSERT INTO attachments (id, message_id, filename, mime_type, size, is_inline, data)
         VALUES (${quote(id)}, ${quote(messageId)}, ${quote(filename)}, ${quote(mime)}, ${bytes.length}, 0, X'${bytes.toString("hex")}')`);
}

try {
  const page = await w.open({ locale: "zh-CN" });
  // Stored once the first start has seeded the demo workspace.
  const inboxOf = (account, uid) => w.sql(`SELECT id FROM messages WHERE account_id = ${quote(account)} AND uid = ${uid}`)[0];
  seedAttachment("att-t-1", inboxOf("demo-aliyun", 1001), "灰度节奏.png", "image/png", Buffer.from("png-bytes-of-a-chart")); // from 周以宁
  seedAttachment("att-t-2", inboxOf("demo-aliyun", 1000), "回归截图.jpg", "image/jpeg", Buffer.alloc(1536, 7)); // from 陈默
  seedAttachment("att-t-3", inboxOf("demo-qq", 3000), "签收单.zip", "application/zip", Buffer.from("PK-zip"));

  await tools.open(page, "附件中心", "attachments");
  const cards = () => page.evaluate(() => [...document.querySelectorAll("[data-attachment-id]")].map((e) => e.dataset.attachmentId));
  await w.until(page, () => document.querySelectorAll("[data-attachment-id]").length >= 5, "the catalogue");
  const chips = await page.locator("[data-category]").allTextContents();
  check("five category chips in order, 全部 chosen", JSON.stringify(chips) === JSON.stringify(["全部", "文档", "图片", "压缩包", "其他"]) && (await page.locator("[data-category].active").textContent()) === "全部", JSON.stringify(chips));
  const all = await cards();
  check("全部 lists every stored attachment", ["att-demo-1", "att-demo-2", "att-t-1", "att-t-2", "att-t-3"].every((id) => all.includes(id)), JSON.stringify(all));
  await t.screenshot(page, "tools-attachments");
  const meta = await page.locator('[data-attachment-id="att-t-2"] .tool-card-meta').textContent();
  check("a card: sender, size in KB with one decimal, category", meta === "陈默 · 1.5 KB · 图片", meta);

  await page.locator('[data-category="图片"]').click();
  check("图片 keeps only images", JSON.stringify((await cards()).sort()) === JSON.stringify(["att-t-1", "att-t-2"]), JSON.stringify(await cards()));
  const search = page.getByPlaceholder("搜索文件名或发件人...");
  await search.fill("周以宁");
  check("图片 and a sender's name: only that sender's images", JSON.stringify(await cards()) === JSON.stringify(["att-t-1"]), JSON.stringify(await cards()));
  await search.fill("   ");
  check("a search of only blanks filters nothing", (await cards()).length === 2);
  await page.locator('[data-category="全部"]').click();
  await search.fill("不存在的文件");
  check("no match: the empty card", (await page.locator(".tool-empty").textContent()) === "暂无匹配的邮件附件");
  await search.fill("");

  const target = join(out, "chart.png");
  await t.queueDialogAnswers([target]);
  await page.locator('[data-attachment-id="att-t-1"]').getByRole("button", { name: "保存" }).click();
  await tools.toast(page, `已保存到 ${target}`);
  check("the attachment is written where the dialog said", existsSync(target) && readFileSync(target, "utf8") === "png-bytes-of-a-chart");
  const before = await w.callCount(page);
  await t.queueDialogAnswers([""]);
  await page.locator('[data-attachment-id="att-t-1"]').getByRole("button", { name: "保存" }).click();
  await w.answered(page, "SaveAttachmentToDisk", before);
  check("a cancelled dialog shows nothing new", (await tools.toastText(page)) === `已保存到 ${target}`, await tools.toastText(page));
  check("no page errors", page.errors.length === 0, JSON.stringify(page.errors));
} catch (error) {
  check("the scenario ran to its end", false, error.stack ?? String(error));
} finally {
  rmSync(out, { recursive: true, force: true });
  await t.stop().catch((e) => check("corvane-webtest stopped cleanly", false, e.message));
}
finish();
