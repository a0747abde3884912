// The command palette in chromium against the real application
// (corvane-webtest): Ctrl+K opens it with 14 entries, a query in English
// leaves the matching theme alone, Enter runs the first entry (the theme is
// applied and saved) and closes the palette, the arrow keys move the
// highlighted row, a group name finds its messages and Escape closes it.
// Screenshots in build/screenshots/page.
//
//   node tests/palette_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("command palette webtest");
const t = await startWebtest();
const w = workspaceHelpers(t);

const rows = (page) => page.evaluate(() => [...document.querySelectorAll("[data-palette-item]")].map((r) => r.getAttribute("data-palette-item")));
const activeRow = (page) => page.evaluate(() => document.querySelector("[data-palette-item][aria-selected=true]")?.getAttribute("data-palette-item") ?? null);

async function openPalette(page) {
  await page.keyboard.press("Control+k");
  await w.until(page, () => document.querySelector("[data-chunk=command-palette] input") === document.activeElement, "the palette's focused field");
}

// The dialog fades in; a screenshot waits until it has.
const settled = (page) => w.until(page, () => document.getAnimations().every((a) => a.playState !== "running"), "the animations ended");

try {
  for (const [locale, name] of [["zh-CN", "zh"], ["en-US", "en"]]) {
    const page = await w.open({ locale });
    await w.until(page, () => document.querySelectorAll(".message-list [data-message-id]").length > 0, "the listed messages");
    await openPalette(page);
    const shown = await rows(page);
    check(`${name}: no query shows 14 entries`, shown.length === 14, shown.join(","));
    check(`${name}: the first three themes close the list`, shown.slice(-3).join(",") === "theme-swiss,theme-aurora,theme-warmPaper", shown.join(","));
    await settled(page);
    await t.screenshot(page, `palette-${name}`);

    if (name === "zh") {
      await page.keyboard.type("匹配邮件");
      const listed = await page.evaluate(() => document.querySelectorAll(".message-list [data-message-id]").length);
      const found = await rows(page);
      check("zh: the group name finds the listed messages, at most 14", found.length === Math.min(14, listed) && found.every((id) => id.startsWith("message-")), found.join(","));
      await page.keyboard.press("Escape");
      await w.until(page, () => document.querySelector("[data-chunk=command-palette]") === null, "the palette closed by Escape");
      check("zh: Escape closes the palette", true);
      await page.context().close();
      continue;
    }

    const before = (await page.evaluate(() => window.corvane.app.GetBootstrap())).preferences.visualVibe;
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    check("en: the arrow keys move the highlighted row", (await activeRow(page)) === "shortcuts", await activeRow(page));
    await page.keyboard.type("ocean");
    const ocean = await rows(page);
    check('en: "ocean" leaves the Ocean theme entry only', ocean.length === 1 && ocean[0] === "theme-oceanMidnight", ocean.join(","));
    check("en: a new query highlights its first row again", (await activeRow(page)) === "theme-oceanMidnight");
    const label = await page.locator("[data-palette-item=theme-oceanMidnight] .palette-label").textContent();
    check("en: the entry names the theme in English", label === "Theme: Ocean Midnight (Glacial blue · Deep focus)", label);
    await settled(page);
    await t.screenshot(page, "palette-en-ocean");

    const accentBefore = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--accent"));
    await page.keyboard.press("Enter");
    await w.until(page, () => document.querySelector("[data-chunk=command-palette]") === null, "the palette closed by Enter");
    await w.until(page, (a) => getComputedStyle(document.documentElement).getPropertyValue("--accent") !== a, "the theme applied", accentBefore);
    await t.waitFor(async () => (await page.evaluate(() => window.corvane.app.GetBootstrap())).preferences.visualVibe === "oceanMidnight", "the theme saved");
    check("en: Enter runs the first entry: the theme changes and is saved", before !== "oceanMidnight");
    await w.until(page, () => /Theme switched/.test(document.querySelector(".toast-banner")?.textContent ?? ""), "the theme toast");

    // A click runs an entry too: the MCP tool page.
    await openPalette(page);
    await page.keyboard.type("mcp");
    await page.locator("[data-palette-item=tool-mcp]").click();
    await w.until(page, () => document.querySelector(".tool-page[data-tool=mcp]") !== null && document.querySelector("[data-chunk=command-palette]") === null, "the MCP page from a click");
    check("en: a click runs its entry and closes the palette", true);
    check("en: no script errors", page.errors.length === 0, page.errors.join("; "));
    await page.context().close();
  }
} finally {
  await t.stop();
}

finish();
