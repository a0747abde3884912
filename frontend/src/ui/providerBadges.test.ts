import { describe, expect, it } from "vitest";
import { rowBadge, sidebarTag } from "./providerBadges";

describe("provider badges", () => {
  it.each<[string, string, string, string]>([
    ["tencent-exmail", "Work", "Ex", "Exmail"],
    ["icloud", "Home", "iC", "iCloud"],
    ["gmail", "Personal", "G", "Gmail"],
    ["custom", "Fastmail Work", "Fa", "Fastma"],
    ["custom", "邮箱🙂账号", "邮箱", "邮箱🙂账号"],
    ["toString", "Proto", "Pr", "Proto"],
  ])("%s / %s", (providerId, displayName, tag, badge) => {
    expect(sidebarTag({ providerId, displayName })).toBe(tag);
    expect(rowBadge({ providerId, displayName })).toBe(badge);
  });

  it("a row without its account has no badge", () => {
    expect(rowBadge(null)).toBe("");
  });
});
