import { describe, expect, it } from "vitest";
import {
  commitTyped,
  editorStartHtml,
  filledOpening,
  fillPlaceholders,
  fullPlain,
  isValidAddress,
  linkHtml,
  linkTarget,
  mentionsAttachment,
  placeholderValues,
  recipientName,
  saveKey,
  suggestContacts,
  writtenText,
} from "./composeLogic";
import { isOpenableLink } from "../html/sanitize";
import type { ContactSummary } from "../bridge/records";

const contact = (address: string, name: string, messageCount: number, isVip = false): ContactSummary => ({
  address,
  name,
  messageCount,
  isVip,
  lastMessageAt: "2026-01-01T00:00:00Z",
  accountIds: [],
});

describe("recipients", () => {
  it("a semicolon and a full-width comma make three tokens; a present address in another case adds nothing", () => {
    const tokens = commitTyped([], "a@x.example; b@x.example，c@x.example");
    expect(tokens.map((t) => t.address)).toEqual(["a@x.example", "b@x.example", "c@x.example"]);
    expect(commitTyped(tokens, "B@X.example ,, ；").length).toBe(3);
    expect(commitTyped([], " , ")).toEqual([]);
  });

  it.each([
    ["lin@example.com", true],
    ["lin@example", false],
    ["lin example@x.com", false],
    ["@x.com", false],
    ["a@b@c.com", false],
    ["王@例子.中国", true],
  ])("isValidAddress(%j) = %s", (a, ok) => {
    expect(isValidAddress(a)).toBe(ok);
  });

  it("suggestions: not yet tokens, by address or name, VIPs first, then by count, at most 7", () => {
    const contacts = [
      contact("low@x.example", "Lin Low", 1),
      contact("vip@x.example", "Lin Vip", 0, true),
      contact("high@x.example", "Lin High", 9),
      contact("token@x.example", "Lin Token", 50),
      contact("other@y.example", "Zed", 99),
      ...Array.from({ length: 8 }, (_, i) => contact(`lin${i}@z.example`, "", i)),
    ];
    const got = suggestContacts(contacts, [{ name: "", address: "TOKEN@x.example" }], " LIN ");
    expect(got.length).toBe(7);
    expect(got.slice(0, 2).map((c) => c.address)).toEqual(["vip@x.example", "high@x.example"]);
    expect(got.some((c) => c.address === "token@x.example" || c.address === "other@y.example")).toBe(false);
    expect(suggestContacts(contacts, [], "  ")).toEqual([]);
  });
});

describe("texts", () => {
  it.each([
    ["见附件", "", true],
    ["", "Please see the ATTACHED file", true],
    ["", "资料请查收附档", true],
    ["", "添付ファイル", true],
    ["Hello", "nothing here", false],
  ])("mentionsAttachment(%j, %j) = %s", (subject, plain, yes) => {
    expect(mentionsAttachment(subject, plain)).toBe(yes);
  });

  it("placeholders in either language and any case", () => {
    const v = { date: "2026年3月2日", sender: "知夏", recipient: "您好" };
    expect(fillPlaceholders("{{日期}} {{DATE}} {{发件人}} {{Sender}} {{收件人}} {{recipient}}", v)).toBe("2026年3月2日 2026年3月2日 知夏 知夏 您好 您好");
  });

  it("a template opening is filled once, for its account and date; other openings stay as they are", () => {
    const t = (key: string) => ({ 我: "Me", 您好: "there" })[key] ?? key;
    const values = placeholderValues("en-US", "", [], t, new Date(2026, 2, 2));
    expect(values).toEqual({ date: "March 2, 2026", sender: "Me", recipient: "there" });
    const opening = { subject: "{{date}} report", bodyText: "Hi {{收件人}},\n{{项目名}}\n{{发件人}}", fillPlaceholders: true };
    expect(filledOpening(opening, values)).toEqual({ subject: "March 2, 2026 report", bodyText: "Hi there,\n{{项目名}}\nMe", fillPlaceholders: false });
    const plain = { subject: "{{date}}", bodyText: "{{sender}}" };
    expect(filledOpening(plain, values)).toBe(plain);
  });

  it("the recipient's name: token name, else the address before @, else the fallback", () => {
    expect(recipientName([], "there")).toBe("there");
    expect(recipientName([{ name: "", address: "mei.wang@x.example" }], "there")).toBe("mei.wang");
    expect(recipientName([{ name: "王梅", address: "m@x.example" }], "there")).toBe("王梅");
  });

  it("a text of only a signature separator counts as nothing written", () => {
    expect(writtenText("\n-- \n")).toBe("");
    expect(writtenText("Hi\n--\nLin")).toBe("Hi\nLin");
  });

  it("the save key ignores Cc and Bcc; the quote is joined after two line feeds", () => {
    expect(saveKey("a", "s", [{ name: "n", address: "x@y.z" }, { name: "", address: "q@y.z" }], "<p>h</p>")).toBe("a|s|x@y.z,q@y.z|<p>h</p>");
    expect(fullPlain("Hi", "> old")).toBe("Hi\n\n> old");
    expect(fullPlain("Hi", undefined)).toBe("Hi");
  });

  it("the link tool: blank or https:// alone inserts nothing, other text gets https://, the text is escaped", () => {
    expect(linkTarget("  ", isOpenableLink)).toBeNull();
    expect(linkTarget("https://", isOpenableLink)).toBeNull();
    expect(linkTarget("example.com/a", isOpenableLink)).toBe("https://example.com/a");
    expect(linkTarget("javascript:alert(1)", isOpenableLink)).toBe("https://javascript:alert(1)");
    expect(linkTarget("mailto:a@b.c", isOpenableLink)).toBe("mailto:a@b.c");
    expect(linkHtml('https://x.example/?a="b"&c')).toBe('<a href="https://x.example/?a=&quot;b&quot;&amp;c" target="_blank" rel="noopener">https://x.example/?a=&quot;b&quot;&amp;c</a>');
  });
});

describe("the editor's first content", () => {
  it("a resumed draft's stored HTML is cleaned before it enters the editor, style sheets dropped", () => {
    const draft = '<html><head><style>p{}</style></head><body><img src="x" onerror="alert(1)"><p style="color:red" onclick="x()">Hi</p><script>alert(2)</script></body></html>';
    expect(editorStartHtml({ bodyHtml: draft, bodyText: "Hi" })).toBe('<img src="x"><p style="color:red">Hi</p>');
  });

  it("without HTML, the text body escaped with its line breaks", () => {
    expect(editorStartHtml({ bodyText: "a < b\n-- \nLin" })).toBe("a &lt; b<br>-- <br>Lin");
  });
});
