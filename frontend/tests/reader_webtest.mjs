// The reader in chromium against the real application (corvane-webtest on
// the demo workspace with a newsletter added to its database): the message
// frame's sandbox and content security policy, the page's second cleaning of
// hostile markup, a link click going to OpenExternalURL, the tracker and
// remote-image pills and "show images once", find in the message, zoom, the
// headers and unsubscribe dialogs, the attachment preview (text and image)
// and saving what cannot be previewed, and the standalone reader with the
// same sandbox. Screenshots of the newsletter in light Chinese and dark
// English in build/screenshots/page. A scenario whose operations the
// application does not answer yet says "skip" and why.
//
//   node tests/reader_webtest.mjs     (CORVANE_WEBTEST names the program)

import { deflateSync } from "node:zlib";
import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { quote, skip, workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("reader webtest");
const t = await startWebtest();
const w = workspaceHelpers(t);

// A white-background newsletter with a tracking pixel, a remote image, a
// link, an unsubscribe link and markup that must never run.
const NEWSLETTER_HTML = `<table width="100%" bgcolor="#ffffff" style="background-color:#ffffff;color:#222222"><tr><td style="padding:18px">
<h2 style="color:#111111">青禾优选 · 本周精选</h2>
<p>新品降噪耳机限时 <b>8 折</b>，会员再享包邮。Invoice codes stay in the text: INVOICE-42.</p>
<p><img src="http://127.0.0.1:9/banner.png" alt="banner" width="480" height="120"></p>
<p><a id="deal" href="https://shop.qinghe-select.example/deal?id=7">查看本周优惠</a></p>
<p><a id="evil" href="java&#x09;script:parent.__pwned=1">领取红包</a></p>
<img src="http://127.0.0.1:9/open.gif" width="1" height="1">
<svg><script>parent.__pwned = 2</script></svg>
<img src="x" onerror="parent.__pwned=3">
<form action="https://phish.example/"><input name="pw"></form>
<p style="font-size:12px;color:#666666">不想再收到？<a href="https://shop.qinghe-select.example/unsubscribe?u=9">退订</a></p>
</td></tr></table>`;
const NEWSLETTER_TEXT = "青禾优选 · 本周精选\n新品降噪耳机限时 8 折。\n退订：https://shop.qinghe-select.example/unsubscribe?u=9";
// A 48×32 gradient as PNG: signature, IHDR, one zlib IDAT, IEND.
function gradientPng(w = 48, h = 32) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(8 + data.length + 4);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), 8 + data.length);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const rows = [];
  for (let y = 0; y < h; y++) {
    rows.push(0);
    for (let x = 0; x < w; x++) rows.push(Math.round((255 * x) / w), 90, Math.round((255 * y) / h));
  }
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk("IHDR", ihdr), chunk("IDAT", deflateSync(Buffer.from(rows))), chunk("IEND", Buffer.alloc(0))]);
}
const PNG_HEX = gradientPng().toString("hex");

function seedNewsletter() {
  const [plan] = w.sql("SELECT id, folder_id FROM messages WHERE account_id = 'demo-qq' ORDER BY uid DESC LIMIT 1");
  const folderId = plan.split("|")[1];
  const id = `${folderId}::3900`;
  const now = Math.floor(Date.now() / 1000);
  w.sql(`INSERT INTO messages (id, account_id, folder_id, folder_role, uid, message_id_header, subject, from_name, from_address, to_json,
           date_unix, snippet, text_body, html_body, is_read, has_attachments, is_body_loaded, size)
         VALUES (${quote(id)}, 'demo-qq', ${quote(folderId)}, 'inbox', 3900, '<weekly-7@qinghe-select.example>', '青禾优选本周精选：降噪耳机 8 折',
           '青禾优选', 'news@qinghe-select.example', '[{"name":"知夏","address":"zhixia@qq.com"}]', ${now}, '新品降噪耳机限时 8 折，会员再享包邮。',
           ${quote(NEWSLETTER_TEXT)}, ${quote(NEWSLETTER_HTML)}, 0, 1, 1, 24800)`);
  w.sql(`INSERT INTO attachments (id, message_id, filename, mime_type, size, is_inline, data)
         VALUES ('att-news-1', ${quote(id)}, '耳机海报.png', 'image/png', ${PNG_HEX.length / 2}, 0, X'${PNG_HEX}'),
                ('att-news-2', ${quote(id)}, 'setup.exe', 'application/octet-stream', 4, 0, X'4d5a9000')`);
  return id;
}

