// The templates page: the built-in and the user's templates, a form for a
// new one, and writing a message from any of them.

import { FileText, Trash2 } from "lucide-react";
import { memo, useState } from "react";
import type { WorkspaceToolsProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import { nativeApi } from "../bridge/nativeApi";
import type { MailTemplate } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import { ToolCard, ToolHeader } from "./ToolHeader";
import { EMPTY_TEMPLATE_FORM, templateFromForm, type TemplateForm } from "./templatesLogic";
import { quietly, useToolList } from "./useToolList";
import "./mailTools.css";

type Props = Pick<WorkspaceToolsProps, "onComposeWith" | "onToast" | "onRefreshMail">;

export const TemplatesPage = memo(function TemplatesPage({ onComposeWith, onToast, onRefreshMail }: Props) {
  countRender("tool");
  const { t } = useI18n();
  const [templates, reload] = useToolList(nativeApi.getTemplates);
  const [form, setForm] = useState<TemplateForm>(EMPTY_TEMPLATE_FORM);
  const edit = (changes: Partial<TemplateForm>) => setForm((f) => ({ ...f, ...changes }));

  const save = () => {
    const template = templateFromForm(form, t("自定义"));
    if (!template) return;
    return quietly(async () => {
      await nativeApi.saveTemplate(template);
      setForm(EMPTY_TEMPLATE_FORM);
      await reload();
      onRefreshMail();
      onToast(t("已保存新模板"));
    });
  };
  const remove = (template: MailTemplate) =>
    quietly(async () => {
      await nativeApi.deleteTemplate(template.id);
      await reload();
      onRefreshMail();
    });
  // The composer fills the placeholders with its own account, date and recipient.
  const use = (template: MailTemplate) => onComposeWith({ subject: template.subject, body: template.body, fillPlaceholders: true });

  return (
    <div className="tool-page" data-tool="templates">
      <ToolHeader title={t("发送模板")} description={t("内置 6 套高频职场与英文邮件模板，支持 {{日期}} {{发件人}} {{收件人}} 变量自动替换。")} />
      <div className="tool-content">
        <div className="card tool-form-stack">
          <h3>{t("新建自定义模板")}</h3>
          <input className="input-field" data-template-form="name" placeholder={t("模板名称（如 客户报价单）")} value={form.name} onChange={(e) => edit({ name: e.target.value })} />
          <input className="input-field" data-template-form="subject" placeholder={t("主题模板（支持 {{日期}} / {{发件人}}）")} value={form.subject} onChange={(e) => edit({ subject: e.target.value })} />
          <textarea className="input-field" data-template-form="body" rows={3} placeholder={t("正文模板内容...")} value={form.body} onChange={(e) => edit({ body: e.target.value })} />
          <button type="button" className="btn btn-primary" onClick={() => void save()}>
            {t("保存模板")}
          </button>
        </div>
        <div className="tool-grid tool-templates">
          {templates.map((template) => (
            <ToolCard
              key={template.id}
              data={{ "data-template-id": template.id }}
              icon={<FileText size={14} />}
              title={template.name}
              side={template.category}
              line={template.subject}
              details={<div className="tool-card-body">{template.body}</div>}
            >
              <button type="button" className="btn" onClick={() => use(template)}>
                {t("使用此模板写信")}
              </button>
              {!template.isBuiltIn && (
                <button type="button" className="btn-icon" aria-label={t("删除")} title={t("删除")} onClick={() => void remove(template)}>
                  <Trash2 size={14} />
                </button>
              )}
            </ToolCard>
          ))}
        </div>
      </div>
    </div>
  );
});
