import { describe, expect, it } from "vitest";
import { translate } from "../i18n/language";
import type { DictKey } from "../i18n/dictionary";
import { folderIndent, folderPath, sortFolders } from "./folderTree";

const zh = (key: DictKey) => translate("zh-Hans", key);
const en = (key: DictKey) => translate("en", key);

describe("folder path", () => {
  it.each<[string, string, string, [string, string, number]]>([
    ["a special folder is its role label", "sent", "Sent Items", ["Sent", "Sent", 0]],
    ["a plain custom name", "custom", "Invoices", ["Invoices", "Invoices", 0]],
    ["five parts by slash stop at depth 3", "custom", "a/b/c/d/e", ["e", "a / b / c / d / e", 3]],
    ["parts are trimmed", "custom", "Work / Clients ", ["Clients", "Work / Clients", 1]],
    ["a dot without a slash splits", "custom", "INBOX.Receipts", ["Receipts", "INBOX / Receipts", 1]],
    ["a slash wins over dots", "custom", "Projects/v1.2", ["v1.2", "Projects / v1.2", 1]],
    ["a name beginning with [ keeps its dots", "custom", "[Gmail].Starred", ["[Gmail].Starred", "[Gmail].Starred", 0]],
    ["one non-empty part stays whole", "custom", "/Archive/", ["/Archive/", "/Archive/", 0]],
    ["an unknown role is custom", "notes", "Notes.2024", ["2024", "Notes / 2024", 1]],
  ])("%s", (_name, role, displayName, [leaf, fullPath, depth]) => {
    expect(folderPath({ role, displayName }, en)).toEqual({ leaf, fullPath, depth });
  });

  it("labels special folders in the shown language", () => {
    expect(folderPath({ role: "inbox", displayName: "INBOX" }, zh).leaf).toBe("收件箱");
    expect(folderPath({ role: "allMail", displayName: "[Gmail]/All Mail" }, en).fullPath).toBe("All Mail");
  });

  it("indents 8 px plus 12 per level", () => {
    expect([0, 1, 3].map(folderIndent)).toEqual([8, 20, 44]);
  });
});

describe("folder order", () => {
  it("sorts by role, then by name; unknown roles go with the custom folders", () => {
    const folders = [
      { displayName: "Zeta", role: "custom" },
      { displayName: "Trash", role: "trash" },
      { displayName: "alpha", role: "custom" },
      { displayName: "Odd", role: "weird" },
      { displayName: "Junk", role: "junk" },
      { displayName: "All", role: "allMail" },
      { displayName: "Archive", role: "archive" },
      { displayName: "Sent", role: "sent" },
      { displayName: "Drafts", role: "drafts" },
      { displayName: "INBOX", role: "inbox" },
    ];
    expect(sortFolders(folders, "en-US").map((f) => f.displayName)).toEqual([
      "INBOX", "Drafts", "Sent", "Archive", "All", "Junk", "Trash", "alpha", "Odd", "Zeta",
    ]);
    expect(folders[0].displayName).toBe("Zeta");
  });
});
