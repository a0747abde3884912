// The page's font lists: the interface's, the monospaced one, and those of
// the documents the reader, the quote preview and the print view draw in
// frames of their own.
//
// The design names the system fonts of Windows and macOS, each list ending
// in a generic family. Linux has none of those fonts, and WebKitGTK pays for
// every name it cannot find, once for each size and weight the page uses:
// fontconfig hands it another family instead, and WebKit then asks whether
// that one is an alias of the family named, about a hundred matches each
// time. On a first paint that meets a few dozen sizes and weights that was
// most of the page's start (some 20,000 matches, 0.5 s). On Linux the lists
// therefore hold only what they fall back to there anyway, so the page looks
// as it did, fontconfig's choice of the user's fonts.

export interface FontLists {
  /** The interface (the page's body, so every pane). */
  readonly ui: string;
  /** Code, addresses and paths. */
  readonly mono: string;
  /** The reader's and the standalone reader's message frame. */
  readonly reader: string;
  /** Code inside the reader's frame. */
  readonly readerMono: string;
  /** The composer's quote preview and the print view. */
  readonly plain: string;
}

export const DESIGN_FONTS: FontLists = {
  ui: `"Segoe UI Variable", "Segoe UI", "Microsoft YaHei UI", -apple-system, BlinkMacSystemFont, "PingFang SC", sans-serif`,
  mono: `ui-monospace, "Cascadia Code", Consolas, monospace`,
  reader: `"Segoe UI Variable","Segoe UI","Microsoft YaHei UI",system-ui,sans-serif`,
  readerMono: `ui-monospace,"Cascadia Code",Consolas,monospace`,
  plain: `"Segoe UI","Microsoft YaHei UI",sans-serif`,
};

export const LINUX_FONTS: FontLists = {
  ui: "sans-serif",
  mono: "monospace",
  reader: "system-ui,sans-serif",
  readerMono: "monospace",
  plain: "sans-serif",
};

/** The lists for a user agent: Linux's for a Linux desktop (X11 or Wayland, not Android), the design's otherwise. */
export function fontListsFor(userAgent: string): FontLists {
  return /\b(Linux|X11)\b/.test(userAgent) && !/\bAndroid\b/.test(userAgent) ? LINUX_FONTS : DESIGN_FONTS;
}

/** The lists of the browser the page runs in. */
export const pageFonts: FontLists = fontListsFor(typeof navigator === "undefined" ? "" : navigator.userAgent);

/** Hands the interface's two lists to the stylesheet (its --ui-font and --mono). */
export function applyPageFonts(root: { style: { setProperty(name: string, value: string): void } }, fonts = pageFonts): void {
  root.style.setProperty("--ui-font", fonts.ui);
  root.style.setProperty("--mono", fonts.mono);
}
