// The page in chromium against the real application through corvane-webtest:
// the page loads with its bridge, GetBootstrap answers from the demo
// workspace, an event from the application's notifier arrives, the test
// controls refuse malformed input, a lazy chunk loads, and a drag of the
// marked region reaches the window. Screenshots in build/screenshots/page.
//
//   node tests/smoke_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";

const { check, finish } = makeChecker("webtest smoke");

const t = await startWebtest();
try {
  const page = await t.openPage({ locale: "en-US" });
  check("the page is the program's", (await page.locator(".app-initializing, .app-shell").count()) > 0);
  const ops = await page.evaluate(() => Object.keys(window.corvane.app));
  check("one bridge function per bound operation", ops.length === 75 && ops.includes("GetBootstrap"), `${ops.length}`);

  const boot = await page.evaluate(() => window.corvane.app.GetBootstrap());
  check("GetBootstrap answers", boot && boot.version === "4.1.0" && Array.isArray(boot.accounts), JSON.stringify(boot).slice(0, 200));
  check("the demo workspace is there", boot.accounts.length > 0 && boot.accounts.every((a) => a.isDemo), `${boot.accounts.length} accounts`);
  const calls = await t.calls();
  check("the call is recorded", calls.some((c) => c.op === "GetBootstrap" && c.ok), JSON.stringify(calls).slice(0, 200));

  await page.evaluate(() => window.corvane.app.WindowMinimise());
  const afterMinimise = (await t.state()).app;
  check("a window operation reaches the recorded window", afterMinimise.windowOps.includes("Minimise") && afterMinimise.window.minimised, JSON.stringify(afterMinimise.window));

  const wrong = await page.evaluate(() => window.corvane.app.ToggleRead(1).then(() => "resolved", (e) => e.message));
  check("a wrong call rejects with the dispatcher's text", /ToggleRead/.test(wrong), wrong);

  await page.evaluate(() => {
    window.__events = [];
    window.corvane.EventsOn("mail:synced", (p) => window.__events.push(p));
  });
  await t.emit("mail:synced", { accountId: "demo", newCount: 4 });
  await page.waitForFunction(() => window.__events.length === 1, null, { timeout: 10_000 });
  const got = await page.evaluate(() => window.__events[0]);
  check("an event through the notifier reaches the page", got.accountId === "demo" && got.newCount === 4, JSON.stringify(got));

  const refused = await Promise.all(
    ["/__test/calls", "/__corvane/bridge.js", "/"].map(async (path) => (await fetch(t.origin + path)).status),
  );
  check("requests without the run's token are refused", refused.every((s) => s === 403), refused.join(","));
  const badAnswer = await t.queueDialogAnswers([42]).then(() => "accepted", (e) => e.message);
  check("a malformed dialog answer is refused", /400/.test(badAnswer), badAnswer);

  const chunk = await page.evaluate(async () => {
    const scripts = performance.getEntriesByType("resource").map((e) => e.name);
    const index = document.querySelector("script[type=module]").src;
    const src = await (await fetch(index)).text();
    // Vite names its lazy chunks relative to the main script.
    const name = src.match(/\.\/(WorkspaceTools-[\w-]+\.js)/);
    if (!name) return "no chunk named in the main script";
    const mod = await import(new URL(name[1], index).href);
    return Object.values(mod).some((v) => typeof v === "function") ? "loaded" : `nothing exported (${scripts.length})`;
  });
  check("a lazy chunk loads", chunk === "loaded", chunk);

  await page.evaluate(() => {
    const bar = document.createElement("div");
    bar.style.cssText = "position:fixed;left:0;top:0;right:0;height:40px";
    bar.style.setProperty("--corvane-drag", "drag");
    document.body.appendChild(bar);
  });
  await page.mouse.move(200, 20);
  await page.mouse.down();
  await page.mouse.move(260, 40);
  await page.mouse.up();
  await t.waitFor(async () => (await t.state()).app.notes.includes("drag"), "the drag note");
  check("the drag region asks the window to move", true);
  check("no script errors", page.errors.length === 0, page.errors.join("; "));
  await t.screenshot(page, "webtest-start");
} finally {
  await t.stop();
}

finish();
