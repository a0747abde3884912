// @vitest-environment node
// Every text the page looks up must have an English and a Japanese entry.
// The page's sources are scanned for t("…") and tk("…") with a literal key.

import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { dictionary, isDictKey } from "./dictionary";

const SRC = fileURLToPath(new URL("..", import.meta.url));
const LOOKUP = /(?<![\w$.])(?:t|tk)\(\s*("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')\s*[,)]/g;

function literalValue(literal: string): string {
  const body = literal.slice(1, -1);
  return JSON.parse(`"${literal[0] === "'" ? body.replace(/\\'/g, "'").replace(/"/g, '\\"') : body}"`);
}

/** The literal keys looked up in one source text. */
function keysUsed(source: string): string[] {
  return [...source.matchAll(LOOKUP)].map((m) => literalValue(m[1]));
}

function pageSources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === "generated" ? [] : pageSources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

describe("dictionary", () => {
  it("the scan finds the keys of t() and tk() and nothing else", () => {
    const source = `
      t("统一收件箱"); tk('归档'); ctx.t("不算"); at("也不算");
      t( "带\\"引号\\"" ); t(key); tr("中", "en", "日"); t("键", extra)`;
    expect(keysUsed(source)).toEqual(["统一收件箱", "归档", '带"引号"', "键"]);
  });

  it("has every key the page looks up", () => {
    const files = pageSources(SRC);
    expect(files.length).toBeGreaterThan(0);
    const missing = files.flatMap((file) =>
      keysUsed(readFileSync(file, "utf8"))
        .filter((key) => !isDictKey(key))
        .map((key) => `${file}: ${key}`),
    );
    expect(missing).toEqual([]);
  });

  it("gives every entry an English and a Japanese text", () => {
    const incomplete = Object.entries(dictionary)
      .filter(([, entry]) => entry.en.trim() === "" || entry.ja.trim() === "")
      .map(([key]) => key);
    expect(incomplete).toEqual([]);
  });

  it("keeps keys exact: no blank at either end of a key", () => {
    expect(Object.keys(dictionary).filter((key) => key !== key.trim())).toEqual([]);
  });
});
