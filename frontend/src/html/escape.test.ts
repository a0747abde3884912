// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { escapeHtml, textToHtml } from "./escape";

describe("escapeHtml", () => {
  it.each<[string, string, string]>([
    ["plain text is unchanged", "季度报告 Q3", "季度报告 Q3"],
    ["markup characters", "<b>a & b</b>", "&lt;b&gt;a &amp; b&lt;/b&gt;"],
    ["both quotes", `He said "hi" & it's fine`, "He said &quot;hi&quot; &amp; it&#39;s fine"],
    ["an entity is escaped again, not kept", "&amp;", "&amp;amp;"],
  ])("%s", (_name, input, expected) => {
    expect(escapeHtml(input)).toBe(expected);
  });

  // What the escaping is for: a hostile text stays one text in every place
  // the page puts it, as the HTML parser of the web view reads it.
  const hostile = `x" onmouseover="alert(1)' onfocus='alert(2)<img src=x onerror=alert(3)>`;
  it.each([
    ["a double-quoted attribute", (v: string) => `<a title="${v}">t</a>`],
    ["a single-quoted attribute", (v: string) => `<a title='${v}'>t</a>`],
    ["element content", (v: string) => `<a title="t">${v}</a>`],
  ])("a hostile text stays inside %s", (_place, build) => {
    const host = document.createElement("div");
    host.innerHTML = build(escapeHtml(hostile));
    const link = host.querySelector("a")!;
    expect(host.querySelectorAll("*").length).toBe(1);
    expect(link.getAttributeNames()).toEqual(["title"]);
    expect([link.title, link.textContent]).toContain(hostile);
  });
});

describe("textToHtml", () => {
  it.each<[string, string, string]>([
    ["line feeds become line breaks", "Hi\nthere", "Hi<br>there"],
    ["CRLF and CR too", "a\r\nb\rc", "a<br>b<br>c"],
    ["escaped first", "<1>\n'2'", "&lt;1&gt;<br>&#39;2&#39;"],
  ])("%s", (_name, input, expected) => {
    expect(textToHtml(input)).toBe(expected);
  });
});