const frameSel = 'iframe[title="邮件正文"], iframe[title="Email Body"]';

/** The addresses handed to the system browser so far (recorded as "OpenURL(<address>)"). */
const openedUrls = async () => (await t.state()).app.opened.map((o) => /^OpenURL\((.*)\)$/s.exec(o)?.[1] ?? o);

async function select(page, id) {
  await page.locator(`.message-list [data-message-id="${id}"]`).first().click();
  await w.until(page, (m) => document.querySelector(`.reader-pane[data-reader-message-id="${m}"]`) !== null, `the reader on ${id}`, id);
}

/** The reader frame's document facts, read from the page (the frame is same-origin). */
const frameFacts = (page) =>
  page.evaluate((sel) => {
    const frame = document.querySelector(sel);
    const doc = frame?.contentDocument;
    if (!frame || !doc?.body) return null;
    const all = [...doc.body.querySelectorAll("*")];
    return {
      sandbox: frame.getAttribute("sandbox"),
      csp: doc.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content") ?? null,
      height: frame.getBoundingClientRect().height,
      dangerous: all.filter((e) => ["script", "svg", "form", "input", "iframe", "object", "embed"].includes(e.localName)).map((e) => e.localName),
      handlers: all.flatMap((e) => [...e.attributes].filter((a) => a.name.startsWith("on")).map((a) => a.name)),
      evilHref: doc.getElementById("evil")?.getAttribute("href") ?? null,
      text: doc.body.textContent,
      marks: doc.querySelectorAll("mark[data-corvane-find]").length,
      fontSize: getComputedStyle(doc.body).fontSize,
      background: getComputedStyle(doc.body).backgroundColor,
    };
  }, frameSel);

