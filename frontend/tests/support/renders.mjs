// Counting the page's drawings for the tests that check that a change draws
// only the parts it belongs to. The page counts the drawings of the top bar,
// the sidebar, the message list, the list's rows, the reader, the open tool
// page, its list's cards and the composer once a test puts
// window.__corvaneRenders there (installCounters, an init script); each
// action is measured from a quiet page to a quiet page.
//
//   const page = await w.open({ before: (p) => p.addInitScript(installCounters) });
//   const r = renderHelpers(w, page);
//   const d = await r.drawings("a toast", async () => { ... });
//   check("a toast draws nothing", r.none(d, PARTS) === "", r.none(d, PARTS));

export const PARTS = ["topBar", "sidebar", "list", "row", "reader", "tool", "card", "composer"];

// Before the page loads: the drawing counts, and a count of the bridge's
// replies whose text has been read (after that only promise steps and the
// drawing they cause are left, which two animation frames see through).
export function installCounters() {
  window.__corvaneRenders = {};
  window.__replies = {};
  const realFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === "string" ? input : input.url;
    const m = /\/__corvane\/call\/([A-Za-z0-9_]+)$/.exec(url);
    if (!m) return realFetch(input, init);
    return realFetch(input, init).then((response) => {
      const text = response.text.bind(response);
      response.text = () =>
        text().then((body) => {
          window.__replies[m[1]] = (window.__replies[m[1]] ?? 0) + 1;
          return body;
        });
      return response;
    });
  };
}

/** The measuring helpers over a page opened with installCounters; w from workspaceHelpers(t). */
export function renderHelpers(w, page) {
  const r = {
    /** How many replies of `op` the page has read so far. */
    replies: (op) => page.evaluate((name) => window.__replies[name] ?? 0, op),
    quiet: () => page.evaluate(() => new Promise((done) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(done)), 0))),
    counts: () => page.evaluate(() => ({ ...window.__corvaneRenders })),
    /** Waits until `op` has had `n` more replies than `from` and the page drew what followed. */
    async replied(op, from, n = 1) {
      await w.until(page, ([name, m]) => (window.__replies[name] ?? 0) >= m, `${n} more ${op} replies`, [op, from + n]);
      await r.quiet();
    },
    /** The drawings of each part while `act` runs, printed as one line. */
    async drawings(name, act) {
      await r.quiet();
      const before = await r.counts();
      await act();
      await r.quiet();
      const after = await r.counts();
      const diff = Object.fromEntries(PARTS.map((p) => [p, (after[p] ?? 0) - (before[p] ?? 0)]));
      console.log(`drawings, ${name}: ${PARTS.map((p) => `${p} ${diff[p]}`).join(", ")}`);
      return diff;
    },
    /** The parts of `parts` that drew in `diff`, as text: empty when none did. */
    none: (diff, parts) => parts.filter((p) => diff[p] !== 0).map((p) => `${p} ${diff[p]}`).join(", "),
  };
  return r;
}
