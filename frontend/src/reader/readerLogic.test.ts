import { describe, expect, it } from "vitest";
import {
  cardSizeText,
  findPieces,
  frameHeightFor,
  isPreviewable,
  localInputValue,
  markInDocument,
  paperOn,
  previewSizeText,
  readerFrameDocument,
  utcFromLocalInput,
  zoomStep,
} from "./readerLogic";

describe("paper", () => {
  it.each([
    ["white background newsletter", '<table bgcolor="#ffffff"><tr><td>x</td></tr></table>', true],
    ["background-color white", '<div style="background-color: WHITE">x</div>', true],
    ["rgb 255 background", '<div style="background: rgb(255, 250, 240)">x</div>', true],
    ["declares color black", '<p style="color: black">x</p>', true],
    ["dark hex text", '<p style="color:#333333">x</p>', true],
    ["dark rgb text", '<p style="color: rgb(40, 40, 40)">x</p>', true],
    ["light text stays dark reading", '<p style="color: #eeeeee">x</p>', false],
    ["background-color alone is not a text colour", '<p style="background-color: #222">x</p>', false],
    ["rgb 90 is not dark", '<p style="color: rgb(90, 0, 0)">x</p>', false],
    ["plain markup", "<p>x</p>", false],
  ])("%s", (_name, html, on) => {
    expect(paperOn("auto", html)).toBe(on);
  });

  it("the toggle's modes override the guess, and twice returns to paper", () => {
    const html = '<table bgcolor="#fff"></table>';
    let mode: "auto" | "light" | "dark" = "auto";
    const press = () => (mode = paperOn(mode, html) ? "dark" : "light");
    expect(paperOn(mode, html)).toBe(true);
    press();
    expect(paperOn(mode, html)).toBe(false);
    press();
    expect(paperOn(mode, html)).toBe(true);
  });

  it("the frame document carries the policy, the zoomed size and the forced dark colours only for explicit dark", () => {
    const doc = readerFrameDocument("<p>x</p>", { isDark: true, paper: false, paperMode: "dark", zoom: 110 });
    expect(doc).toContain(`content="script-src 'none'; object-src 'none'; base-uri 'none';"`);
    expect(doc).toContain("font-size:16px"); // 14.5 × 1.1 = 15.95 → 16.0
    expect(doc).toContain("color:#f3f4f8 !important");
    expect(readerFrameDocument("<p>x</p>", { isDark: true, paper: false, paperMode: "auto", zoom: 100 })).not.toContain("!important");
    expect(readerFrameDocument("", { isDark: false, paper: true, paperMode: "auto", zoom: 100 })).toContain("background:#ffffff");
  });
});

describe("reader rules", () => {
  it("zoom stays within 80 and 160", () => {
    expect(zoomStep(160, 1)).toBe(160);
    expect(zoomStep(80, -1)).toBe(80);
    expect(zoomStep(100, 1)).toBe(110);
  });

  it("the frame height takes the largest measure plus 24, capped at 24,000", () => {
    expect(frameHeightFor(100, 99.2, 360)).toBe(384);
    expect(frameHeightFor(800, 801.3, 360)).toBe(826);
    expect(frameHeightFor(30_000, 30_000, 360)).toBe(24_000);
  });

  it.each([
    [{ mimeType: "application/octet-stream", filename: "notes.txt" }, true],
    [{ mimeType: "application/octet-stream", filename: "setup.exe" }, false],
    [{ mimeType: "image/heic", filename: "x" }, true],
    [{ mimeType: "TEXT/plain", filename: "x" }, true],
    [{ mimeType: "", filename: "DATA.YML" }, true],
  ])("previewable %j = %s", (a, ok) => {
    expect(isPreviewable(a)).toBe(ok);
  });

  it("sizes", () => {
    expect(cardSizeText(1023)).toBe("1023 bytes");
    expect(cardSizeText(1536)).toBe("1.5 KB");
    expect(previewSizeText(12)).toBe("12 B");
    expect(previewSizeText(2048)).toBe("2.0 KB");
  });

  it("the reminder field round-trips through local time", () => {
    const local = localInputValue("2026-03-02T01:05:00Z");
    expect(local).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/);
    expect(utcFromLocalInput(local)).toBe("2026-03-02T01:05:00Z");
    expect(localInputValue("not a date")).toBe("");
    expect(localInputValue(undefined)).toBe("");
    expect(utcFromLocalInput("")).toBe("");
  });
});

describe("find", () => {
  it("marks every match ignoring case, skips style text, and an empty text removes the marks", () => {
    const doc = new DOMParser().parseFromString("<body><p>Invoice and INVOICE</p><style>.invoice{}</style><p>in<b>voice</b></p></body>", "text/html");
    expect(markInDocument(doc, " invoice ")).toBe(2);
    expect(doc.querySelectorAll("mark[data-corvane-find='1']").length).toBe(2);
    expect(doc.querySelector("style")?.textContent).toBe(".invoice{}");
    expect(markInDocument(doc, "")).toBe(0);
    expect(doc.querySelectorAll("mark").length).toBe(0);
    expect(doc.body.querySelector("p")?.childNodes.length).toBe(1); // normalised back into one text
  });

  it("plain text pieces", () => {
    expect(findPieces("Abc abc", "ABC")).toEqual([
      { text: "Abc", hit: true },
      { text: " ", hit: false },
      { text: "abc", hit: true },
    ]);
    expect(findPieces("x", "  ")).toEqual([{ text: "x", hit: false }]);
  });
});
