// What the rules page decides without drawing: the labels of match fields
// and actions, the rule the add form makes, the sentence that describes a
// rule, and the notices of running the rules and of an empty list.

import type { MailRule } from "../bridge/records";
import { tk, type DictKey } from "../i18n/dictionary";

type Tr = (zh: string, en: string, ja: string) => string;

/** The match fields in the form's order ("any" first and chosen). */
export const RULE_FIELDS: ReadonlyArray<readonly [string, DictKey]> = [
  ["any", tk("任意字段")],
  ["from", tk("发件人")],
  ["subject", tk("主题")],
  ["body", tk("正文/摘要")],
];

/** Every action a stored rule may carry; the form offers all but the folder move. */
export const RULE_ACTIONS: ReadonlyArray<readonly [string, DictKey]> = [
  ["mark_read", tk("标为已读")],
  ["star", tk("添加星标")],
  ["archive", tk("自动归档")],
  ["delete", tk("移入废纸篓")],
  ["move_to_folder", tk("移动文件夹")],
];
export const FORM_ACTIONS = RULE_ACTIONS.filter(([value]) => value !== "move_to_folder");

/** The label of a field or action in the interface language; a value outside the table shows as stored. */
export function ruleLabel(table: ReadonlyArray<readonly [string, DictKey]>, value: string, t: (key: DictKey) => string): string {
  const row = table.find(([v]) => v === value);
  return row ? t(row[1]) : value;
}

export interface RuleForm {
  name: string;
  keywords: string;
  field: string;
  action: string;
}

export const EMPTY_RULE_FORM: RuleForm = { name: "", keywords: "", field: "any", action: "mark_read" };

/**
 * The rule "添加" saves, or null while the name or the keywords are blank.
 * Name and keywords are trimmed at both ends only (inner blanks and commas
 * stay); the rule is enabled, for every account, with no target folder. It
 * carries no creation time: the store stamps a new rule with the time it is
 * first stored.
 */
export function ruleFromForm(form: RuleForm): MailRule | null {
  const name = form.name.trim();
  const keywords = form.keywords.trim();
  if (name === "" || keywords === "") return null;
  const rule: Omit<MailRule, "createdAt"> = { id: "", name, isEnabled: true, matchField: form.field, matchKeyword: keywords, action: form.action };
  return rule as MailRule;
}

/** "当 [主题] 包含「发票」 → 执行 [添加星标]". */
export function ruleSummary(rule: MailRule, t: (key: DictKey) => string, tr: Tr): string {
  const field = ruleLabel(RULE_FIELDS, rule.matchField, t);
  const action = ruleLabel(RULE_ACTIONS, rule.action, t);
  const k = rule.matchKeyword;
  return tr(`当 [${field}] 包含「${k}」 → 执行 [${action}]`, `When [${field}] contains "${k}" → ${action}`, `[${field}] に「${k}」を含むとき → [${action}] を実行`);
}

const plural = (n: number) => (n === 1 ? "" : "s");

export function rulesRunNotice(count: number, tr: Tr): string {
  return tr(`规则执行完成，共处理 ${count} 封邮件`, `Rules completed: ${count} email${plural(count)} processed`, `ルールの実行が完了しました：${count} 件のメールを処理`);
}

export function noRulesText(accountCount: number, tr: Tr): string {
  const n = accountCount;
  return tr(`暂无自动规则（支持覆盖 ${n} 个邮箱账号）`, `No auto rules yet (applies across ${n} account${plural(n)})`, `自動ルールはまだありません（${n} 個のメールアカウントに適用できます）`);
}
