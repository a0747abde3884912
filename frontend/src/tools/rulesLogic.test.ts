import { describe, expect, it } from "vitest";
import type { MailRule } from "../bridge/records";
import type { DictKey } from "../i18n/dictionary";
import { pick, translate } from "../i18n/language";
import { FORM_ACTIONS, noRulesText, ruleFromForm, rulesRunNotice, ruleSummary } from "./rulesLogic";

const lang = (l: "zh-Hans" | "en") => ({ t: (key: DictKey) => translate(l, key), tr: (a: string, b: string, c: string) => pick(l, a, b, c) });
const zh = lang("zh-Hans");
const en = lang("en");

const rule = (matchField: string, action: string, matchKeyword = "发票"): MailRule => ({ id: "r", name: "n", isEnabled: true, matchField, matchKeyword, action, createdAt: "2026-03-02T10:00:00+08:00" });

describe("rules", () => {
  it("the form's rule: blank name or keywords make none; both trimmed at the ends only", () => {
    const form = { name: "  发票标星 ", keywords: "  发票,  报销 , invoice  ", field: "subject", action: "star" };
    expect(ruleFromForm(form)).toEqual({ id: "", name: "发票标星", isEnabled: true, matchField: "subject", matchKeyword: "发票,  报销 , invoice", action: "star" });
    expect(ruleFromForm({ ...form, name: "  " })).toBeNull();
    expect(ruleFromForm({ ...form, keywords: "\t" })).toBeNull();
  });

  it("the form offers no folder move", () => {
    expect(FORM_ACTIONS.map(([v]) => v)).toEqual(["mark_read", "star", "archive", "delete"]);
  });

  it.each([
    [zh, rule("subject", "star"), "当 [主题] 包含「发票」 → 执行 [添加星标]"],
    [zh, rule("body", "move_to_folder"), "当 [正文/摘要] 包含「发票」 → 执行 [移动文件夹]"],
    [zh, rule("header", "forward"), "当 [header] 包含「发票」 → 执行 [forward]"],
    [en, rule("any", "delete", "a, b"), 'When [Any Field] contains "a, b" → Move to Trash'],
    [en, rule("from", "mark_read"), 'When [Sender] contains "发票" → Mark as Read'],
  ])("summary %#", (l, r, text) => {
    expect(ruleSummary(r, l.t, l.tr)).toBe(text);
  });

  it.each([
    [1, "规则执行完成，共处理 1 封邮件", "Rules completed: 1 email processed", "暂无自动规则（支持覆盖 1 个邮箱账号）", "No auto rules yet (applies across 1 account)"],
    [0, "规则执行完成，共处理 0 封邮件", "Rules completed: 0 emails processed", "暂无自动规则（支持覆盖 0 个邮箱账号）", "No auto rules yet (applies across 0 accounts)"],
    [4, "规则执行完成，共处理 4 封邮件", "Rules completed: 4 emails processed", "暂无自动规则（支持覆盖 4 个邮箱账号）", "No auto rules yet (applies across 4 accounts)"],
  ])("notices for %i", (n, runZh, runEn, emptyZh, emptyEn) => {
    expect([rulesRunNotice(n, zh.tr), rulesRunNotice(n, en.tr), noRulesText(n, zh.tr), noRulesText(n, en.tr)]).toEqual([runZh, runEn, emptyZh, emptyEn]);
  });
});
