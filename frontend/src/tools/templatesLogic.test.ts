import { describe, expect, it } from "vitest";
import { translate } from "../i18n/language";
import { templateFromForm } from "./templatesLogic";

describe("templates", () => {
  it("the form's template: blank name or subject make none; the body stays as typed", () => {
    const form = { name: " 客户报价单 ", subject: " 【报价】{{日期}} ", body: "  您好 {{收件人}}\n" };
    expect(templateFromForm(form, translate("en", "自定义"))).toEqual({ id: "", name: "客户报价单", category: "Custom", subject: "【报价】{{日期}}", body: "  您好 {{收件人}}\n", isBuiltIn: false });
    expect(templateFromForm({ ...form, name: "" }, "自定义")).toBeNull();
    expect(templateFromForm({ ...form, subject: "  " }, "自定义")).toBeNull();
  });
});
