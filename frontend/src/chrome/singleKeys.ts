// The single-key shortcuts, listed both by the shortcut sheet and by the help
// page. The two lists name the list-navigation keys differently: the sheet
// shows "j / k", the help page adds the arrow keys.

import { tk, type DictKey } from "../i18n/dictionary";

export function singleKeyRows(navigationKeys: string): readonly (readonly [string, DictKey])[] {
  return [
    [navigationKeys, tk("下一封 / 上一封邮件")],
    ["c", tk("撰写新邮件 (单键)")],
    ["r / a / f", tk("回复 / 全部回复 / 转发")],
    ["e", tk("归档当前邮件")],
    ["s", tk("切换星标")],
    ["u", tk("切换已读 / 未读")],
    ["/", tk("聚焦搜索框")],
    ["?", tk("显示或关闭此快捷键指南")],
    ["Esc", tk("关闭弹窗或清除搜索")],
  ];
}
