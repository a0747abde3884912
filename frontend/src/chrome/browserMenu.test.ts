import { describe, expect, it } from "vitest";
import { allowsBrowserMenu } from "./browserMenu";

function element(html: string): Element {
  const host = document.createElement("div");
  host.innerHTML = html;
  document.body.replaceChildren(host);
  return host.querySelector("[data-at]") ?? host;
}

describe("browser context menu", () => {
  it.each<[string, string, string, boolean]>([
    ["a plain row", `<div data-at>row</div>`, "", false],
    ["a text field", `<input data-at>`, "", true],
    ["a text area", `<textarea data-at></textarea>`, "", true],
    ["inside editable content", `<div contenteditable="true"><b data-at>x</b></div>`, "", true],
    ["a row with text selected", `<div data-at>row</div>`, "copy me", true],
    ["blank selection does not count", `<div data-at>row</div>`, "  \n", false],
  ])("%s", (_name, html, selected, allowed) => {
    expect(allowsBrowserMenu(element(html), selected)).toBe(allowed);
  });

  it("a target that is no element", () => {
    expect(allowsBrowserMenu(window, "")).toBe(false);
  });
});
