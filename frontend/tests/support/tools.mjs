// Helpers for the tool-page tests: opening a tool from the sidebar, waiting
// for a notice, and the composer a tool page opens.
//
//   const tools = toolHelpers(w);              // w from workspaceHelpers(t)
//   await tools.open(page, "自动规则", "rules");
//   await tools.toast(page, "已新增自动规则");

export const COMPOSER = '[data-chunk="composer"]';

export function toolHelpers(w) {
  return {
    /** Clicks the sidebar entry and waits for the tool's page. */
    async open(page, label, tool) {
      await page.locator(".sidebar").getByText(label, { exact: true }).first().click();
      await w.until(page, (id) => document.querySelector(`.tool-page[data-tool="${id}"]`) !== null, `the ${tool} page`, tool);
    },
    toastText: (page) => page.evaluate(() => document.querySelector(".toast-banner")?.textContent ?? ""),
    /** Waits for the notice with exactly this text. */
    toast: (page, text) => w.until(page, (x) => (document.querySelector(".toast-banner")?.textContent ?? "") === x, `the notice "${text}"`, text),
    composerOpen: (page) => w.until(page, (sel) => document.querySelector(sel) !== null, "the composer", COMPOSER),
    /** Closes the composer without saving a draft. */
    async discardComposer(page) {
      await page.locator(COMPOSER).getByRole("button", { name: /^(舍弃不保存|Discard without saving)$/ }).click();
      await w.until(page, (sel) => document.querySelector(sel) === null, "the composer closed", COMPOSER);
    },
  };
}
