// Starts corvane-webtest (the real application over a temporary data
// directory, serving the page the desktop program carries, with the same
// bridge over fetch and server-sent events) and Debian's chromium through
// playwright-core, for page tests.
//
//   import { startWebtest } from "./support/webtest.mjs";
//   const t = await startWebtest();                  // program + browser
//   const page = await t.openPage({ locale: "en-US" }); // bridge ready
//   await page.evaluate(() => window.corvane.app.GetBootstrap());
//   await t.queueDialogAnswers(["/tmp/out.eml", ""]); // next dialogs' answers
//   await t.emit("mail:synced", { accountId: "a", newCount: 1 });
//   (await t.calls()).map((c) => c.op);              // calls the page made
//   (await t.state()).app.windowOps;                 // window operations
//   await t.screenshot(page, "inbox");               // build/screenshots/page/inbox.png
//   await t.stop();
//
//   // The next start of the same installation: data directory and vault key
//   // kept in a folder of the caller's (which the caller removes at the end).
//   const keep = mkdtempSync(join(tmpdir(), "corvane-page-"));
//   await (await startWebtest({ keepDir: keep })).stop();
//   const again = await startWebtest({ keepDir: keep });
//
// With { mailPeers: true } the program also runs the Dovecot and aiosmtpd
// test servers on loopback: t.mail = { host, imapPort, imapStartTLSPort,
// smtpPort, smtpStartTLSPort, user, password } (the *Port ones implicit TLS,
// whose test CA the application trusts), and
//   await t.deliver("INBOX", "From: ...\r\n\r\nbody");  // into the mailbox
//
// With { oauthProvider: true } the application's browser sign-in and token
// renewal go to a test OAuth provider of the program's own on loopback:
// t.oauth = { authURL, tokenURL, clientId, accessToken, refreshToken, email }
// (with mailPeers the access token is one the IMAP server takes for
// t.mail.user over XOAUTH2, and the address is t.mail.user). The sign-in
// "opens the browser" through the recorded launcher: open the address it
// asked for (t.state().app.opened) in a page and press "Allow" (#allow);
// t.state().app.tokenRequests lists what the provider was asked.
//
// The program: $CORVANE_WEBTEST, else build/corvane-webtest of the checkout.
// Screenshots: $CORVANE_SCREENSHOT_DIR/page, else build/screenshots/page.

import { execFileSync, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const repo = fileURLToPath(new URL("../../..", import.meta.url));

/** Chromium's switches for every page test: no traffic of its own, no GPU. */
export const CHROMIUM_ARGS = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-gpu"];

export function chromiumPath() {
  if (process.env.CORVANE_CHROMIUM) return process.env.CORVANE_CHROMIUM;
  try {
    return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], { encoding: "utf8" }).trim();
  } catch {
    throw new Error("chromium not found on PATH (set CORVANE_CHROMIUM to its path)");
  }
}

function withDeadline(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

/**
 * `keepDir`: the run keeps its data directory ("data") and the vault's
 * per-user key ("protection-key") in this folder, which outlives the program,
 * so a later start with the same folder opens the same store and vault (the
 * key must be kept with the data: the vault's key file opens only with it).
 */
export async function startWebtest({ program, dataDir, keepDir, mailPeers = false, oauthProvider = false, launch = {} } = {}) {
  const exe = program ?? process.env.CORVANE_WEBTEST ?? join(repo, "build", "corvane-webtest");
  const dir = keepDir ? join(keepDir, "data") : dataDir;
  const args = [...(dir ? ["--data-dir", dir] : []), ...(mailPeers ? ["--mail-peers"] : []), ...(oauthProvider ? ["--oauth-provider"] : [])];
  const env = keepDir ? { ...process.env, CORVANE_TEST_DATA_PROTECTION_DIR: join(keepDir, "protection-key") } : process.env;
  const child = spawn(exe, args, { stdio: ["pipe", "pipe", "inherit"], env });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const lines = createInterface({ input: child.stdout });
  const hello = await withDeadline(
    new Promise((resolve, reject) => {
      child.once("error", reject);
      exited.then(({ code }) => reject(new Error(`corvane-webtest ended before serving (exit ${code})`)));
      lines.once("line", (line) => resolve(JSON.parse(line)));
    }),
    30_000,
    "corvane-webtest start",
  );

  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: CHROMIUM_ARGS,
    ...launch,
  });

  async function control(path, body) {
    const response = await fetch(hello.origin + path, {
      method: body === undefined ? "GET" : "POST",
      headers: { "X-Corvane-Token": hello.token, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${path}: ${response.status} ${text}`);
    return text ? JSON.parse(text) : null;
  }

  const contexts = [];
  const t = {
    ...hello,
    browser,
    // A new browser context and page at the page's start address; resolves
    // once the bridge object is there. `before(page)` runs before the page
    // loads (to install its clock, init scripts or routes).
    async openPage({ locale = "zh-CN", viewport = { width: 1360, height: 860 }, colorScheme, before } = {}) {
      const context = await browser.newContext({ locale, viewport, colorScheme });
      contexts.push(context);
      const page = await context.newPage();
      page.errors = [];
      page.on("pageerror", (error) => page.errors.push(String(error)));
      if (before) await before(page);
      await page.goto(hello.url);
      await page.waitForFunction(() => typeof window.corvane === "object", null, { timeout: 10_000 });
      return page;
    },
    // Answers for the next save-file and choose-folder dialogs, in order: a
    // path, "" for cancelled, or { error: "text" } for a dialog that failed.
    queueDialogAnswers: (answers) => control("/__test/dialog", { answers }),
    // A message into a mailbox of the IMAP test server (with mailPeers).
    deliver: (mailbox, message) => control("/__test/deliver", { mailbox, message }),
    // An event through the application's notifier (mail:*) or straight to
    // the page (app:*); waits first until a page listens.
    async emit(event, payload = null) {
      await t.waitFor(async () => (await t.state()).eventStreams > 0, "an open event stream");
      return control("/__test/emit", { event, payload });
    },
    calls: () => control("/__test/calls"),
    clearCalls: () => control("/__test/calls/clear", null),
    // { eventStreams, app: { window: {visible, minimised, maximised},
    //   windowOps, dialogs, opened, notes, tokenRequests } }
    state: () => control("/__test/state"),
    reset: () => control("/__test/reset", null),
    async waitFor(check, what, ms = 10_000) {
      const end = Date.now() + ms;
      while (!(await check())) {
        if (Date.now() > end) throw new Error(`waited ${ms} ms for ${what}`);
        await new Promise((r) => setTimeout(r, 25));
      }
    },
    async screenshot(page, name) {
      const base = process.env.CORVANE_SCREENSHOT_DIR || join(repo, "build", "screenshots");
      const dir = join(base, "page");
      mkdirSync(dir, { recursive: true });
      const path = join(dir, `${name}.png`);
      await page.screenshot({ path });
      return path;
    },
    async stop() {
      for (const c of contexts) await c.close().catch(() => {});
      await browser.close().catch(() => {});
      child.stdin.end();
      const { code } = await withDeadline(exited, 20_000, "corvane-webtest stop").catch((e) => {
        child.kill("SIGKILL");
        throw e;
      });
      if (code !== 0) throw new Error(`corvane-webtest ended with ${code}`);
    },
  };
  return t;
}
