// Helpers for page tests that drive the workspace over corvane-webtest: the
// page's bound calls recorded in the page, polling the page until a
// condition holds, and writing the application's database the way a second
// program on the same data directory (corvane-mcp) would.
//
//   const w = workspaceHelpers(t);              // t from startWebtest()
//   w.sql("INSERT INTO ...");                   // the app's corvane.db
//   const page = await w.open({ locale: "en-US" });
//   await w.until(page, () => document.querySelector(".x"), "the x");
//   (await w.calls(page)).map((c) => c.op);

import { execFileSync } from "node:child_process";
import { join } from "node:path";

// Every bound call the page makes, in order, recorded in the page as the
// bridge issues it (the bridge posts each call with fetch). An init script:
// page.addInitScript(recordCalls).
export function recordCalls() {
  window.__calls = [];
  const realFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === "string" ? input : input.url;
    const m = /\/__corvane\/call\/([A-Za-z0-9_]+)$/.exec(url);
    if (!m) return realFetch(input, init);
    const call = { op: m[1], args: JSON.parse((init && init.body) || "[]"), answered: false };
    window.__calls.push(call);
    return realFetch(input, init).then((response) => {
      call.answered = true;
      return response;
    });
  };
}

/** SQL text with a value quoted as a string literal. */
export const quote = (value) => `'${String(value).replaceAll("'", "''")}'`;

export function workspaceHelpers(t) {
  const db = join(t.dataDir, "corvane.db");
  const w = {
    /** Runs SQL on the application's database; answers the output lines. */
    sql(statement) {
      const out = execFileSync("sqlite3", ["-cmd", ".timeout 5000", db, statement], { encoding: "utf8" });
      return out.split("\n").filter((l) => l !== "");
    },
    /** Replaces the stored preferences document (missing keys read as their defaults). */
    storePrefs(prefs) {
      w.sql(`INSERT OR REPLACE INTO kv_settings(key, value) VALUES ('preferences', ${quote(JSON.stringify(prefs))})`);
    },
    /** Polls the page from here until fn(arg) answers something true; answers it. */
    async until(page, fn, what, arg, ms) {
      let last;
      await t.waitFor(async () => (last = await page.evaluate(fn, arg)), what, ms).catch((e) => {
        throw new Error(`${e.message} (last: ${JSON.stringify(last)})`);
      });
      return last;
    },
    calls: (page, from = 0) => page.evaluate((n) => window.__calls.slice(n), from),
    callCount: (page) => page.evaluate(() => window.__calls.length),
    ops: async (page, op, from = 0) => (await w.calls(page, from)).filter((c) => c.op === op),
    /** Waits until the page made a call of op (after the first `from` calls) and had its answer. */
    answered: (page, op, from = 0) =>
      w.until(page, ([o, n]) => window.__calls.slice(n).some((c) => c.op === o && c.answered), `${op} answered`, [op, from]),
    /** The operations of `probes` ([name, ...arguments]) that the application does not answer yet. */
    async notBuilt(page, probes) {
      const missing = [];
      for (const [op, ...args] of probes) {
        const message = await page.evaluate(([name, a]) => window.corvane.app[name](...a).then(() => "", (e) => e.message), [op, args]);
        if (message.startsWith("operation not available yet")) missing.push(op);
      }
      return missing;
    },
    /** A workspace page with its calls recorded; `before(page)` runs before it loads. */
    async open(options = {}) {
      const page = await t.openPage({
        ...options,
        before: async (p) => {
          await p.addInitScript(recordCalls);
          if (options.before) await options.before(p);
        },
      });
      await w.until(page, () => document.querySelector(".app-shell") !== null, "the workspace");
      return page;
    },
  };
  return w;
}

export function skip(scenario, missing) {
  console.log(`skip ${scenario}: the application does not answer ${missing.join(", ")} yet`);
}
