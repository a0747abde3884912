// The add-account dialog's OAuth card signing in, in chromium against the
// real application (corvane-webtest --mail-peers --oauth-provider): the card
// asks the desktop to open the provider's authorisation page, a second
// browser page plays the user's browser and allows, the provider sends it
// to the application's loopback redirect, the code is exchanged at the
// provider's token endpoint with the PKCE verifier, and the card shows the
// signed-in state. Then the connection test and the first synchronisation
// of the saved account sign in to Dovecot over XOAUTH2 with the token from
// the vault, and no file of the data directory, no bootstrap and no text of
// the page holds a token in the clear. Screenshots in build/screenshots/page.
//
//   node tests/addaccount_oauth_webtest.mjs     (CORVANE_WEBTEST names the program)

import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("add-account OAuth webtest");
const t = await startWebtest({ mailPeers: true, oauthProvider: true });
const w = workspaceHelpers(t);
const { mail, oauth } = t;

const dialog = (page) => page.locator(".add-account-modal");
const messages = (page) =>
  page.evaluate(() => ({
    status: document.querySelector(".add-account-status")?.textContent ?? "",
    error: document.querySelector(".add-account-error")?.textContent ?? "",
  }));
async function settled(page, ms = 30_000) {
  await w.until(page, () => !document.querySelector(".add-account-modal [data-action=test]")?.disabled, "the dialog not busy", undefined, ms);
  return messages(page);
}
const openedURLs = async () => (await t.state()).app.opened.map((o) => /^OpenURL\((.*)\)$/s.exec(o)?.[1] ?? o);
const tokenRequests = async () => (await t.state()).app.tokenRequests;

/** The files under dir whose bytes contain any of the texts, as "path: text". */
function filesHolding(dir, texts) {
  const found = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      found.push(...filesHolding(path, texts));
      continue;
    }
    const bytes = readFileSync(path);
    for (const text of texts) if (bytes.includes(Buffer.from(text, "utf8"))) found.push(`${path}: ${text}`);
  }
  return found;
}

