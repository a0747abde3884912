// The page with a large store, in Debian's chromium: time to the first list
// painted, switching views, scrolling 2,000 rows to the bottom (the longest
// frame), a synchronisation that brought nothing new (its bootstrap and
// list answers applied, from the list query to the page's script work done)
// and a search from its last key to the list painted (the search box's
// 180 ms pause subtracted). The store is the scripted bridge of
// frontend/tests/support (messages kept in the page, answered the way the
// application answers), so the figures are the page's own work plus the
// bridge's copy of each answer. Each figure is printed beside the same
// measure on a 1,000-message store taken in the same run, as a ratio.
//
//   node bench/page/page_bench.mjs      (frontend/dist must be built)
// CORVANE_BENCH_MESSAGES sets the large store's size (100,000).

import { loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import { launchChromium, startPreview } from "../../frontend/tests/support/preview.mjs";
import { installScriptedBridge, operationTable } from "../../frontend/tests/support/scriptedBridge.mjs";

const root = fileURLToPath(new URL("../../frontend", import.meta.url));
const LARGE = Number(process.env.CORVANE_BENCH_MESSAGES) || 100_000;
const BASELINE = 1_000;
const SEARCH_PAUSE_MS = 180;
const RUNS = 3;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page: the moment the first row was painted (the frame after it appeared).
function recordFirstPaint() {
  const seen = new MutationObserver(() => {
    if (!document.querySelector(".message-row")) return;
    seen.disconnect();
    requestAnimationFrame(() => (window.__firstListPainted = performance.now()));
  });
  seen.observe(document, { childList: true, subtree: true });
}

// In the page: time from `start` to the frame on which `done()` first holds.
function untilPainted(start, done) {
  return new Promise((resolve) => {
    const frame = () => (done() ? resolve(performance.now() - start) : requestAnimationFrame(frame));
    requestAnimationFrame(frame);
  });
}

async function measure(browser, base, operations, messages) {
  const context = await browser.newContext({ locale: "zh-CN", viewport: { width: 1360, height: 860 } });
  await context.addInitScript(installScriptedBridge, { operations, messages, preferences: { listDateGrouping: false } });
  await context.addInitScript(recordFirstPaint);
  const page = await context.newPage();
  await page.goto(base);
  await page.waitForFunction(() => window.__firstListPainted !== undefined, null, { timeout: 60_000 });
  // Making the scripted store is the test's work, not the page's.
  const firstList = await page.evaluate(() => window.__firstListPainted - window.__bridge.buildMs);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));

  // View switches, back and forth between the unread view and the unified inbox.
  const switches = [];
  for (let i = 0; i < RUNS; i++) {
    for (const view of ["unread", "unifiedInbox"]) {
      switches.push(
        await page.evaluate(
          ([view, untilPaintedSrc]) => {
            const untilPainted = new Function(`return (${untilPaintedSrc})`)();
            // The application answers at most 2,000 rows.
            const shown = Math.min(2000, window.__bridge.messages.filter((m) => m.folderRole === "inbox" && (view !== "unread" || !m.isRead)).length);
            const start = performance.now();
            document.querySelector(`[data-nav="mb-${view}"]`).click();
            return untilPainted(start, () => document.querySelector(".list-count")?.textContent === String(shown));
          },
          [view, untilPainted.toString()],
        ),
      );
    }
  }

  // "mail:synced" with nothing new: the page reloads the bootstrap and asks
  // for the list again, and gets what it shows. From the list query (the
  // 450 ms gathering of sync events before it is not the page's work) to the
  // first task after both answers were applied.
  const syncs = [];
  for (let i = 0; i < RUNS; i++) {
    syncs.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const app = window.corvane.app;
            const query = app.QueryMessages;
            app.QueryMessages = (...args) => {
              app.QueryMessages = query;
              const start = performance.now();
              const answer = query(...args);
              answer.then(() => setTimeout(() => resolve(performance.now() - start), 0));
              return answer;
            };
            window.__bridge.emit("mail:synced", { accountId: "acc-work", newCount: 0 });
          }),
      ),
    );
    await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  }

  // Scrolling: 400 px a frame until 2,000 rows (or all) are drawn and the bottom is reached.
  const scroll = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const list = document.querySelector(".list-scroll");
        const target = Math.min(2000, Number(document.querySelector(".list-count").textContent));
        const frames = [];
        let last = performance.now();
        const step = (now) => {
          frames.push(now - last);
          last = now;
          const rows = document.querySelectorAll(".message-row").length;
          const atBottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
          if (rows >= target && atBottom) {
            resolve({ rows, longest: Math.max(...frames.slice(1)), frames: frames.length });
            return;
          }
          if (rows >= target) list.scrollTop = list.scrollHeight;
          else list.scrollTop += 400;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );

  // Search: type a sender's name; from the last key to the filtered list painted.
  const searches = [];
  for (let i = 0; i < RUNS; i++) {
    const word = ["deploy", "ana lima", "王小明"][i % 3];
    await page.locator("#corvane-search-input").fill("");
    await page.waitForFunction(() => !document.querySelector(".list-banner"));
    await page.locator("#corvane-search-input").focus();
    await page.keyboard.type(word.slice(0, -1));
    const ms = await page.evaluate(
      ([last, word, untilPaintedSrc]) => {
        const untilPainted = new Function(`return (${untilPaintedSrc})`)();
        const input = document.querySelector("#corvane-search-input");
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        const start = performance.now();
        setter.call(input, input.value + last);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        const banner = () => document.querySelector(".list-banner")?.textContent ?? "";
        return untilPainted(start, () => {
          const row = document.querySelector(".message-row");
          const sender = row?.querySelector(".row-sender")?.textContent?.toLowerCase() ?? "";
          return banner().startsWith("匹配") && sender.includes(word) && document.querySelector("#corvane-search-input").value === word;
        });
      },
      [word.slice(-1), word, untilPainted.toString()],
    );
    searches.push(ms - SEARCH_PAUSE_MS);
  }
  await context.close();
  return { firstList, viewSwitch: median(switches), syncNothingNew: median(syncs), scrollLongestFrame: scroll.longest, search: median(searches) };
}

// Playwright and Vite are the page's own packages: the support module, in
// frontend/, finds them in frontend/node_modules.
const server = await startPreview(root);
const browser = await launchChromium();
const operations = operationTable();
const load = loadavg()[0].toFixed(2);
try {
  const baseline = await measure(browser, server.base, operations, BASELINE);
  const large = await measure(browser, server.base, operations, LARGE);
  const line = (name, key, goal) => {
    const ratio = large[key] / Math.max(baseline[key], 0.1);
    const verdict = large[key] <= goal ? "within" : "OVER";
    console.log(
      `${name.padEnd(34)} ${large[key].toFixed(1).padStart(8)} ms   ${BASELINE}-message baseline ${baseline[key].toFixed(1).padStart(7)} ms   ratio ${ratio.toFixed(2)}   goal ${goal} ms: ${verdict}`,
    );
  };
  console.log(`page with ${LARGE} messages (load ${load} at start)`);
  line("first list painted", "firstList", 1000);
  line("view switch (median)", "viewSwitch", 100);
  line("sync with nothing new (median)", "syncNothingNew", 50);
  line("longest frame scrolling 2,000 rows", "scrollLongestFrame", 50);
  line("search, last key to list (median)", "search", 100);
  console.log(`load at end ${loadavg()[0].toFixed(2)}`);
} finally {
  await browser.close();
  await server.close();
}
