import { beforeEach, describe, expect, it } from "vitest";
import {
  LIST_WIDTH,
  READER_ZOOM,
  SIDEBAR_WIDTH,
  readLanguagePref,
  readNumberSetting,
  writeLanguagePref,
  writeNumberSetting,
  type NumberSetting,
  type SettingsStorage,
} from "./localSettings";

function memoryStorage(initial: Record<string, string> = {}): SettingsStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (key) => (key in data ? data[key] : null),
    setItem: (key, value) => {
      data[key] = value;
    },
  };
}

const broken: SettingsStorage = {
  getItem() {
    throw new DOMException("denied", "SecurityError");
  },
  setItem() {
    throw new DOMException("full", "QuotaExceededError");
  },
};

describe("numeric settings", () => {
  it.each<[string, NumberSetting, string | undefined, number]>([
    ["sidebar in range", SIDEBAR_WIDTH, "250", 250],
    ["sidebar at its bounds", SIDEBAR_WIDTH, "180", 180],
    ["sidebar at its upper bound", SIDEBAR_WIDTH, "340", 340],
    ["sidebar too narrow", SIDEBAR_WIDTH, "100", 228],
    ["sidebar too wide", SIDEBAR_WIDTH, "341", 228],
    ["sidebar not a number", SIDEBAR_WIDTH, "wide", 228],
    ["sidebar empty text", SIDEBAR_WIDTH, "", 228],
    ["sidebar blank text", SIDEBAR_WIDTH, "  ", 228],
    ["sidebar infinite", SIDEBAR_WIDTH, "Infinity", 228],
    ["sidebar missing", SIDEBAR_WIDTH, undefined, 228],
    ["list fractional", LIST_WIDTH, "300.5", 300.5],
    ["list too wide", LIST_WIDTH, "521", 336],
    ["list missing", LIST_WIDTH, undefined, 336],
    ["zoom in range", READER_ZOOM, "120", 120],
    ["zoom too large", READER_ZOOM, "200", 100],
    ["zoom too small", READER_ZOOM, "70", 100],
    ["zoom hexadecimal text", READER_ZOOM, "0x64", 100],
  ])("%s", (_name, setting, stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { [setting.key]: stored });
    expect(readNumberSetting(setting, storage)).toBe(expected);
  });

  it.each<[string, NumberSetting, number, string | undefined]>([
    ["a width ends the drag rounded to whole pixels", SIDEBAR_WIDTH, 250.6, "251"],
    ["a width beyond the range is kept inside it", LIST_WIDTH, 900, "520"],
    ["a zoom step", READER_ZOOM, 110, "110"],
    ["not a number is not written", READER_ZOOM, Number.NaN, undefined],
  ])("write: %s", (_name, setting, value, expected) => {
    const storage = memoryStorage();
    writeNumberSetting(setting, value, storage);
    expect(storage.data[setting.key]).toBe(expected);
  });

  it("a failing storage reads the defaults and ignores writes", () => {
    expect(readNumberSetting(SIDEBAR_WIDTH, broken)).toBe(228);
    expect(readNumberSetting(READER_ZOOM, null)).toBe(100);
    expect(() => writeNumberSetting(LIST_WIDTH, 300, broken)).not.toThrow();
    expect(readLanguagePref(broken)).toBe("system");
    expect(() => writeLanguagePref("ja", broken)).not.toThrow();
  });
});

describe("language setting", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["ja", "ja"],
    ["zh-Hans", "zh-Hans"],
    ["de", "system"],
    [undefined, "system"],
  ])("stored %j reads as %s", (stored, expected) => {
    if (stored !== undefined) localStorage.setItem("corvane.language", stored);
    expect(readLanguagePref()).toBe(expected);
  });

  it("round-trips through the page's own storage", () => {
    writeLanguagePref("en");
    expect(localStorage.getItem("corvane.language")).toBe("en");
    writeNumberSetting(SIDEBAR_WIDTH, 300);
    expect(readNumberSetting(SIDEBAR_WIDTH)).toBe(300);
  });
});
