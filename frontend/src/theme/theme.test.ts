import { describe, expect, it, vi } from "vitest";
import { ACCOUNT_COLORS, accountColorHex } from "./accountColors";
import { createThemeApplier, isEffectiveDark } from "./applyTheme";
import { DESIGN_FONTS, LINUX_FONTS, applyPageFonts, fontListsFor, type FontLists } from "./fonts";
import { VIBE_PRESETS, findPreset, presetName, presetSubtitle } from "./presets";

function fakeRoot() {
  const values = new Map<string, string>();
  const setProperty = vi.fn((name: string, value: string) => void values.set(name, value));
  return { target: { style: { setProperty } }, values, setProperty };
}

function applier(systemDark = false) {
  const root = fakeRoot();
  const apply = createThemeApplier(
    () => root.target,
    () => () => ({ matches: systemDark }),
  );
  return { root, apply };
}

describe("theme applier", () => {
  it("sets the thirteen variables once for the same preset and mode", () => {
    const { root, apply } = applier();
    apply("aurora", "light");
    apply("aurora", "light");
    expect(root.setProperty).toHaveBeenCalledTimes(13);
    expect(root.values.get("--bg-chrome")).toBe("#e9e7fb");
    expect(root.values.get("--accent-soft")).toBe("rgba(94,92,230,0.13)");
    expect(root.values.get("--heading-font")).toBe("inherit");
  });

  it("applies every switch of appearance", () => {
    const { root, apply } = applier();
    apply("swiss", "light");
    apply("swiss", "dark");
    expect(root.values.get("--ink")).toBe("#f5f5f7");
    apply("swiss", "light");
    expect(root.values.get("--ink")).toBe("#1d1d1f");
    expect(root.setProperty).toHaveBeenCalledTimes(39);
  });

  it.each([
    ["an unknown preset applies swiss", "vaporwave", "light", "#f4f5f7", "inherit"],
    ["a missing preset applies swiss", undefined, "dark", "#1c1d20", "inherit"],
    ["warm paper brings its serif headings", "warmPaper", "dark", "#27211b", "Georgia, Songti SC, STSong, SimSun, serif"],
  ])("%s", (_name, id, appearance, chrome, font) => {
    const { root, apply } = applier();
    apply(id, appearance);
    expect(root.values.get("--bg-chrome")).toBe(chrome);
    expect(root.values.get("--heading-font")).toBe(font);
  });

  it("'system' reads the system's setting at the moment it runs", () => {
    let systemDark = false;
    const root = fakeRoot();
    const apply = createThemeApplier(
      () => root.target,
      () => () => ({ matches: systemDark }),
    );
    apply("oceanMidnight", "system");
    expect(root.values.get("--bg-paper")).toBe("#f7fafe");
    systemDark = true;
    apply("oceanMidnight", "system");
    expect(root.values.get("--bg-paper")).toBe("#0e1726");
  });

  it("every palette sets a value for every variable", () => {
    for (const preset of VIBE_PRESETS) {
      for (const appearance of ["light", "dark"]) {
        const { root, apply } = applier();
        apply(preset.id, appearance);
        const empty = [...root.values].filter(([, value]) => !value);
        expect(root.values.size, `${preset.id} ${appearance}`).toBe(13);
        expect(empty, `${preset.id} ${appearance}`).toEqual([]);
      }
    }
  });
});

describe("isEffectiveDark", () => {
  const dark = () => ({ matches: true });
  const failing = () => {
    throw new Error("no media queries");
  };
  it.each<[unknown, ((q: string) => { matches: boolean }) | undefined, boolean]>([
    ["dark", undefined, true],
    ["light", dark, false],
    ["system", dark, true],
    ["system", undefined, false],
    [undefined, dark, true],
    ["system", failing, false],
  ])("%j with %s", (appearance, matchMedia, expected) => {
    expect(isEffectiveDark(appearance, matchMedia)).toBe(expected);
  });
});

describe("presets and account colours", () => {
  it("keeps the eight presets in order, swiss first and as fallback", () => {
    expect(VIBE_PRESETS.map((p) => p.id)).toEqual([
      "swiss", "aurora", "warmPaper", "cyberMono", "inkBamboo", "sakuraCream", "amberSunset", "oceanMidnight",
    ]);
    expect(findPreset("nope").id).toBe("swiss");
  });

  it("names a preset in each language, Chinese when a language has no name", () => {
    const ocean = findPreset("oceanMidnight");
    expect([presetName(ocean, "en"), presetName(ocean, "ja"), presetSubtitle(ocean, "zh-Hans")]).toEqual([
      "Ocean Midnight", "オーシャンミッドナイト", "冰川雾蓝 · 静谧专注",
    ]);
    expect(presetName({ ...ocean, localizedName: {} }, "en")).toBe("深海午夜");
  });

  it.each([
    ["pink", "#ec4899"],
    ["blue", "#0071e3"],
    ["mauve", "#0071e3"],
    [undefined, "#0071e3"],
  ])("colour %j is %s", (key, hex) => {
    expect(accountColorHex(key)).toBe(hex);
  });

  it("offers the eight colours in picker order", () => {
    expect(ACCOUNT_COLORS.map((c) => c.key)).toEqual(["blue", "red", "green", "orange", "purple", "teal", "indigo", "pink"]);
  });
});

describe("font lists", () => {
  it.each([
    ["WebKitGTK on X11", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15", LINUX_FONTS],
    ["headless chromium on Linux", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0.0.0 Safari/537.36", LINUX_FONTS],
    ["Windows", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0", DESIGN_FONTS],
    ["macOS", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Safari/605.1.15", DESIGN_FONTS],
    ["Android, whose agent names Linux too", "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36", DESIGN_FONTS],
    ["no agent", "", DESIGN_FONTS],
  ])("%s", (_name, agent, lists) => {
    expect(fontListsFor(agent)).toBe(lists);
  });

  it("every list of both sets ends in the generic family the Linux one keeps alone", () => {
    for (const key of Object.keys(LINUX_FONTS) as Array<keyof FontLists>) {
      const generic = LINUX_FONTS[key].split(",").pop()!.trim();
      expect(DESIGN_FONTS[key].split(",").pop()!.trim()).toBe(generic);
    }
  });

  it("the stylesheet gets the interface's and the monospaced list", () => {
    const root = fakeRoot();
    applyPageFonts(root.target, LINUX_FONTS);
    expect(Object.fromEntries(root.values)).toEqual({ "--ui-font": "sans-serif", "--mono": "monospace" });
  });
});