try {
  const missing = await (async () => {
    const probe = await w.open();
    const m = await w.notBuilt(probe, [["GetMessageDetail", "none"], ["GetAttachmentPreview", "none"], ["GetCorrespondence", "none"]]);
    await probe.context().close();
    return m;
  })();
  if (missing.length > 0) {
    skip("the reader scenarios", missing);
  } else {
    const id = seedNewsletter();
    w.storePrefs({ blockRemoteImages: true, blockTrackers: true, appearance: "light" });

    // ---- The newsletter, light, Chinese ---------------------------------------------
    {
      const page = await w.open({ locale: "zh-CN" });
      await select(page, id);
      await w.until(page, (sel) => document.querySelector(sel)?.contentDocument?.body?.textContent?.includes("本周精选"), "the frame's content", frameSel);
      const facts = await frameFacts(page);
      check("the frame is sandboxed with allow-same-origin alone", facts.sandbox === "allow-same-origin", facts.sandbox);
      check("the frame document carries the content security policy", facts.csp === "script-src 'none'; object-src 'none'; base-uri 'none';", facts.csp);
      check("no script, svg, form or input reaches the frame", facts.dangerous.length === 0, facts.dangerous.join(","));
      check("no event attribute reaches the frame", facts.handlers.length === 0, facts.handlers.join(","));
      check("the javascript link lost its href", facts.evilHref === null, facts.evilHref);
      check("nothing ran", (await page.evaluate(() => window.__pwned)) === undefined);
      check("the frame grows with its content", facts.height >= 360, String(facts.height));
      check("a white newsletter in the light appearance: white paper", facts.background === "rgb(255, 255, 255)", facts.background);

      const pills = await page.locator(".reader-pills").textContent();
      check("the tracker pill", /已拦截 1 个追踪像素/.test(pills), pills);
      check("the unsubscribe pill", pills.includes("一键退订"), pills);
      const banner = await page.locator(".reader-images-banner").textContent();
      check("the remote-image banner", banner.includes("已拦截 1 张外部远程图片以保护隐私") && banner.includes("仅本次显示图片"), banner);
      await t.screenshot(page, "reader-newsletter-light-zh");

      // A link inside the frame goes to the system browser; the javascript one does nothing.
      await t.reset().catch(() => {});
      await page.frameLocator(frameSel).locator("#deal").click();
      await t.waitFor(async () => (await openedUrls()).length > 0, "OpenExternalURL");
      const opened = await openedUrls();
      check("a link click calls OpenExternalURL with the link", opened.length === 1 && opened[0] === "https://shop.qinghe-select.example/deal?id=7", JSON.stringify(opened));
      check("no second view or page opened", page.context().pages().length === 1);
      const before = (await w.ops(page, "OpenExternalURL")).length;
      await page.frameLocator(frameSel).locator("#evil").click();
      await page.evaluate(() => window.corvane.app.WindowIsMaximised().catch(() => {}));
      check("a link that fails the link test opens nothing", (await w.ops(page, "OpenExternalURL")).length === before);

      // Show images once: the detail with images, the banner gone.
      let from = await w.callCount(page);
      await page.getByRole("button", { name: "仅本次显示图片" }).click();
      await w.answered(page, "GetMessageDetailWithImages", from);
      const asked = await w.ops(page, "GetMessageDetailWithImages", from);
      check("show images once asks for this message with images", asked.length === 1 && asked[0].args[0] === id, JSON.stringify(asked));
      await w.until(page, () => document.querySelector(".reader-images-banner") === null, "the banner to go");
      const withImages = await w.until(page, (sel) => document.querySelector(sel)?.contentDocument?.querySelector('img[alt="banner"]')?.getAttribute("src"), "the remote image", frameSel);
      check("the remote image is let through", withImages === "http://127.0.0.1:9/banner.png", withImages);

      // Find in the message: Ctrl+Alt+F, case-insensitive marks in the frame, Escape clears.
      await page.keyboard.press("Control+Alt+f");
      await page.getByPlaceholder("在当前邮件正文中高亮查找...").fill("invoice");
      const marks = await w.until(page, (sel) => document.querySelector(sel)?.contentDocument?.querySelectorAll("mark[data-corvane-find]").length, "the find marks", frameSel);
      check("find marks every case of the text", marks === 2, String(marks));
      await t.screenshot(page, "reader-find");
      await page.keyboard.press("Escape");
      await w.until(page, (sel) => document.querySelector(sel)?.contentDocument?.querySelectorAll("mark").length === 0, "the marks to go", frameSel);
      check("Escape closes the find bar and removes the marks", (await page.locator(".reader-find-bar").count()) === 0);

      // Zoom: Ctrl+= twice, reset by the percentage button; kept in local storage.
      await page.keyboard.press("Control+=");
      await page.keyboard.press("Control+=");
      await w.until(page, () => document.querySelector(".reader-zoom-pct")?.textContent === "120%", "zoom 120");
      // The zoom re-renders the frame's document, so its body can be missing for a moment.
      const zoomedSize = await w.until(page, (sel) => {
        const body = document.querySelector(sel)?.contentDocument?.body;
        const size = body ? getComputedStyle(body).fontSize : "";
        return size === "17.4px" ? size : null;
      }, "the frame's zoomed font size", frameSel);
      check("zoom 120 sets the frame's font size", zoomedSize === "17.4px", zoomedSize);
      check("the zoom is stored", (await page.evaluate(() => localStorage.getItem("corvane.readerZoom"))) === "120");
      await page.locator(".reader-zoom-pct").click();
      check("the percentage button resets to 100", (await page.locator(".reader-zoom-pct").count()) === 0);

      // Printing: a hidden sandboxed frame with the message, removed afterwards.
      await page.keyboard.press("Control+p");
      const printed = await w.until(page, () => {
        const f = document.querySelector("iframe.reader-print-frame");
        const d = f?.contentDocument;
        return d?.title ? { sandbox: f.getAttribute("sandbox"), title: d.title, csp: d.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content"), scripts: d.querySelectorAll("script, svg").length } : null;
      }, "the print frame");
      check("print: a hidden frame with allow-same-origin allow-modals, the policy and the cleaned message", printed.sandbox === "allow-same-origin allow-modals" && printed.title === "青禾优选本周精选：降噪耳机 8 折" && printed.csp === "script-src 'none'; object-src 'none'; base-uri 'none';" && printed.scripts === 0, JSON.stringify(printed));
      await w.until(page, () => document.querySelector("iframe.reader-print-frame") === null, "the print frame to go");

      // Quick reply: Ctrl+Enter sends the trimmed text and empties the field.
      from = await w.callCount(page);
      await page.locator("#corvane-quick-reply").fill("  收到，谢谢！ ");
      await page.locator("#corvane-quick-reply").press("Control+Enter");
      await w.answered(page, "SendEmail", from);
      const quick = (await w.ops(page, "SendEmail", from))[0].args[0];
      check("quick reply sends the trimmed text to the sender", quick.textBody.startsWith("收到，谢谢！") && quick.to[0].address === "news@qinghe-select.example", JSON.stringify({ text: quick.textBody.slice(0, 30), to: quick.to }));
      await w.until(page, () => document.querySelector("#corvane-quick-reply").value === "" ? true : null, "the quick reply to empty", undefined, 10_000).catch(() => {});
      check("a sent quick reply empties the field", (await page.locator("#corvane-quick-reply").inputValue()) === "");

      // The headers dialog and the unsubscribe confirmation.
      await page.getByTitle("查看邮件头与技术信息").click();
      const headers = await page.locator(".reader-headers").textContent();
      check("headers: Message-ID, UID and the unsubscribe URL", headers.includes("Message-ID: <weekly-7@qinghe-select.example>") && headers.includes("IMAP UID: 3900") && headers.includes("Unsubscribe-URL: https://shop.qinghe-select.example/unsubscribe?u=9"), headers);
      await page.keyboard.press("Escape");
      check("Escape closes the headers dialog", (await page.locator(".reader-headers").count()) === 0);
      await page.getByRole("button", { name: "一键退订" }).click();
      await t.screenshot(page, "reader-unsubscribe");
      await t.reset().catch(() => {});
      await page.getByRole("button", { name: "打开退订页面" }).click();
      await t.waitFor(async () => (await openedUrls()).length > 0, "the unsubscribe page");
      check("the unsubscribe page opens in the system browser", (await openedUrls())[0] === "https://shop.qinghe-select.example/unsubscribe?u=9");

      // Attachments: the image previews, setup.exe is saved at once.
      from = await w.callCount(page);
      await page.locator('[data-attachment-id="att-news-1"] .att-open').click();
      await page.locator(".reader-preview-image").waitFor();
      const previewSrc = await page.locator(".reader-preview-image").getAttribute("src");
      check("an image attachment previews as a data URL", previewSrc.startsWith("data:image/png;base64,"), previewSrc.slice(0, 40));
      const drawn = await w.until(page, () => document.querySelector(".reader-preview-image")?.naturalWidth || null, "the preview image to decode");
      check("the preview image is drawn", drawn === 48, String(drawn));
      await t.screenshot(page, "reader-attachment-preview");
      await page.keyboard.press("Escape");
      check("Escape closes the preview", (await page.locator(".reader-preview-image").count()) === 0);
      await t.queueDialogAnswers([""]);
      await page.locator('[data-attachment-id="att-news-2"] .att-open').click();
      await w.answered(page, "SaveAttachmentToDisk", from);
      const previews = await w.ops(page, "GetAttachmentPreview", from);
      check("setup.exe is saved without a preview", previews.length === 1 && previews[0].args[0] === "att-news-1", JSON.stringify(previews));

      // The standalone reader: its own load, the same sandbox and cleaning.
      await page.getByTitle("在独立窗口打开 (Ctrl+Shift+O)").click();
      const standalone = 'iframe[title="独立窗口正文"]';
      await w.until(page, (sel) => document.querySelector(sel)?.contentDocument?.body?.textContent?.includes("本周精选"), "the standalone frame", standalone);
      const own = await page.evaluate((sel) => {
        const f = document.querySelector(sel);
        const d = f.contentDocument;
        return {
          sandbox: f.getAttribute("sandbox"),
          csp: d.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content"),
          scripts: d.querySelectorAll("script, svg, form").length,
          evil: d.getElementById("evil")?.getAttribute("href") ?? null,
        };
      }, standalone);
      check("standalone: the same sandbox", own.sandbox === "allow-same-origin", own.sandbox);
      check("standalone: the same policy and cleaning", own.csp === "script-src 'none'; object-src 'none'; base-uri 'none';" && own.scripts === 0 && own.evil === null, JSON.stringify(own));
      await t.screenshot(page, "reader-standalone");
      await t.reset().catch(() => {});
      await page.frameLocator(standalone).locator("#deal").click();
      await t.waitFor(async () => (await openedUrls()).length > 0, "OpenExternalURL from the standalone reader");
      check("standalone: a link goes to the system browser", (await openedUrls())[0] === "https://shop.qinghe-select.example/deal?id=7");
      // The focus is inside the frame now: Escape still reaches the page.
      await page.keyboard.press("Escape");
      await w.until(page, () => document.querySelector('[data-chunk="standalone-reader"]') === null, "the standalone reader to close");
      check("no script errors in the reader", page.errors.length === 0, page.errors.join("; "));
      await page.context().close();
    }

    // ---- The newsletter, dark, English: on paper; the toggle twice returns to it ------
    {
      w.storePrefs({ blockRemoteImages: true, blockTrackers: true, appearance: "dark" });
      const page = await w.open({ locale: "en-US" });
      await select(page, id);
      await w.until(page, (sel) => document.querySelector(sel)?.contentDocument?.body?.textContent?.includes("本周精选"), "the frame's content", frameSel);
      const facts = await frameFacts(page);
      check("dark: a white newsletter starts on paper", facts.background === "rgb(255, 255, 255)", facts.background);
      const pills = await page.locator(".reader-pills").textContent();
      check("English tracker pill", pills.includes("Blocked 1 tracker") && !pills.includes("trackers"), pills);
      await t.screenshot(page, "reader-newsletter-dark-en");
      await page.getByTitle("Switch to Dark Reading").click();
      await w.until(page, (sel) => getComputedStyle(document.querySelector(sel).contentDocument.body).backgroundColor === "rgba(0, 0, 0, 0)", "dark reading", frameSel);
      await t.screenshot(page, "reader-newsletter-dark-reading-en");
      await page.getByTitle("Read on Light Paper").click();
      await w.until(page, (sel) => getComputedStyle(document.querySelector(sel).contentDocument.body).backgroundColor === "rgb(255, 255, 255)", "paper again", frameSel);
      check("the paper toggle twice returns to the paper", true);

      // The plan message: text attachment preview, label and note pills, the drawer.
      const [planId] = w.sql("SELECT id FROM messages WHERE subject = '请在评审会前确认 Q4 客户端发布计划'");
      await select(page, planId);
      const pills2 = await page.locator(".reader-pills").textContent();
      check("label and note pills", pills2.includes("Label: 今日必看") && pills2.includes("Note: 16:00"), pills2);
      await page.locator('[data-attachment-id="att-demo-1"] .att-open').click();
      const textPreview = await page.locator(".reader-preview-text").textContent();
      check("a text attachment previews its text", textPreview.includes("Q4 客户端发布排期"), textPreview);
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: /Same Thread/ }).click();
      const rows = await w.until(page, () => document.querySelectorAll(".reader-drawer-row").length, "the drawer's rows");
      check("the same-thread drawer lists the thread", rows >= 2, String(rows));
      await t.screenshot(page, "reader-plan-dark-en");
      check("no script errors in the dark reader", page.errors.length === 0, page.errors.join("; "));
      await page.context().close();
    }
    w.storePrefs({});
  }
} catch (error) {
  check("the run", false, error.stack || String(error));
} finally {
  await t.stop().catch((e) => check("corvane-webtest stops", false, String(e)));
}
finish();
