import { describe, expect, it } from "vitest";
import type { AttachmentCatalogItem } from "../bridge/records";
import type { DictKey } from "../i18n/dictionary";
import { translate } from "../i18n/language";
import { attachmentLine, filterAttachments } from "./attachmentsLogic";

const zh = (key: DictKey) => translate("zh-Hans", key);
const en = (key: DictKey) => translate("en", key);

const item = (id: string, filename: string, category: string, senderName: string, messageSubject = "", size = 2048): AttachmentCatalogItem => ({
  id,
  messageId: `m-${id}`,
  accountId: "a",
  filename,
  mimeType: "",
  size,
  category,
  messageSubject,
  senderName,
  senderAddress: `${id}@x.example`,
  messageDate: "2026-03-02T10:00:00+08:00",
});

describe("attachment centre", () => {
  const catalogue = [
    item("1", "海报.png", "图片", "王梅", "新品发布"),
    item("2", "报价单.pdf", "文档", "王梅", "Q3 报价"),
    item("3", "截图.PNG", "图片", "Lin Chen", "Bug report"),
    item("4", "src.zip", "压缩包", "Lin Chen", "源码"),
  ];
  it.each([
    ["全部, no text: everything", "全部", "", ["1", "2", "3", "4"]],
    ["a chip alone", "图片", "", ["1", "3"]],
    ["image chip and a sender's name: only that sender's images", "图片", "王梅", ["1"]],
    ["text matches file name, subject and sender, ignoring case", "全部", "bug", ["3"]],
    ["a text of only blanks filters nothing", "全部", "   ", ["1", "2", "3", "4"]],
    ["the text is not trimmed for matching", "全部", " report", ["3"]],
    ["the joining blank between fields counts", "全部", "zip 源码", ["4"]],
    ["no match", "文档", "Lin", []],
  ])("%s", (_name, category, search, ids) => {
    expect(filterAttachments(catalogue, category, search).map((i) => i.id)).toEqual(ids);
  });

  it("the card line: sender (or address), kilobytes with one decimal, the category's label or the stored word", () => {
    expect(attachmentLine(item("1", "a.png", "图片", "王梅", "", 1536), zh)).toBe("王梅 · 1.5 KB · 图片");
    expect(attachmentLine(item("1", "a.png", "图片", "", "", 100), en)).toBe("1@x.example · 0.1 KB · Images");
    expect(attachmentLine(item("1", "a.bin", "音频", "Lin", "", 0), en)).toBe("Lin · 0.0 KB · 音频");
  });
});
