// The keyboard shortcut sheet: the single keys and the combinations of the
// workspace's keyboard map, each with its key badge.

import { useI18n } from "../i18n/I18nProvider";
import { tk, type DictKey } from "../i18n/dictionary";
import { Dialog } from "../ui/Dialog";
import { singleKeyRows } from "./singleKeys";

type Row = readonly [string, DictKey | readonly [string, string, string]];

const SINGLE_KEYS: readonly Row[] = singleKeyRows("j / k");

const COMBOS: readonly Row[] = [
  ["Ctrl+A", ["全选当前列表邮件", "Select all visible emails", "一覧のメールを全選択"]],
  ["Shift+Click / ↑↓", ["连续区间多选邮件", "Range multi-select emails", "範囲複数選択"]],
  ["Ctrl+Click", ["自由点选 / 取消勾选", "Toggle multi-select item", "個別複数選択"]],
  ["Ctrl+K", tk("呼出全局命令面板")],
  ["Ctrl+N", tk("撰写新邮件")],
  ["Ctrl+F", tk("聚焦搜索框")],
  ["Ctrl+Alt+F", tk("当前邮件正文内查找")],
  ["Ctrl+R", tk("立即同步全部邮箱")],
  ["Ctrl+E", tk("归档当前 / 已选邮件")],
  ["Ctrl+Z", tk("撤销删除 / 归档")],
  ["Ctrl+Shift+O", tk("在独立窗口打开邮件")],
  ["Del", ["删除当前 / 批量删除已选邮件", "Delete selected email(s)", "選択メールを削除"]],
];

export function ShortcutSheet({ onClose }: { onClose(): void }) {
  const { t, tr } = useI18n();
  const text = (label: Row[1]) => (typeof label === "string" ? t(label as DictKey) : tr(label[0], label[1], label[2]));
  const column = (heading: DictKey, rows: readonly Row[]) => (
    <div className="shortcut-column">
      <h4>{t(heading)}</h4>
      {rows.map(([keys, label]) => (
        <div key={keys} className="shortcut-row">
          <span className="kbd-badge">{keys}</span>
          <span>{text(label)}</span>
        </div>
      ))}
    </div>
  );
  return (
    <Dialog width={640} title={t("键盘快捷键速查")} closeTitle={t("关闭 (Esc)")} onClose={onClose}>
      <div className="modal-body shortcut-sheet">
        {column("单键高效操作", SINGLE_KEYS)}
        {column("组合快捷键", COMBOS)}
      </div>
    </Dialog>
  );
}
