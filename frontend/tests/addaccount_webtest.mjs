// The add-account dialog in chromium against the real application
// (corvane-webtest --mail-peers: Dovecot and aiosmtpd on loopback). Provider
// detection while typing, the OAuth card and its failure, the three checks
// before saving, a refused and a passed connection test, and saving a real
// account whose first synchronisation brings its folders and mail into the
// sidebar and list; then a message sent through the saved SMTP settings, and
// the English guide. Screenshots in build/screenshots/page.
//
//   node tests/addaccount_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("add-account webtest");
const t = await startWebtest({ mailPeers: true });
const w = workspaceHelpers(t);
const mail = t.mail;

const mailFrom = (subject, day) =>
  `From: Bob Peer <bob@peer.test>\r\nTo: ${mail.user}\r\nSubject: ${subject}\r\nDate: ${day} Mar 2025 10:00:00 +0000\r\n` +
  `Message-ID: <add-${day}@peer.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello from the peer.\r\n`;

// Every toast the page shows, in order: the first synchronisation's own toast
// may follow the account-added one within moments.
function recordToasts() {
  window.__toasts = [];
  new MutationObserver(() => {
    const text = document.querySelector(".toast-banner")?.textContent;
    if (text && window.__toasts.at(-1) !== text) window.__toasts.push(text);
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

const dialog = (page) => page.locator(".add-account-modal");
const messages = (page) =>
  page.evaluate(() => ({
    status: document.querySelector(".add-account-status")?.textContent ?? "",
    error: document.querySelector(".add-account-error")?.textContent ?? "",
  }));
/** Waits for the test and save buttons to be usable again; answers status and error. */
async function settled(page) {
  await w.until(page, () => !document.querySelector(".add-account-modal [data-action=test]")?.disabled, "the dialog not busy", undefined, 30_000);
  return messages(page);
}
async function openDialog(page) {
  await page.locator(".topbar [data-action=add-account]").click();
  await dialog(page).waitFor();
}

try {
  for (const [subject, day] of [["Peer welcome", 3], ["Peer invoice", 4]]) await t.deliver("INBOX", mailFrom(subject, day));

  const page = await w.open({ locale: "zh-CN", before: (p) => p.addInitScript(recordToasts) });
  const demoIds = (await page.evaluate(() => window.corvane.app.GetBootstrap())).accounts.map((a) => a.id);
  await openDialog(page);
  const tiles = await page.locator(".provider-tile").count();
  const providers = (await page.evaluate(() => window.corvane.app.GetBootstrap())).providers;
  check("one tile per preset, the first chosen", tiles === providers.length && (await page.locator(`.provider-tile.chosen[data-provider=${providers[0].id}]`).count()) === 1);
  check("the Chinese guide is the preset's own", (await page.locator(".setup-guide-title").textContent()) === providers[0].authGuideTitle);
  await t.screenshot(page, "addaccount-start");

  // ---- Detection while typing -------------------------------------------------
  const email = page.locator(".add-account input[name=email]");
  const before = await w.callCount(page);
  await email.pressSequentially(mail.user);
  await w.until(page, () => document.querySelector(".provider-tile.chosen")?.dataset.provider === "custom", "the custom preset detected");
  const detected = (await w.ops(page, "DetectProvider", before)).map((c) => c.args[0]);
  check("detection starts once the domain has a dot", detected[0] === "alice@example." && detected.every((a) => /@[^@]*\./.test(a)), detected.join(" "));
  const guessed = await page.locator(".setup-guide").count();
  await page.locator("[data-action=servers]").click();
  check(
    "an unlisted domain proposes imap. and smtp. hosts",
    guessed === 1 && (await page.locator("input[name=imapHost]").inputValue()) === "imap.example.test" && (await page.locator("input[name=smtpHost]").inputValue()) === "smtp.example.test",
  );

  // ---- OAuth -------------------------------------------------------------------
  await page.locator(".provider-tile[data-provider=gmail]").click();
  check("an OAuth provider's tile switches to the browser sign-in", (await page.locator("[data-method=oauth2].btn-primary").count()) === 1 && (await page.locator(".oauth-card").count()) === 1);
  check("the card names the provider", (await page.locator(".oauth-card-title").textContent()) === "通过浏览器授权登录 Gmail");
  await page.locator("[data-action=save]").click();
  check("saving before signing in asks for the sign-in", (await messages(page)).error === "请先点击按钮完成浏览器 OAuth 2.0 授权");
  await page.locator("[data-action=oauth]").click();
  const oauth = await settled(page);
  // The build carries no client registration, so the sign-in fails before a browser opens.
  check("a failed sign-in shows the native text in red", oauth.error !== "" && oauth.status === "" && !(await page.locator(".oauth-card-title").textContent()).includes("已完成"), JSON.stringify(oauth));
  await t.screenshot(page, "addaccount-oauth-failed");

  // ---- Password sign-in on the test servers -------------------------------------
  await page.locator(".provider-tile[data-provider=custom]").click();
  check("the custom tile asks for a password", (await page.locator(".add-account input[name=password]").count()) === 1 && (await messages(page)).error === "");
  const saveCalls = await w.callCount(page);
  const password = page.locator(".add-account input[name=password]");
  for (const [name, address, typed, expected] of [
    ["an address without @", "alice", "x", "请输入有效的邮箱地址"],
    ["a password of blanks", mail.user, "   ", "请输入客户端授权码或密码"],
  ]) {
    await email.fill(address);
    await password.fill(typed);
    await page.locator("[data-action=save]").click();
    check(`save check: ${name}`, (await messages(page)).error === expected, JSON.stringify(await messages(page)));
  }
  check("the save checks call nothing", (await w.ops(page, "SaveAccount", saveCalls)).length === 0);
  await t.screenshot(page, "addaccount-check");

  // Each address edit detects again and proposes servers: the test servers go in after the last one.
  await w.answered(page, "DetectProvider", saveCalls);
  await w.until(page, () => document.querySelector("input[name=imapHost]")?.value === "imap.example.test", "the detection of the address applied");
  for (const [field, value] of [["imapHost", mail.host], ["imapPort", mail.imapPort], ["smtpHost", mail.host], ["smtpPort", mail.smtpPort]]) {
    await page.locator(`input[name=${field}]`).fill(String(value));
  }

  await password.fill("wrong-password");
  await page.locator("[data-action=test]").click();
  const refused = await settled(page);
  check("a wrong password: the server's refusal in red, no status", refused.status === "" && /AUTHENTICATIONFAILED|Authentication failed/i.test(refused.error), JSON.stringify(refused));
  await t.screenshot(page, "addaccount-test-refused");

  await password.fill(mail.password);
  await page.locator("[data-action=test]").click();
  const passed = await settled(page);
  check("the right password passes the test", passed.status === "连接测试通过 ✓" && passed.error === "", JSON.stringify(passed));
  const tested = (await w.ops(page, "TestAccountConnection")).at(-1)?.args;
  check("the test sends the record as built", tested?.[0]?.imapPort === mail.imapPort && tested?.[0]?.emailAddress === mail.user && tested?.[1] === mail.password);
  await t.screenshot(page, "addaccount-test-passed");

  // ---- Saving and the first synchronisation -----------------------------------------
  await page.locator("[data-action=save]").click();
  await w.until(page, () => document.querySelector(".add-account-modal") === null, "the dialog closed after saving", undefined, 30_000);
  const added = `已添加账号 ${mail.user}，正在后台同步`;
  const toasts = await w.until(page, (text) => (window.__toasts.includes(text) ? window.__toasts : null), "the account-added toast", added).catch((e) => [e.message]);
  check("a toast says the account syncs in the background", toasts.includes(added), toasts.join(" | "));
  const boot = await page.evaluate(() => window.corvane.app.GetBootstrap());
  const saved = boot.accounts.find((a) => a.emailAddress === mail.user);
  check("the account is saved with the preset's name, enabled and real", saved?.displayName === "通用 IMAP / SMTP" && saved.isEnabled && !saved.isDemo && saved.smtpPort === mail.smtpPort);
  check("the demo accounts are gone", !boot.accounts.some((a) => demoIds.includes(a.id)));

  await page.locator(`[data-account="${saved.id}"]`).click();
  const folders = await w.until(
    page,
    (id) => {
      const rows = [...document.querySelectorAll(`[data-nav^="fld-${id}::"]`)].map((r) => r.textContent);
      return rows.length >= 6 ? rows : null;
    },
    "the new account's folders in the sidebar",
    saved.id,
    30_000,
  );
  check("the first synchronisation lists the server's folders", ["收件箱", "已发送", "草稿箱", "废纸篓", "垃圾邮件", "归档"].every((f) => folders.some((r) => r.startsWith(f))), folders.join(" "));
  await page.locator(`[data-nav="fld-${saved.id}::INBOX"]`).click();
  const subjects = await w.until(
    page,
    () => {
      const rows = [...document.querySelectorAll(".message-list [data-message-id]")].map((r) => r.textContent);
      return rows.some((r) => r.includes("Peer welcome")) && rows.some((r) => r.includes("Peer invoice")) ? rows : null;
    },
    "the delivered messages in the list",
    undefined,
    30_000,
  );
  check("the inbox shows the server's messages", subjects.length === 2, subjects.join(" | "));
  await t.screenshot(page, "addaccount-synced");

  const sent = await page.evaluate(
    ([accountId, to]) =>
      window.corvane.app
        .SendEmail({ accountId, to: [{ name: "", address: to }], cc: [], bcc: [], subject: "From the new account", textBody: "Sent through the saved servers.", htmlBody: "" })
        .then(() => "ok", (e) => e.message),
    [saved.id, mail.user],
  );
  check("the saved SMTP settings send", sent === "ok", sent);

  // ---- English: the fixed guide with the current servers; Escape closes --------------
  const en = await w.open({ locale: "en-US" });
  await openDialog(en);
  await en.locator(".provider-tile[data-provider=custom]").click();
  await en.locator("[data-action=servers]").click();
  await en.locator("input[name=imapHost]").fill("127.0.0.1");
  const steps = await en.locator(".setup-guide li").allTextContents();
  const custom = providers.find((p) => p.id === "custom");
  check(
    "in English the guide's three fixed steps name the servers",
    steps.length === 3 && steps[0] === `Enable IMAP/SMTP access in your ${custom.name} web settings.` && steps[2] === `Server auto-configured: IMAP 127.0.0.1:${custom.imapPort}, SMTP :${custom.smtpPort}.`,
    steps.join(" | "),
  );
  check("English texts", (await en.locator(".add-account-modal .modal-header").textContent()) === "Add Mail Account" && (await en.locator("[data-action=save]").textContent()) === "Save & Start Sync");
  await t.screenshot(en, "addaccount-english");
  await en.keyboard.press("Escape");
  await w.until(en, () => document.querySelector(".add-account-modal") === null, "Escape closing the dialog");
  check("no script errors", page.errors.length === 0 && en.errors.length === 0, [...page.errors, ...en.errors].join("; "));
} finally {
  await t.stop();
}

finish();
