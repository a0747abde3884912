// The short provider names that mark an account: a two- or three-letter tag
// in the Sidebar's account box and a word on the list's rows. Accounts of
// other providers show the beginning of their display name.

/** The parts of an account that the badges read. */
export interface AccountLike {
  readonly providerId: string;
  readonly displayName: string;
}

const SIDEBAR_TAGS: Readonly<Record<string, string>> = {
  qq: "QQ",
  "netease-163": "163",
  "netease-126": "126",
  "aliyun-enterprise": "Ali",
  "tencent-exmail": "Ex",
  icloud: "iC",
  gmail: "G",
  outlook: "OL",
  feishu: "FS",
};

const ROW_BADGES: Readonly<Record<string, string>> = {
  qq: "QQ",
  "netease-163": "163",
  "netease-126": "126",
  "aliyun-enterprise": "Ali",
  "tencent-exmail": "Exmail",
  icloud: "iCloud",
  gmail: "Gmail",
  outlook: "Outlook",
  feishu: "Feishu",
};

/** The first `n` characters (code points, so no emoji is cut in half). */
function firstChars(text: unknown, n: number): string {
  return Array.from(typeof text === "string" ? text : "").slice(0, n).join("");
}

function known(table: Readonly<Record<string, string>>, providerId: unknown): string | null {
  return typeof providerId === "string" && Object.prototype.hasOwnProperty.call(table, providerId) ? table[providerId] : null;
}

/** The Sidebar's tag: the provider's, else the first 2 characters of the display name. */
export function sidebarTag(account: AccountLike): string {
  return known(SIDEBAR_TAGS, account.providerId) ?? firstChars(account.displayName, 2);
}

/** The row badge: the provider's, else the first 6 characters of the display name; empty without an account. */
export function rowBadge(account: AccountLike | null | undefined): string {
  if (!account) return "";
  return known(ROW_BADGES, account.providerId) ?? firstChars(account.displayName, 6);
}
