// The privacy PIN across starts of the program, in chromium against the real
// application (corvane-webtest restarted over one kept data directory):
// a PIN set on the themes-and-privacy page with "lock on launch" on, the lock
// button, the lock screen at the next start with a wrong PIN's error and the
// unlock, and the PIN cleared on the page, after which the start after that
// opens the workspace without a lock. Screenshots in build/screenshots/page.
//
//   node tests/privacy_webtest.mjs     (CORVANE_WEBTEST names the program)

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";

const { check, finish } = makeChecker("privacy lock webtest");
const keep = mkdtempSync(join(tmpdir(), "corvane-privacy-"));
const PIN = "2468 ";

async function until(t, page, fn, what, arg) {
  let last;
  await t.waitFor(async () => (last = await page.evaluate(fn, arg)), what).catch((e) => {
    throw new Error(`${e.message} (last: ${JSON.stringify(last)})`);
  });
  return last;
}

const screen = () =>
  document.querySelector(".lock-screen") ? "locked" : document.querySelector(".app-shell") ? "workspace" : null;

/** One start of the program over the kept directory; `run(t, page)` with the first page once it shows a screen. */
async function start(name, run) {
  const t = await startWebtest({ keepDir: keep });
  try {
    const page = await t.openPage({ locale: "zh-CN" });
    await until(t, page, screen, `${name}: the first screen`);
    await run(t, page);
    check(`${name}: no script errors`, page.errors.length === 0, page.errors.join("; "));
  } finally {
    await t.stop();
  }
}

async function openThemes(t, page) {
  await page.getByText("主题外观", { exact: true }).first().click();
  await until(t, page, () => document.querySelector('.tool-page[data-tool="themes"]') !== null, "the themes page");
}

async function pressUpdatePin(t, page, pin, notice) {
  await page.locator("input.settings-pin").fill(pin);
  await page.getByText("更新 PIN", { exact: true }).click();
  const shown = await until(t, page, (n) => (document.querySelector(".toast-banner")?.textContent === n ? n : null), notice, notice);
  check(`"${notice}" shown and the field emptied`, shown === notice && (await page.locator("input.settings-pin").inputValue()) === "");
}

const lockButton = (page) => page.locator('button[data-action="lock"]');

try {
  await start("first start", async (t, page) => {
    check("first start: no lock without a PIN", (await page.evaluate(screen)) === "workspace");
    check("no lock button without a PIN", (await lockButton(page).count()) === 0);
    await openThemes(t, page);
    const lockPref = page.locator("input[data-pref=lockOnLaunch]");
    check("lock on launch is off by default", !(await lockPref.isChecked()));
    await lockPref.click();
    await t.waitFor(async () => (await page.evaluate(() => window.corvane.app.GetPreferences())).lockOnLaunch === true, "lock on launch saved");
    // A PIN with a trailing blank: it is kept as typed, blank included.
    await pressUpdatePin(t, page, PIN, "已保存本地隐私密码");
    await lockButton(page).waitFor();
    check("a PIN set shows the lock button", (await lockButton(page).count()) === 1);
    await t.screenshot(page, "privacy-pin-set");

    // The lock button locks at once; Enter in the focused field unlocks.
    await lockButton(page).click();
    await until(t, page, () => document.querySelector(".lock-screen input:focus") !== null, "the lock screen's field focused");
    await page.keyboard.type(PIN);
    await page.keyboard.press("Enter");
    await until(t, page, () => (document.querySelector(".app-shell") ? true : null), "unlocked by Enter");
    check("the lock button locks and Enter with the PIN unlocks", (await page.locator(".lock-screen").count()) === 0);
  });

  await start("second start", async (t, page) => {
    check("second start: the lock screen", (await page.evaluate(screen)) === "locked");
    const heading = await page.locator(".lock-screen h2").textContent();
    check("the lock screen's heading", heading === "Corvane 隐私锁已启用", heading);
    check("nothing of the workspace behind it", (await page.locator(".message-list").count()) === 0 && (await page.locator(".app-shell").count()) === 0);
    const field = page.locator(".lock-screen input");
    check("its field takes the focus", await field.evaluate((el) => el === document.activeElement));

    // The PIN without its trailing blank is another PIN.
    await field.fill(PIN.trim());
    await page.getByText("解锁", { exact: true }).click();
    const error = await until(t, page, () => document.querySelector(".lock-error")?.textContent ?? null, "the wrong-PIN error");
    check("a wrong PIN's error text", error === "PIN 密码不正确，请重试", error);
    check("a wrong PIN keeps the page locked", (await page.evaluate(screen)) === "locked");
    await t.screenshot(page, "privacy-lock-wrong-pin");
    await field.pressSequentially("0");
    const after = await page.evaluate(() => [document.querySelector(".lock-screen input")?.value, document.querySelector(".lock-error")?.textContent ?? null]);
    check("typing hides the error", after[1] === null, JSON.stringify(after));

    await field.fill(PIN);
    await page.getByText("解锁", { exact: true }).click();
    await until(t, page, () => (document.querySelector(".app-shell") ? true : null), "the workspace after unlocking");
    check("the right PIN unlocks into the workspace", (await page.locator(".lock-screen").count()) === 0);

    // Cleared on the page: the PIN goes and lock on launch is turned off with it.
    await openThemes(t, page);
    await pressUpdatePin(t, page, "", "已清除隐私密码");
    await until(t, page, () => (document.querySelector('button[data-action="lock"]') === null ? true : null), "the lock button gone");
    await until(t, page, () => (document.querySelector("input[data-pref=lockOnLaunch]")?.checked === false ? true : null), "lock on launch shown off");
    const prefs = await page.evaluate(() => window.corvane.app.GetPreferences());
    check("cleared: no PIN and lock on launch off", !prefs.privacyPinHash && prefs.lockOnLaunch === false, JSON.stringify(prefs));
    check("with no PIN any input unlocks", (await page.evaluate(() => window.corvane.app.VerifyPrivacyPIN("x"))) === true);
    await t.screenshot(page, "privacy-pin-cleared");
  });

  await start("third start", async (_t, page) => {
    check("third start: the workspace without a lock", (await page.evaluate(screen)) === "workspace");
  });
} finally {
  rmSync(keep, { recursive: true, force: true });
}

finish();
