// The rules page: the stored mail rules with their switch and delete button,
// a form that adds a keyword rule, and running every rule over the stored
// mail now.

import { Filter, Play, Trash2 } from "lucide-react";
import { memo, useState } from "react";
import type { WorkspaceToolsProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import { nativeApi } from "../bridge/nativeApi";
import type { MailRule } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import { EMPTY_RULE_FORM, FORM_ACTIONS, noRulesText, RULE_FIELDS, ruleFromForm, rulesRunNotice, ruleSummary, type RuleForm } from "./rulesLogic";
import { ToolHeader } from "./ToolHeader";
import { quietly, useToolList } from "./useToolList";
import "./mailTools.css";

// The number of accounts is all the page shows of them (in its empty text):
// a sync that stamps an account draws nothing here.
type Props = Pick<WorkspaceToolsProps, "onToast" | "onRefreshMail"> & { accountCount: number };

export const RulesPage = memo(function RulesPage({ accountCount, onToast, onRefreshMail }: Props) {
  countRender("tool");
  const { t, tr } = useI18n();
  const [rules, reload] = useToolList(nativeApi.getRules);
  const [form, setForm] = useState<RuleForm>(EMPTY_RULE_FORM);
  const edit = (changes: Partial<RuleForm>) => setForm((f) => ({ ...f, ...changes }));

  const add = () => {
    const rule = ruleFromForm(form);
    if (!rule) return;
    return quietly(async () => {
      await nativeApi.saveRule(rule);
      setForm((f) => ({ ...f, name: "", keywords: "" }));
      await reload();
      onToast(t("已新增自动规则"));
    });
  };
  const runAll = () =>
    quietly(async () => {
      const count = await nativeApi.runRulesNow();
      onRefreshMail();
      onToast(rulesRunNotice(Number(count) || 0, tr));
    });
  const setEnabled = (rule: MailRule, isEnabled: boolean) =>
    quietly(async () => {
      await nativeApi.saveRule({ ...rule, isEnabled });
      await reload();
    });
  const remove = (rule: MailRule) =>
    quietly(async () => {
      await nativeApi.deleteRule(rule.id);
      await reload();
    });

  return (
    <div className="tool-page" data-tool="rules">
      <ToolHeader title={t("自动规则")} description={t("收信时自动匹配关键词（逗号分隔多个条件），执行标已读、加星标、归档或删除。")}>
        <button type="button" className="btn btn-primary" onClick={() => void runAll()}>
          <Play size={13} />
          {t("立即执行全部规则")}
        </button>
      </ToolHeader>
      <div className="tool-content">
        <div className="card tool-form">
          <label>
            {t("规则名称")}
            <input className="input-field" data-rule-form="name" placeholder={t("例如：发票自动标星")} value={form.name} onChange={(e) => edit({ name: e.target.value })} />
          </label>
          <label>
            {t("关键词（逗号分隔）")}
            <input className="input-field" data-rule-form="keywords" placeholder={t("发票, 报销, invoice")} value={form.keywords} onChange={(e) => edit({ keywords: e.target.value })} />
          </label>
          <label>
            {t("匹配范围")}
            <select className="input-field" data-rule-form="field" value={form.field} onChange={(e) => edit({ field: e.target.value })}>
              {RULE_FIELDS.map(([value, label]) => (
                <option key={value} value={value}>
                  {t(label)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t("执行动作")}
            <select className="input-field" data-rule-form="action" value={form.action} onChange={(e) => edit({ action: e.target.value })}>
              {FORM_ACTIONS.map(([value, label]) => (
                <option key={value} value={value}>
                  {t(label)}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="btn btn-primary" onClick={() => void add()}>
            {t("添加")}
          </button>
        </div>
        {rules.length === 0 ? (
          <div className="card tool-empty">
            <Filter size={16} />
            <span>{noRulesText(accountCount, tr)}</span>
          </div>
        ) : (
          rules.map((rule) => (
            <div key={rule.id} className="card tool-rule" data-rule-id={rule.id}>
              <div className="tool-rule-text">
                <div className="tool-rule-name">{rule.name}</div>
                <div className="tool-rule-summary">{ruleSummary(rule, t, tr)}</div>
              </div>
              <input type="checkbox" aria-label={rule.name} checked={rule.isEnabled} onChange={(e) => void setEnabled(rule, e.target.checked)} />
              <button type="button" className="btn-icon" aria-label={t("删除")} title={t("删除")} onClick={() => void remove(rule)}>
                <Trash2 size={14} />
              </button>
            </div>
          ))
        )}
      </div>
    </div>
  );
});
