import { describe, expect, it } from "vitest";
import type { ContactSummary } from "../bridge/records";
import { pick } from "../i18n/language";
import { contactCountText, filterContacts } from "./contactsLogic";

const zh = (a: string, b: string, c: string) => pick("zh-Hans", a, b, c);
const en = (a: string, b: string, c: string) => pick("en", a, b, c);

describe("contacts", () => {
  const contact = (name: string, address: string): ContactSummary => ({ address, name, messageCount: 1, lastMessageAt: "", accountIds: [], isVip: false });
  const list = [contact("王梅", "mei.wang@corp.example"), contact("", "ops@Vendor.example"), contact("Lin Chen", "lin@corp.example")];
  it.each([
    ["", ["mei.wang@corp.example", "ops@Vendor.example", "lin@corp.example"]],
    ["王", ["mei.wang@corp.example"]],
    ["VENDOR", ["ops@Vendor.example"]],
    ["corp", ["mei.wang@corp.example", "lin@corp.example"]],
    ["chen lin", ["lin@corp.example"]],
    ["nobody", []],
  ])("search %j", (search, addresses) => {
    expect(filterContacts(list, search).map((c) => c.address)).toEqual(addresses);
  });

  it("the count line", () => {
    expect([contactCountText(3, zh), contactCountText(1, en), contactCountText(2, en)]).toEqual(["往来 3 封邮件", "1 email", "2 emails"]);
  });
});
