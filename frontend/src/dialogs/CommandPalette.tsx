// The command palette (Ctrl+K): a search field over the actions, views,
// tools, languages, themes and the first messages of the list. The arrow
// keys move the highlighted row, Enter runs it (the first row until an arrow
// is pressed), a click runs the row under the pointer; running an item closes
// the palette. Escape is the keyboard map's, like a click on the backdrop.

import { Cpu, Globe, Inbox, Keyboard, Palette, Paperclip, RefreshCw, Search, SquarePen, Star, type LucideIcon } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { CommandPaletteProps } from "../app/paneProps";
import { useI18n } from "../i18n/I18nProvider";
import { filterPalette, paletteItems, stepActive, type PaletteCommand, type PaletteIcon } from "./paletteItems";
import "./commandPalette.css";

const ICONS: Readonly<Record<PaletteIcon, LucideIcon>> = {
  compose: SquarePen,
  sync: RefreshCw,
  keyboard: Keyboard,
  inbox: Inbox,
  star: Star,
  paperclip: Paperclip,
  cpu: Cpu,
  globe: Globe,
  palette: Palette,
};

function runCommand(command: PaletteCommand, props: CommandPaletteProps): void {
  switch (command.kind) {
    case "compose":
      return props.onCompose();
    case "syncAll":
      return props.onSyncAll();
    case "shortcuts":
      return props.onShowShortcuts();
    case "view":
      return props.onSelectNav({ kind: "mailbox", view: command.view });
    case "tool":
      return props.onSelectNav({ kind: "tool", tool: command.tool });
    case "language":
      return props.onSwitchLanguage(command.pref);
    case "theme":
      return props.onSwitchTheme(command.vibeId);
    case "message":
      return props.onSelectMessage(command.id);
  }
}

export function CommandPalette(props: CommandPaletteProps) {
  const { t, lang } = useI18n();
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);
  const items = useMemo(() => paletteItems(props.messages, lang), [props.messages, lang]);
  const shown = useMemo(() => filterPalette(items, query), [items, query]);
  const current = Math.min(active, Math.max(0, shown.length - 1));

  useEffect(() => {
    listRef.current?.querySelector<HTMLElement>(`[data-palette-index="${current}"]`)?.scrollIntoView({ block: "nearest" });
  }, [current]);

  const run = (index: number) => {
    const item = shown[index];
    if (!item) return;
    runCommand(item.command, props);
    props.onClose();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setActive(stepActive(current, shown.length, event.key === "ArrowDown" ? 1 : -1));
    } else if (event.key === "Enter" && !event.nativeEvent.isComposing) {
      event.preventDefault();
      run(current);
    }
  };

  return (
    <div className="modal-backdrop palette-backdrop" onMouseDown={(event) => event.target === event.currentTarget && props.onClose()}>
      <div className="modal-window palette-window" role="dialog" aria-modal="true" data-chunk="command-palette">
        <div className="palette-search">
          <Search size={16} />
          <input
            autoFocus
            value={query}
            placeholder={t("输入命令、主题名、文件夹或搜索邮件… (Esc 关闭)")}
            onChange={(event) => {
              setQuery(event.target.value);
              setActive(0);
            }}
            onKeyDown={onKeyDown}
          />
        </div>
        <div className="palette-list" ref={listRef} role="listbox">
          {shown.map((item, index) => {
            const Icon = ICONS[item.icon];
            return (
              <button
                key={item.id}
                type="button"
                role="option"
                aria-selected={index === current}
                data-palette-item={item.id}
                data-palette-index={index}
                className={index === current ? "sidebar-item palette-item active" : "sidebar-item palette-item"}
                onMouseMove={() => index !== current && setActive(index)}
                onClick={() => run(index)}
              >
                <Icon size={15} />
                <span className="palette-label">{item.label}</span>
                <span className="palette-group">{item.group}</span>
              </button>
            );
          })}
        </div>
      </div>
    </div>
  );
}