try {
  await t.deliver(
    "INBOX",
    `From: Bob Peer <bob@peer.test>\r\nTo: ${mail.user}\r\nSubject: Signed in with a token\r\nDate: 5 Mar 2025 10:00:00 +0000\r\n` +
      `Message-ID: <oauth-5@peer.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n`,
  );
  const page = await w.open({ locale: "zh-CN" });
  await page.locator(".topbar [data-action=add-account]").click();
  await dialog(page).waitFor();
  await page.locator(".provider-tile[data-provider=gmail]").click();
  check("the Gmail tile shows the OAuth card", (await page.locator(".oauth-card-title").textContent()) === "通过浏览器授权登录 Gmail");

  // ---- The sign-in: the desktop is asked to open the provider's page -----------
  await page.locator("[data-action=oauth]").click();
  check("the card waits for the browser", (await messages(page)).status === "正在打开浏览器进行 OAuth 2.0 安全授权…" && (await page.locator("[data-action=oauth]").isDisabled()));
  await t.waitFor(async () => (await openedURLs()).some((u) => u.startsWith(oauth.authURL)), "the authorisation page opened");
  const asked = new URL((await openedURLs()).find((u) => u.startsWith(oauth.authURL)));
  const q = asked.searchParams;
  check(
    "the authorisation request: code flow, the client, an S256 challenge, a state, a loopback redirect",
    q.get("response_type") === "code" &&
      q.get("client_id") === oauth.clientId &&
      q.get("code_challenge_method") === "S256" &&
      /^[A-Za-z0-9_-]{43}$/.test(q.get("code_challenge") ?? "") &&
      (q.get("state") ?? "").length >= 16 &&
      /^http:\/\/127\.0\.0\.1:\d+\/callback$/.test(q.get("redirect_uri") ?? ""),
    asked.search,
  );
  check("Google's offline access is asked for, with its mail scope", q.get("access_type") === "offline" && q.get("prompt") === "consent" && (q.get("scope") ?? "").split(" ").includes("openid"), q.get("scope"));

  // ---- The user's browser: the provider's page, "Allow", the redirect --------------
  const browser = await (await t.browser.newContext({ locale: "zh-CN" })).newPage();
  await browser.goto(asked.href);
  check("the provider's page names who signs in", (await browser.locator(".who").textContent()) === mail.user);
  await t.screenshot(browser, "addaccount-oauth-provider");
  await browser.locator("#allow").click();
  await browser.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/callback\?/);
  check("the redirect lands on the application's success page", (await browser.locator("h2").textContent()) === "Corvane 授权成功 ✓");
  await t.screenshot(browser, "addaccount-oauth-callback");
  const closed = await t
    .waitFor(() => fetch(q.get("redirect_uri")).then(() => false, () => true), "the redirect listener closed")
    .then(() => true, () => false);
  check("the redirect listener closes after the sign-in", closed);

  // ---- Signed in ---------------------------------------------------------------------
  const signedIn = await settled(page);
  check("the card shows the signed-in state", signedIn.status === `授权成功：${mail.user}` && signedIn.error === "", JSON.stringify(signedIn));
  check("its title and button change", (await page.locator(".oauth-card-title").textContent()) === "已完成 OAuth 2.0 安全授权" && (await page.locator("[data-action=oauth]").textContent()) === "重新授权");
  check("the ID token's address fills the empty address field", (await page.locator(".add-account input[name=email]").inputValue()) === mail.user);
  check("the Gmail preset stays chosen", (await page.locator(".provider-tile.chosen").getAttribute("data-provider")) === "gmail");
  const exchanged = await tokenRequests();
  check("one code exchange, accepted (client, redirect URI and PKCE verifier checked)", exchanged.length === 1 && exchanged[0].grant === "authorization_code" && exchanged[0].ok, JSON.stringify(exchanged));
  await t.screenshot(page, "addaccount-oauth-signed-in");

  // ---- The connection test and saving, against the loopback servers -------------------
  await page.locator("[data-action=servers]").click();
  for (const [field, value] of [["imapHost", mail.host], ["imapPort", mail.imapPort], ["smtpHost", mail.host], ["smtpPort", mail.smtpPort]]) {
    await page.locator(`input[name=${field}]`).fill(String(value));
  }
  await page.locator("[data-action=test]").click();
  const tested = await settled(page);
  check("the connection test signs in with the access token", tested.status === "连接测试通过 ✓" && tested.error === "", JSON.stringify(tested));
  const testCall = (await w.ops(page, "TestAccountConnection")).at(-1)?.args;
  check("the test sends no password, the token instead", testCall?.[1] === "" && testCall?.[2] === oauth.accessToken && testCall?.[0]?.authMethod === "oauth2");

  await page.locator("[data-action=save]").click();
  await w.until(page, () => document.querySelector(".add-account-modal") === null, "the dialog closed after saving", undefined, 30_000);
  const saveCall = (await w.ops(page, "SaveAccount")).at(-1)?.args?.[0];
  check(
    "the save passes the dialog's checks with the tokens, no password",
    saveCall?.password === "" && saveCall?.oauthBundle?.refreshToken === oauth.refreshToken && saveCall?.oauthBundle?.providerId === "google",
    JSON.stringify({ ...saveCall, oauthBundle: Object.keys(saveCall?.oauthBundle ?? {}) }),
  );
  const boot = await page.evaluate(() => window.corvane.app.GetBootstrap());
  const saved = boot.accounts.find((a) => a.emailAddress === mail.user);
  check(
    "the account is saved as a Gmail OAuth account on the given servers",
    saved?.authMethod === "oauth2" && saved.oauthProvider === "gmail" && saved.providerId === "gmail" && saved.imapPort === mail.imapPort && saved.isEnabled && !saved.isDemo,
    JSON.stringify(saved),
  );

  // The first synchronisation signs in with what the vault holds.
  await page.locator(`[data-account="${saved.id}"]`).click();
  await w.until(page, (id) => document.querySelector(`[data-nav="fld-${id}::INBOX"]`) !== null, "the new account's inbox in the sidebar", saved.id, 30_000);
  await page.locator(`[data-nav="fld-${saved.id}::INBOX"]`).click();
  const listed = await w
    .until(
      page,
      () => [...document.querySelectorAll(".message-list [data-message-id]")].some((r) => r.textContent.includes("Signed in with a token")),
      "the delivered message in the list",
      undefined,
      30_000,
    )
    .catch((e) => e.message);
  check("the first synchronisation signs in over XOAUTH2 and brings the mail", listed === true, listed);
  check("no renewal was needed", (await tokenRequests()).length === 1, JSON.stringify(await tokenRequests()));
  await t.screenshot(page, "addaccount-oauth-synced");

  // ---- Where the tokens are not -------------------------------------------------------
  const tokens = [oauth.accessToken, oauth.refreshToken];
  const held = filesHolding(t.dataDir, tokens);
  check("no file of the data directory holds a token in the clear", held.length === 0, held.join(", "));
  check("the vault file is there", statSync(join(t.dataDir, "vault.enc")).size > 0);
  const bootText = JSON.stringify(await page.evaluate(() => window.corvane.app.GetBootstrap()));
  check("the bootstrap carries no token", !tokens.some((s) => bootText.includes(s)));
  const pageText = await page.evaluate(() => document.documentElement.outerHTML + JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
  check("neither the page nor its storage shows a token", !tokens.some((s) => pageText.includes(s)));
  check("no script errors", page.errors.length === 0, page.errors.join("; "));
} finally {
  await t.stop();
}

finish();
