// Account colour keys and their colours, in the order every colour picker
// offers them. An account whose key is not among them is drawn in blue.

export const ACCOUNT_COLORS = [
  { key: "blue", hex: "#0071e3" },
  { key: "red", hex: "#e5484d" },
  { key: "green", hex: "#22a06b" },
  { key: "orange", hex: "#f59e0b" },
  { key: "purple", hex: "#8b5cf6" },
  { key: "teal", hex: "#14b8a6" },
  { key: "indigo", hex: "#6366f1" },
  { key: "pink", hex: "#ec4899" },
] as const;

export type AccountColorKey = (typeof ACCOUNT_COLORS)[number]["key"];

export const DEFAULT_ACCOUNT_COLOR = "#0071e3";

export function accountColorHex(key: unknown): string {
  return ACCOUNT_COLORS.find((color) => color.key === key)?.hex ?? DEFAULT_ACCOUNT_COLOR;
}
