// Smoke test of the built page in Debian's chromium: the start screen in each
// language the browser may prefer, the stylesheet's variables, and every lazy
// chunk loading. Runs against `vite preview` on a free loopback port.
//
//   node tests/smoke.mjs [--screenshot DIR]

import { mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { makeChecker } from "./support/check.mjs";
import { launchChromium, startPreview } from "./support/preview.mjs";

const root = fileURLToPath(new URL("..", import.meta.url));
const shotsArg = process.argv.indexOf("--screenshot");
const shotsDir = shotsArg > 0 ? process.argv[shotsArg + 1] : null;

const startScreen = [
  // [browser locale, start screen text, document language]
  ["zh-CN", "正在初始化 Corvane 工作台…", "zh-CN"],
  ["en-US", "Initializing Corvane workspace…", "en"],
  ["ja-JP", "Corvane ワークスペースを初期化中…", "ja"],
  ["fr-FR", "Initializing Corvane workspace…", "en"],
];

const chunkNames = ["ComposeModal", "WorkspaceTools", "accountAndPalette", "StandaloneReaderModal"];

const { check, finish } = makeChecker("page smoke");

const server = await startPreview(root);
const base = server.base;
const browser = await launchChromium();

try {
  if (shotsDir) mkdirSync(shotsDir, { recursive: true });
  for (const [locale, text, docLang] of startScreen) {
    const context = await browser.newContext({ locale, viewport: { width: 1360, height: 860 } });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(base);
    const screen = page.locator(".app-initializing");
    await screen.waitFor({ timeout: 10_000 });
    const shown = await screen.textContent();
    check(`start screen in ${locale}`, shown === text, `showed ${JSON.stringify(shown)}`);
    const lang = await page.evaluate(() => document.documentElement.lang);
    check(`document language for ${locale}`, lang === docLang, `lang=${lang}`);
    check(`no script errors for ${locale}`, errors.length === 0, errors.join("; "));
    if (locale === "zh-CN") {
      const style = await page.evaluate(() => {
        const css = getComputedStyle(document.documentElement);
        const screenStyle = getComputedStyle(document.querySelector(".app-initializing"));
        return { chrome: css.getPropertyValue("--bg-chrome").trim(), color: screenStyle.color, bg: getComputedStyle(document.body).backgroundColor };
      });
      check("stylesheet variables", style.chrome === "#f4f5f7" && style.bg === "rgb(244, 245, 247)", JSON.stringify(style));
      check("start screen text in the tertiary ink", style.color === "rgb(134, 134, 139)", style.color);
      const files = readdirSync(join(root, "dist", "assets"));
      for (const name of chunkNames) {
        const file = files.find((f) => f.startsWith(`${name}-`) && f.endsWith(".js"));
        const exported = file
          ? await page.evaluate(async (url) => Object.values(await import(url)).filter((v) => typeof v === "function").length, `/assets/${file}`)
          : 0;
        check(`lazy chunk ${name} loads`, exported > 0, file ? "exports no component" : "no such file in dist/assets");
      }
    }
    if (shotsDir) await page.screenshot({ path: join(shotsDir, `start-${locale}.png`) });
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}

finish();
