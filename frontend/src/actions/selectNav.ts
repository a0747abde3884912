import type { NavTarget } from "../state/shellState";
import type { ActionContext } from "./context";

/**
 * A navigation change from the Sidebar: focus mode and multi-select end, and
 * opening a real account's folder asks its server for news (the list reloads
 * through the events that synchronisation sends). The list query follows by
 * itself; search text and filters are kept.
 */
export function selectNav(ctx: ActionContext, target: NavTarget): void {
  ctx.update((s) => ({ ...s, nav: target, focusMode: false, multiMode: false, checkedIds: [], anchorId: null }));
  if (target.kind === "folder") {
    const account = ctx.get().bootstrap?.accounts.find((a) => a.id === target.accountId);
    if (account && !account.isDemo) ctx.api.syncFolder(target.accountId, target.folderId).catch(() => {});
  }
}

/** The navigation set alone (palette, preferences button, folder deletion): only the list query follows. */
export function setNav(ctx: ActionContext, target: NavTarget): void {
  ctx.update((s) => ({ ...s, nav: target }));
}
