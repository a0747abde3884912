// What the templates page decides without drawing: the template that
// "保存模板" makes from the form.

import type { MailTemplate } from "../bridge/records";

export interface TemplateForm {
  name: string;
  subject: string;
  body: string;
}

export const EMPTY_TEMPLATE_FORM: TemplateForm = { name: "", subject: "", body: "" };

/**
 * The user template "保存模板" saves, or null while the name or the subject is
 * blank: name and subject trimmed, the body as typed, the category given (the
 * word "custom" in the interface language at that moment). It carries no
 * times: the store stamps them.
 */
export function templateFromForm(form: TemplateForm, category: string): MailTemplate | null {
  const name = form.name.trim();
  const subject = form.subject.trim();
  if (name === "" || subject === "") return null;
  const template: Omit<MailTemplate, "createdAt" | "updatedAt"> = { id: "", name, category, subject, body: form.body, isBuiltIn: false };
  return template as MailTemplate;
}
