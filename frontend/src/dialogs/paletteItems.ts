// What the command palette offers and which of it a query shows. Pure: the
// palette component draws the shown items and runs an item's command through
// its callbacks. Labels and groups are in the shown language, since that is
// what the user types against ("ocean" finds a theme only in English).

import type { MailMessage } from "../bridge/records";
import { tk, type DictKey } from "../i18n/dictionary";
import { pick, translate, type Language, type LanguagePref } from "../i18n/language";
import type { MailboxView, ToolId } from "../state/shellState";
import { presetName, presetSubtitle, VIBE_PRESETS } from "../theme/presets";

export type PaletteCommand =
  | { kind: "compose" }
  | { kind: "syncAll" }
  | { kind: "shortcuts" }
  | { kind: "view"; view: MailboxView }
  | { kind: "tool"; tool: ToolId }
  | { kind: "language"; pref: LanguagePref }
  | { kind: "theme"; vibeId: string }
  | { kind: "message"; id: string };

export type PaletteIcon = "compose" | "sync" | "keyboard" | "inbox" | "star" | "paperclip" | "cpu" | "globe" | "palette";

export interface PaletteItem {
  readonly id: string;
  readonly label: string;
  readonly group: string;
  readonly icon: PaletteIcon;
  readonly command: PaletteCommand;
}

/** At most this many items are shown, for any query. */
export const PALETTE_LIMIT = 14;
/** Only the first messages of the current list can be found. */
export const PALETTE_MESSAGES = 30;

type Fixed = readonly [id: string, label: DictKey, group: DictKey, icon: PaletteIcon, command: PaletteCommand];

const FIXED: readonly Fixed[] = [
  ["compose", tk("撰写新邮件 (Ctrl+N)"), tk("快捷操作"), "compose", { kind: "compose" }],
  ["syncAll", tk("立即同步全部邮箱 (Ctrl+R)"), tk("快捷操作"), "sync", { kind: "syncAll" }],
  ["shortcuts", tk("键盘快捷键 (?)"), tk("快捷操作"), "keyboard", { kind: "shortcuts" }],
  ["view-unifiedInbox", tk("前往：统一收件箱"), tk("视图跳转"), "inbox", { kind: "view", view: "unifiedInbox" }],
  ["view-starred", tk("前往：星标邮件"), tk("视图跳转"), "star", { kind: "view", view: "starred" }],
  ["tool-attachments", tk("打开：附件中心"), tk("效率工具"), "paperclip", { kind: "tool", tool: "attachments" }],
  ["tool-mcp", tk("打开：MCP · AI Agent 配置"), tk("效率工具"), "cpu", { kind: "tool", tool: "mcp" }],
];

const LANGUAGES: ReadonlyArray<readonly [LanguagePref, string, string, string]> = [
  ["system", "语言：跟随系统", "Language: Follow System", "言語：システムに従う"],
  ["zh-Hans", "语言：简体中文", "Language: 简体中文 (Chinese)", "言語：简体中文（中国語）"],
  ["en", "语言：English", "Language: English", "言語：English（英語）"],
  ["ja", "语言：日本語", "Language: 日本語 (Japanese)", "言語：日本語"],
];

/** The sender as the palette names it: the display name, else the address. */
function senderOf(message: MailMessage): string {
  const name = message.from?.name?.trim();
  return name ? name : (message.from?.address ?? "");
}

/**
 * Every item in palette order: actions, navigation, tools, languages, the
 * theme presets in their order, then the first 30 messages of the list.
 */
export function paletteItems(messages: readonly MailMessage[], lang: Language): PaletteItem[] {
  const t = (key: DictKey) => translate(lang, key);
  const items: PaletteItem[] = FIXED.map(([id, label, group, icon, command]) => ({ id, label: t(label), group: t(group), icon, command }));
  for (const [pref, zh, en, ja] of LANGUAGES) {
    items.push({ id: `language-${pref}`, label: pick(lang, zh, en, ja), group: t("界面语言"), icon: "globe", command: { kind: "language", pref } });
  }
  for (const preset of VIBE_PRESETS) {
    const name = presetName(preset, lang);
    const subtitle = presetSubtitle(preset, lang);
    items.push({
      id: `theme-${preset.id}`,
      label: pick(lang, `切换主题：${name}（${subtitle}）`, `Theme: ${name} (${subtitle})`, `テーマ：${name}（${subtitle}）`),
      group: t("主题外观"),
      icon: "palette",
      command: { kind: "theme", vibeId: preset.id },
    });
  }
  for (const message of messages.slice(0, PALETTE_MESSAGES)) {
    items.push({
      id: `message-${message.id}`,
      label: `${message.subject ?? ""} — ${senderOf(message)}`,
      group: t("匹配邮件"),
      icon: "inbox",
      command: { kind: "message", id: message.id },
    });
  }
  return items;
}

/**
 * The items a query shows: with no query the first 14; otherwise those whose
 * label or group contains the trimmed, lower-cased query, the first 14 of
 * them, in item order.
 */
export function filterPalette(items: readonly PaletteItem[], input: string): PaletteItem[] {
  const query = input.trim().toLowerCase();
  const matching = query === "" ? items : items.filter((item) => item.label.toLowerCase().includes(query) || item.group.toLowerCase().includes(query));
  return matching.slice(0, PALETTE_LIMIT);
}

/** The highlighted row after an arrow key: one step, wrapping round the shown items. */
export function stepActive(active: number, count: number, step: 1 | -1): number {
  if (count === 0) return 0;
  return (((active + step) % count) + count) % count;
}
