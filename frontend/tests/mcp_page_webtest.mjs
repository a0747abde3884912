// The MCP page in chromium against the real application (corvane-webtest):
// the program's path and the client configuration from the bootstrap, the
// fourteen tool cards in their order, and the copy button putting the
// configuration on the clipboard. Screenshots (Chinese and English) in
// build/screenshots/page.
//
//   node tests/mcp_page_webtest.mjs     (CORVANE_WEBTEST names the program)

import { makeChecker } from "./support/check.mjs";
import { startWebtest } from "./support/webtest.mjs";
import { workspaceHelpers } from "./support/workspace.mjs";

const { check, finish } = makeChecker("MCP page webtest");
const t = await startWebtest();
const w = workspaceHelpers(t);

const TOOLS = [
  "list_accounts", "list_messages", "search_messages", "read_message", "sync_accounts", "send_email", "mark_messages",
  "list_templates", "save_template", "delete_template", "set_email_label", "set_email_snooze", "set_email_note", "list_todo_emails",
];

try {
  for (const [locale, name, entry, copiedToast] of [
    ["zh-CN", "zh", "MCP · AI Agent", "已复制 MCP JSON 配置"],
    ["en-US", "en", "MCP · AI Agent", "MCP JSON config copied"],
  ]) {
    const page = await w.open({ locale });
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(page.url()).origin });
    const mcp = (await page.evaluate(() => window.corvane.app.GetBootstrap())).mcp;
    await page.getByText(entry, { exact: true }).first().click();
    await w.until(page, () => document.querySelector(".tool-page[data-tool=mcp] [data-mcp-tool]") !== null, "the MCP page");

    const path = await page.locator("[data-mcp=path] .settings-mono").textContent();
    check(`${name}: the page shows the program's path`, path === mcp.binaryPath && path.endsWith("corvane-mcp"), `${path} vs ${mcp.binaryPath}`);
    check(`${name}: the configuration shown is the application's`, (await page.locator("[data-mcp=config]").textContent()) === mcp.configJson);
    check(`${name}: the configuration starts that program`, JSON.parse(mcp.configJson).mcpServers.corvane.command === mcp.binaryPath);
    const tools = await page.evaluate(() => [...document.querySelectorAll("[data-mcp-tool]")].map((c) => c.getAttribute("data-mcp-tool")));
    check(`${name}: fourteen tools in order`, tools.join(",") === TOOLS.join(",") && mcp.toolCount === 14, tools.join(","));
    check(`${name}: a missing program is said only when it is missing`, (await page.locator("[data-mcp=missing]").count()) === (mcp.binaryExists ? 0 : 1));

    await page.locator("[data-mcp=copy]").click();
    await w.until(page, (text) => document.querySelector(".toast-banner")?.textContent === text, "the copied toast", copiedToast);
    check(`${name}: the copy puts the configuration on the clipboard`, (await page.evaluate(() => navigator.clipboard.readText())) === mcp.configJson);
    check(`${name}: the button shows that it copied`, (await page.locator("[data-mcp=copy]").textContent()) === (name === "zh" ? "已复制 JSON" : "JSON Copied"));
    await w.until(page, () => document.getAnimations().every((a) => a.playState !== "running"), "the animations ended");
    await t.screenshot(page, `mcp-page-${name}`);
    check(`${name}: no script errors`, page.errors.length === 0, page.errors.join("; "));
    await page.context().close();
  }
} finally {
  await t.stop();
}

finish();
