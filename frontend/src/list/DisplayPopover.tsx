// The list's display settings: density, preview lines, which line leads,
// the automatic mark-as-read delay and the five switches. Each choice saves
// that one preference at once.

import { useEffect, useRef } from "react";
import type { AppPreferences } from "../bridge/records";
import { tk, type DictKey } from "../i18n/dictionary";
import { useI18n } from "../i18n/I18nProvider";

export interface DisplayPopoverProps {
  prefs: AppPreferences;
  onUpdatePrefs(changes: Partial<AppPreferences>): Promise<void>;
  onClose(): void;
}

type Choice<K extends keyof AppPreferences> = ReadonlyArray<readonly [AppPreferences[K], DictKey | null]>;

const DENSITIES: Choice<"listDensity"> = [
  ["compact", tk("紧凑")],
  ["comfortable", tk("舒适")],
  ["spacious", tk("宽松")],
];
const TITLE_FIRST: Choice<"listTitleFirst"> = [
  ["sender", tk("发件人")],
  ["subject", tk("主题")],
];
const MARK_READ: Choice<"autoMarkReadDelay"> = [
  [0, tk("立即")],
  [2, tk("延迟 2 秒")],
  [5, tk("延迟 5 秒")],
  [-1, tk("仅手动")],
];
const SWITCHES: ReadonlyArray<readonly [keyof AppPreferences, DictKey]> = [
  ["listDateGrouping", tk("按日期分组")],
  ["listConversationFold", tk("按主题折叠会话")],
  ["showListAvatars", tk("显示发件人头像")],
  ["showListHighlights", tk("列表行内显示胶囊")],
  ["showAccountBadges", tk("显示极简账号来源")],
];

export function DisplayPopover({ prefs, onUpdatePrefs, onClose }: DisplayPopoverProps) {
  const { t, tr } = useI18n();
  const ref = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      const anchor = ref.current?.parentElement;
      if (anchor && event.target instanceof Node && anchor.contains(event.target)) return;
      closeRef.current();
    };
    window.addEventListener("mousedown", onPress, true);
    return () => window.removeEventListener("mousedown", onPress, true);
  }, []);

  // A failed save keeps the change on screen until the next bootstrap; nothing else to do here.
  const set = (changes: Partial<AppPreferences>) => void onUpdatePrefs(changes).catch(() => {});

  const segmented = <K extends keyof AppPreferences>(key: K, choices: Choice<K>, label: (value: AppPreferences[K], dict: DictKey | null) => string) => (
    <div className="display-segments" role="radiogroup">
      {choices.map(([value, dict]) => (
        <button
          key={String(value)}
          type="button"
          role="radio"
          aria-checked={prefs[key] === value}
          className={`filter-chip${prefs[key] === value ? " active" : ""}`}
          onClick={() => set({ [key]: value } as Partial<AppPreferences>)}
        >
          {label(value, dict)}
        </button>
      ))}
    </div>
  );
  const byKey = (_value: unknown, dict: DictKey | null) => (dict ? t(dict) : "");
  const lines: Choice<"listPreviewLines"> = [0, 1, 2, 3].map((n) => [n, null] as const);

  return (
    <div ref={ref} className="popover-panel display-popover" role="dialog">
      <div className="display-popover-head">
        <strong>{t("列表显示设置")}</strong>
        <button type="button" className="btn" onClick={onClose}>
          {t("完成")}
        </button>
      </div>
      <div className="display-row">
        <span>{t("行距密度")}</span>
        {segmented("listDensity", DENSITIES, byKey)}
      </div>
      <div className="display-row">
        <span>{t("摘要行数")}</span>
        {segmented("listPreviewLines", lines, (n) => tr(`${n}行`, `${n}`, `${n}行`))}
      </div>
      <div className="display-row">
        <span>{t("主标题优先")}</span>
        {segmented("listTitleFirst", TITLE_FIRST, byKey)}
      </div>
      <div className="display-row">
        <span>{t("自动标已读")}</span>
        {segmented("autoMarkReadDelay", MARK_READ, byKey)}
      </div>
      {SWITCHES.map(([key, label]) => (
        <label key={key} className="display-switch">
          <input type="checkbox" checked={prefs[key] === true} onChange={(event) => set({ [key]: event.target.checked } as Partial<AppPreferences>)} />
          <span>{t(label)}</span>
        </label>
      ))}
    </div>
  );
}
