import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider, useI18n, type I18n } from "./I18nProvider";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
let current: I18n;

function Probe() {
  current = useI18n();
  return <span>{current.t("统一收件箱")}</span>;
}

function mount() {
  act(() => root.render(<I18nProvider><Probe /></I18nProvider>));
}

function setBrowserLanguages(languages: string[]) {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(languages);
  vi.spyOn(navigator, "language", "get").mockReturnValue(languages[0] ?? "");
}

beforeEach(() => {
  localStorage.clear();
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe("I18nProvider", () => {
  it("starts from the stored preference and follows the system for 'system'", () => {
    setBrowserLanguages(["ja-JP"]);
    localStorage.setItem("corvane.language", "de");
    mount();
    expect(current.pref).toBe("system");
    expect(current.lang).toBe("ja");
    expect(current.locale).toBe("ja-JP");
    expect(container.textContent).toBe("統合受信トレイ");
    expect(document.documentElement.lang).toBe("ja");
  });

  it.each([
    ["zh-Hans", "zh-Hans", "zh-CN", "zh-CN", "统一收件箱"],
    ["en", "en", "en-US", "en", "Unified Inbox"],
    ["ja", "ja", "ja-JP", "ja", "統合受信トレイ"],
    ["klingon", "system", "en-US", "en", "Unified Inbox"],
  ])("setPref(%j) shows the page in its language and stores the preference", (value, pref, locale, docLang, text) => {
    setBrowserLanguages(["fr-FR"]);
    mount();
    act(() => current.setPref(value));
    expect(current.pref).toBe(pref);
    expect(current.locale).toBe(locale);
    expect(document.documentElement.lang).toBe(docLang);
    expect(container.textContent).toBe(text);
    expect(localStorage.getItem("corvane.language")).toBe(pref);
  });

  it("detects the system language again on 'languagechange'", () => {
    setBrowserLanguages(["en-US"]);
    mount();
    expect(current.lang).toBe("en");
    setBrowserLanguages(["zh-CN"]);
    act(() => window.dispatchEvent(new Event("languagechange")));
    expect(current.lang).toBe("zh-Hans");
    expect(document.documentElement.lang).toBe("zh-CN");
  });

  it("tr picks the inline form of the shown language", () => {
    mount();
    act(() => current.setPref("ja"));
    expect(current.tr("收到 1 封新邮件", "1 new email", "新着 1 件")).toBe("新着 1 件");
  });

  it("useI18n outside the provider throws", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => act(() => root.render(<Probe />))).toThrow("useI18n must be used within I18nProvider");
  });
});
