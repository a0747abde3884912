// The theme applier: sets the palette of a preset and appearance as CSS
// variables on the root element. It runs after every bootstrap load and every
// preference change, so it remembers the last preset and mode it applied and
// does nothing when asked for the same again.
//
// With the appearance "system" the system's dark setting is read only when the
// applier runs; a later change of it shows at the next bootstrap load or
// preference change.

import { findPreset, type Palette } from "./presets";

export type Appearance = "light" | "dark" | "system";

type MatchMedia = (query: string) => { matches: boolean };

function pageMatchMedia(): MatchMedia | undefined {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia.bind(window)
    : undefined;
}

/** Dark for "dark", light for "light"; anything else follows the system's setting now. */
export function isEffectiveDark(appearance: unknown, matchMedia: MatchMedia | undefined = pageMatchMedia()): boolean {
  if (appearance === "dark") return true;
  if (appearance === "light") return false;
  try {
    return matchMedia?.("(prefers-color-scheme: dark)").matches === true;
  } catch {
    return false;
  }
}

const VARIABLES: ReadonlyArray<readonly [string, keyof Palette]> = [
  ["--bg-chrome", "chrome"],
  ["--bg-sidebar", "sidebar"],
  ["--bg-list", "list"],
  ["--bg-paper", "paper"],
  ["--bg-surface", "surface"],
  ["--ink", "ink"],
  ["--ink-2", "ink2"],
  ["--ink-3", "ink3"],
  ["--hairline", "hairline"],
  ["--accent", "accent"],
  ["--accent-soft", "accentSoft"],
  ["--aura-bg", "aura"],
];

export interface ThemeTarget {
  readonly style: { setProperty(name: string, value: string): void };
}

export function createThemeApplier(
  root: () => ThemeTarget = () => document.documentElement,
  matchMedia: () => MatchMedia | undefined = pageMatchMedia,
) {
  let lastKey: string | null = null;
  return function applyTheme(vibeId: unknown, appearance: unknown): void {
    const preset = findPreset(vibeId);
    const dark = isEffectiveDark(appearance, matchMedia());
    const key = `${preset.id}|${dark ? "dark" : "light"}`;
    if (key === lastKey) return;
    lastKey = key;
    const palette = dark ? preset.dark : preset.light;
    const style = root().style;
    for (const [name, token] of VARIABLES) style.setProperty(name, palette[token]);
    style.setProperty("--heading-font", preset.headingFont ?? "inherit");
  };
}

/** The page's one applier. */
export const applyTheme = createThemeApplier();
