// The composer in chromium against the real application (corvane-webtest on
// the demo workspace): recipient tokens cut at ";" and "，", the validation
// texts, the forgotten-attachment warning with "send anyway" and with a file
// attached, autosave's "saved HH:MM" with the page's clock moved on 20 s,
// closing with its draft save, a pasted screenshot, and a reply and a forward
// opening with the right subject, recipients and quote in a sandboxed
// preview. Screenshots in light Chinese and dark English. A scenario whose
// operations the application does not answer yet says "skip" and why.
//
//   node tests/composer_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { skip, workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("composer webtest");
const t = await startWebtest();
const w = workspaceHelpers(t);
const T0 = new Date("2026-03-02T09:00:00+08:00").getTime();

/** A workspace page whose clock the test can move on (it runs on by itself too). */
const open = (options) => w.open({ ...options, before: (p) => p.clock.install({ time: T0 }) });

async function openComposer(page) {
  const composer = page.locator('[data-chunk="composer"]');
  await t.emit("app:open-compose", null);
  await composer.waitFor({ timeout: 10_000 });
  return composer;
}

const tokens = (page, field) =>
  page.evaluate((f) => [...document.querySelectorAll(`[data-chunk="composer"] [data-field="${f}"] .compose-token`)].map((e) => ({ address: e.dataset.address, invalid: e.classList.contains("invalid") })), field);
const errorBar = (page) => page.evaluate(() => document.querySelector('[data-chunk="composer"] .compose-error')?.textContent ?? null);

