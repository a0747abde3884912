// How the Sidebar lists an account's folders: their order, their labels and
// the path a custom folder's name stands for. The list stays flat: servers
// name nested folders "Parent/Child" or "Parent.Child", and the depth only
// sets the indentation.

import { tk, type DictKey } from "../i18n/dictionary";

/** The parts of a folder that these rules read. */
export interface FolderLike {
  readonly displayName: string;
  readonly role: string;
}

/** Roles in the order the Sidebar lists them; any other role counts as custom. */
const ROLE_ORDER = ["inbox", "drafts", "sent", "archive", "allMail", "junk", "trash", "custom"] as const;

const ROLE_LABELS: Readonly<Record<string, DictKey>> = {
  inbox: tk("收件箱"),
  sent: tk("已发送"),
  drafts: tk("草稿箱"),
  trash: tk("废纸篓"),
  junk: tk("垃圾邮件"),
  archive: tk("归档"),
  allMail: tk("全部邮件"),
};

export function roleRank(role: string): number {
  const at = (ROLE_ORDER as readonly string[]).indexOf(role);
  return at < 0 ? ROLE_ORDER.length - 1 : at;
}

/** The dictionary label of a special folder's role; none for a custom folder. */
export function roleLabelKey(role: string): DictKey | null {
  return Object.prototype.hasOwnProperty.call(ROLE_LABELS, role) ? ROLE_LABELS[role] : null;
}

/**
 * An account's folders in Sidebar order: by role, then by display name in
 * the collation order of the page's locale. The input is left as it is.
 */
export function sortFolders<F extends FolderLike>(folders: readonly F[], locale: string): F[] {
  const collator = new Intl.Collator(locale);
  return [...folders].sort(
    (a, b) => roleRank(a.role) - roleRank(b.role) || collator.compare(String(a.displayName ?? ""), String(b.displayName ?? "")),
  );
}

export interface FolderPath {
  /** The text of the row. */
  readonly leaf: string;
  /** All parts joined by " / ": the row's tooltip and the navigation title. */
  readonly fullPath: string;
  /** Indentation steps, 0 to 3. */
  readonly depth: number;
}

export const MAX_FOLDER_DEPTH = 3;

/**
 * The path a folder stands for. A special folder is its role label at depth
 * 0. A custom folder's name is split at "/" when it has one, else at "." when
 * it has one and does not begin with "[" (Gmail's "[Gmail]" folders keep
 * their dots); a name that gives at most one non-empty part stays whole.
 */
export function folderPath(folder: FolderLike, t: (key: DictKey) => string): FolderPath {
  const label = roleLabelKey(folder.role);
  if (label !== null) {
    const text = t(label);
    return { leaf: text, fullPath: text, depth: 0 };
  }
  const name = String(folder.displayName ?? "");
  const separator = name.includes("/") ? "/" : name.includes(".") && !name.startsWith("[") ? "." : null;
  const parts = separator === null ? [] : name.split(separator).map((part) => part.trim()).filter((part) => part !== "");
  if (parts.length <= 1) return { leaf: name, fullPath: name, depth: 0 };
  return {
    leaf: parts[parts.length - 1],
    fullPath: parts.join(" / "),
    depth: Math.min(MAX_FOLDER_DEPTH, parts.length - 1),
  };
}

/** Left padding of a folder row, in pixels. */
export function folderIndent(depth: number): number {
  return 8 + 12 * depth;
}