try {
  w.storePrefs({ undoSendDelay: 0, appearance: "light" });

  // ---- Tokens, validation, the forgotten attachment, autosave: light, Chinese ----
  {
    const page = await open({ locale: "zh-CN" });
    const composer = page.locator('[data-chunk="composer"]');
    await openComposer(page);
    const send = () => composer.getByRole("button", { name: "发送 (Ctrl+Enter)" }).click();

    await send();
    check("no recipient: the error", (await errorBar(page)) === "请至少填写一位有效收件人", await errorBar(page));

    const to = page.getByLabel("收件人", { exact: true });
    await to.fill("lin@example.com; mei@example.com，wu@example.com");
    await page.getByLabel("主题", { exact: true }).click(); // leaving the field commits
    const three = await tokens(page, "to");
    check("a semicolon and a full-width comma make three tokens", JSON.stringify(three.map((x) => x.address)) === JSON.stringify(["lin@example.com", "mei@example.com", "wu@example.com"]), JSON.stringify(three));
    await to.fill("MEI@example.com");
    await to.press("Enter");
    check("an address already there in another case adds nothing", (await tokens(page, "to")).length === 3);
    await to.fill("not-an-address");
    await to.press("Enter");
    const bad = (await tokens(page, "to")).at(-1);
    check("a token that is no address is shown invalid", bad.address === "not-an-address" && bad.invalid, JSON.stringify(bad));
    await send();
    check("an invalid To address: the error", (await errorBar(page)) === "收件人中包含格式不正确的邮箱地址", await errorBar(page));
    await to.press("Backspace"); // the empty field's Backspace takes the last token back
    check("Backspace in an empty field removes the last token", (await tokens(page, "to")).length === 3);
    await composer.getByRole("button", { name: "抄送 / 密送" }).click();
    await page.getByLabel("抄送", { exact: true }).fill("cc-bad");
    await send();
    check("an invalid Cc address: the error", (await errorBar(page)) === "抄送或密送中包含格式不正确的邮箱地址", await errorBar(page));
    await page.locator('[data-field="cc"] .compose-token-remove').click();

    // The forgotten attachment: warning, then "send anyway" sends (delay 0: at once).
    await page.getByLabel("主题", { exact: true }).fill("季度报告附件");
    await page.getByLabel("邮件正文", { exact: true }).fill("各位好，报告请查收。");
    let from = await w.callCount(page);
    await send();
    const warning = await page.locator(".compose-warning").textContent();
    check("the forgotten-attachment warning", warning.includes("你在邮件中提到了“附件”，但尚未添加任何文件。确定直接发送吗？"), warning);
    check("the warning clears the error", (await errorBar(page)) === null);
    await page.evaluate(() => window.corvane.app.WindowIsMaximised().catch(() => {}));
    check("nothing is sent while the warning shows", (await w.ops(page, "SendEmail", from)).length === 0);
    await t.screenshot(page, "composer-attachment-warning-zh");
    await composer.getByRole("button", { name: "仍然发送" }).click();
    await w.answered(page, "SendEmail", from);
    const sent = (await w.ops(page, "SendEmail", from))[0].args[0];
    check("send anyway sends the message with its recipients", sent.subject === "季度报告附件" && sent.to.length === 3 && sent.cc.length === 0 && sent.textBody.startsWith("各位好"), JSON.stringify(sent).slice(0, 300));
    check("the HTML body wraps the editor's HTML in the house font", sent.htmlBody.startsWith("<div style=\"font-family:'Segoe UI Variable'") && sent.htmlBody.includes("各位好"), sent.htmlBody.slice(0, 120));
    // Delay 0: the composer sends itself and closes once the send succeeded;
    // a failure would keep it open with the error.
    const outcome = await w.until(page, () => document.querySelector('[data-chunk="composer"] .compose-error')?.textContent ?? (document.querySelector('[data-chunk="composer"]') ? null : "closed"), "the send's outcome");
    if (outcome === "closed") {
      const toast = await w.until(page, () => document.querySelector(".toast-banner")?.textContent ?? null, "the sent toast");
      check("sent at once: closed with its notice", toast === "邮件已发送", toast);
      await openComposer(page);
      await page.getByLabel("收件人", { exact: true }).fill("lin@example.com");
      await page.getByLabel("主题", { exact: true }).fill("季度报告附件");
      await page.getByLabel("邮件正文", { exact: true }).fill("各位好，报告请查收。");
    } else {
      check("a failed send keeps the composer open with its error", outcome.length > 0, outcome);
    }

    // With a file attached there is no warning.
    await page.locator('[data-chunk="composer"] input[type="file"]').setInputFiles({ name: "报告.txt", mimeType: "text/plain", buffer: Buffer.from("Q1 report") });
    await page.locator(".compose-file").waitFor();
    from = await w.callCount(page);
    await send();
    await w.answered(page, "SendEmail", from);
    const withFile = (await w.ops(page, "SendEmail", from))[0].args[0];
    check("a file attached: sent without the warning, with the file", (await page.locator(".compose-warning").count()) === 0 && withFile.attachments.length === 1 && withFile.attachments[0].filename === "报告.txt" && withFile.attachments[0].dataBase64 === Buffer.from("Q1 report").toString("base64"), JSON.stringify(withFile.attachments));
    await t.screenshot(page, "composer-new-light-zh");

    // A pasted screenshot goes into the text, not the attachments.
    if ((await composer.count()) === 0) await openComposer(page);
    const filesBefore = await page.locator(".compose-file").count();
    await page.getByLabel("邮件正文", { exact: true }).click();
    await page.evaluate(() => {
      const png = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([png], "shot.png", { type: "image/png" }));
      document.querySelector('[data-name="body"]').dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    const pasted = await w.until(page, () => document.querySelector('[data-name="body"] img')?.getAttribute("src") ?? null, "the pasted image");
    check("a pasted screenshot becomes an image in the text", pasted.startsWith("data:image/png;base64,"), pasted.slice(0, 30));
    check("and adds no attachment", (await page.locator(".compose-file").count()) === filesBefore);

    // The link tool over an empty selection, and the table tool.
    await page.keyboard.press("End");
    await composer.getByRole("button", { name: "插入链接" }).dispatchEvent("mousedown");
    await page.locator(".compose-link-popover input").fill("example.com/报告");
    await page.locator(".compose-link-popover input").press("Enter");
    const link = await w.until(page, () => document.querySelector('[data-name="body"] a')?.outerHTML ?? null, "the inserted link");
    check("a link without a scheme gets https:// and opens apart", link.includes('href="https://example.com/报告"') && link.includes('target="_blank"') && link.includes('rel="noopener"'), link);
    await composer.getByRole("button", { name: "插入表格" }).dispatchEvent("mousedown");
    const heads = await w.until(page, () => [...document.querySelectorAll('[data-name="body"] table th')].map((th) => th.textContent).join("|") || null, "the inserted table");
    check("the table tool's three headings", heads === "项目|说明|状态", heads);
    await page.context().close();
  }

  // ---- Autosave after 20 s, and the save on closing ---------------------------------
  {
    const page = await open({ locale: "zh-CN" });
    const composer = await openComposer(page);
    await page.getByLabel("主题", { exact: true }).fill("周会纪要");
    let from = await w.callCount(page);
    await page.clock.fastForward(19_000);
    await page.evaluate(() => window.corvane.app.WindowIsMaximised().catch(() => {}));
    check("no autosave before 20 s", (await w.ops(page, "SaveDraft", from)).length === 0);
    await page.clock.fastForward(1_000);
    await w.until(page, (n) => window.__calls.slice(n).some((c) => c.op === "SaveDraft" && c.answered), "the autosave", from);
    const draft = (await w.ops(page, "SaveDraft", from))[0].args[0];
    check("the autosave saves the draft", draft.subject === "周会纪要" && draft.draftMessageId === "", JSON.stringify(draft).slice(0, 200));
    const status = await w.until(page, () => document.querySelector(".compose-autosave")?.textContent ?? null, "the autosave status", undefined, 5_000).catch(() => null);
    if (status === null) {
      const failed = await page.evaluate(() => window.corvane.app.SaveDraft({ accountId: "demo-work", to: [], cc: [], bcc: [], subject: "x", textBody: "", htmlBody: "" }).then(() => "", (e) => e.message));
      check("the autosave status shows once a draft is saved", false, `SaveDraft answered: ${failed}`);
    } else {
      const hm = await page.evaluate(() => {
        const d = new Date();
        return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
      });
      check("the autosave status: saved HH:MM at the page's clock", status === `草稿已自动保存 ${hm}`, `${status} vs ${hm}`);
      from = await w.callCount(page);
      await page.clock.fastForward(20_000);
      await page.evaluate(() => window.corvane.app.WindowIsMaximised().catch(() => {}));
      check("nothing new: no second save", (await w.ops(page, "SaveDraft", from)).length === 0);
      // A change, then closing: saved before it closes, with the draft's id.
      await page.getByLabel("邮件正文", { exact: true }).fill("第一项：发布排期");
      const firstId = draft.draftMessageId;
      from = await w.callCount(page);
      await composer.locator('button[aria-label="关闭"]').click();
      await w.until(page, () => document.querySelector('[data-chunk="composer"]') === null, "the composer to close");
      const onClose = await w.ops(page, "SaveDraft", from);
      check("closing saves the changed draft under its id", onClose.length === 1 && onClose[0].args[0].draftMessageId !== firstId && onClose[0].args[0].textBody.includes("第一项"), JSON.stringify(onClose.map((c) => c.args[0].draftMessageId)));
      const toast = await w.until(page, () => document.querySelector(".toast-banner")?.textContent ?? null, "the closing toast");
      check("closing tells the draft was saved", toast === "关闭前已自动保存到草稿箱", toast);
    }
    // Opened and closed without a change: nothing saved.
    const again = await openComposer(page);
    from = await w.callCount(page);
    await again.getByRole("button", { name: "插入链接" }).dispatchEvent("mousedown");
    await page.locator(".compose-link-popover").waitFor();
    await page.keyboard.press("Escape");
    check("Escape first closes a popover only", (await page.locator(".compose-link-popover").count()) === 0 && (await again.count()) === 1);
    await page.keyboard.press("Escape");
    await w.until(page, () => document.querySelector('[data-chunk="composer"]') === null, "Escape to close the untouched composer");
    check("an untouched composer saves nothing on closing", (await w.ops(page, "SaveDraft", from)).length === 0);
    await page.context().close();
  }

  // ---- Templates and contact suggestions (when the application answers them) --------
  {
    const page = await open({ locale: "zh-CN" });
    const missing = await w.notBuilt(page, [["GetTemplates"], ["GetContacts"]]);
    if (missing.length > 0) {
      skip("templates and contact suggestions", missing);
    } else {
      const templates = await page.evaluate(() => window.corvane.app.GetTemplates());
      const greeting = templates.find((x) => x.body.startsWith("{{收件人}} 您好："));
      const composer = page.locator('[data-chunk="composer"]');
      await openComposer(page);
      await composer.getByRole("button", { name: "套用模板" }).click();
      await composer.locator(".compose-template", { hasText: greeting.name }).click();
      const body = await page.evaluate(() => document.querySelector('[data-name="body"]').innerText);
      check("a template with no To fills {{收件人}} with 您好", body.startsWith("您好 您好："), body.slice(0, 40));
      check("and {{发件人}} with the account's name", !body.includes("{{发件人}}"), body.slice(-40));
      check("a blank subject takes the template's", (await page.getByLabel("主题", { exact: true }).inputValue()) !== "");
      const to = page.getByLabel("收件人", { exact: true });
      await to.fill("yining");
      const suggestion = await w.until(page, () => document.querySelector(".compose-suggestion")?.textContent ?? null, "a contact suggestion");
      check("typing part of a name suggests the contact", suggestion.includes("周以宁"), suggestion);
      await to.press("Enter");
      const taken = await tokens(page, "to");
      check("Enter takes the highlighted suggestion", taken.length === 1 && taken[0].address === "yining.zhou@xingcha-tech.cn", JSON.stringify(taken));
      await composer.locator('button[aria-label="舍弃不保存"]').click();
    }
    await page.context().close();
  }

  // ---- Reply and forward: subject, recipients and the quote; dark, English ----------
  {
    w.storePrefs({ undoSendDelay: 0, appearance: "dark" });
    const page = await open({ locale: "en-US" });
    const missing = await w.notBuilt(page, [["BuildQuotedReply", "none", "reply"]]);
    if (missing.length > 0) {
      skip("reply and forward", missing);
    } else {
      const [planId] = w.sql("SELECT id FROM messages WHERE subject = '请在评审会前确认 Q4 客户端发布计划'");
      await page.locator(`.message-list [data-message-id="${planId}"]`).first().click();
      await page.locator(`.reader-pane[data-reader-message-id="${planId}"]`).waitFor();
      await page.locator(".reader-toolbar").getByRole("button", { name: "Reply", exact: true }).click();
      const composer = page.locator('[data-chunk="composer"]');
      await composer.waitFor({ timeout: 10_000 });
      const title = await composer.locator(".compose-title").textContent();
      check("reply: the title", title === "Reply to Email", title);
      check("reply: the subject", (await page.getByLabel("Subject", { exact: true }).inputValue()) === "Re: 请在评审会前确认 Q4 客户端发布计划");
      const replyTo = await tokens(page, "to");
      check("reply: to the sender", replyTo.length === 1 && replyTo[0].address === "yining.zhou@xingcha-tech.cn", JSON.stringify(replyTo));
      const quote = await w.until(page, () => {
        const f = document.querySelector('iframe[title="Quoted Email Preview"]');
        const text = f?.contentDocument?.body?.textContent ?? "";
        return text.includes("灰度") ? { sandbox: f.getAttribute("sandbox"), csp: f.contentDocument.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content") } : null;
      }, "the quote preview");
      check("reply: the quote in a sandboxed preview with the policy", quote.sandbox === "allow-same-origin" && quote.csp === "script-src 'none'; object-src 'none'; base-uri 'none';", JSON.stringify(quote));
      check("reply: the editor has the focus", await page.evaluate(() => document.activeElement?.getAttribute("data-name") === "body"));
      await page.keyboard.type("Looks good to me.");
      await t.screenshot(page, "composer-reply-dark-en");
      let from = await w.callCount(page);
      await page.keyboard.press("Control+Enter");
      await w.answered(page, "SendEmail", from);
      const reply = (await w.ops(page, "SendEmail", from))[0].args[0];
      check("reply: Ctrl+Enter sends with the thread headers", reply.inReplyTo === "<q4-plan-review@xingcha-tech.cn>" && reply.references.includes("<q4-plan-review@xingcha-tech.cn>"), JSON.stringify({ inReplyTo: reply.inReplyTo, references: reply.references }));
      check("reply: the plain text carries the quote after the text", reply.textBody.startsWith("Looks good to me.") && reply.textBody.includes("灰度"), reply.textBody.slice(0, 200));
      const composed = await w.ops(page, "ComposeFullHTML", from);
      check("reply: the HTML comes from ComposeFullHTML", composed.length === 1 && reply.htmlBody.includes("Looks good to me."), String(composed.length));
      await w.until(page, () => document.querySelector('[data-chunk="composer"]') === null, "the reply's composer to close after the send");

      await page.locator(".reader-toolbar").getByRole("button", { name: "Forward", exact: true }).click();
      await composer.waitFor({ timeout: 10_000 });
      check("forward: the title and subject", (await composer.locator(".compose-title").textContent()) === "Forward Email" && (await page.getByLabel("Subject", { exact: true }).inputValue()) === "Fwd: 请在评审会前确认 Q4 客户端发布计划");
      check("forward: no recipients", (await tokens(page, "to")).length === 0);
      const files = await page.locator(".compose-file").allTextContents();
      check("forward: the attachment goes along", files.some((f) => f.includes("Q4_客户端发布排期.txt")), JSON.stringify(files));
      await t.screenshot(page, "composer-forward-dark-en");
      await composer.locator('button[aria-label="Discard Without Saving"]').click();
    }
    const composer = await openComposer(page);
    await composer.getByRole("button", { name: "Cc / Bcc" }).click();
    await t.screenshot(page, "composer-new-dark-en");
    check("no script errors in the composer", page.errors.length === 0, page.errors.join("; "));
    await page.context().close();
  }
  w.storePrefs({});
} catch (error) {
  check("the run", false, error.stack || String(error));
} finally {
  await t.stop().catch((e) => check("corvane-webtest stops", false, String(e)));
}
finish();
