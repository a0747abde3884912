import { withComposer } from "../state/shellState";
import { newMessageAccountId, newMessageInit, type ComposePrefill } from "./composeOpenings";
import type { ActionContext } from "./context";

/** Opens the composer for a new message, optionally prefilled (the tool pages). */
export function composeNew(ctx: ActionContext, prefill?: ComposePrefill): void {
  ctx.update((s) => {
    const accounts = s.bootstrap?.accounts ?? [];
    const accountId = newMessageAccountId(s.accountFilterId, accounts);
    return withComposer(s, newMessageInit(accountId, accounts.find((a) => a.id === accountId), prefill));
  });
}

/**
 * The tray's compose request ("app:open-compose"): a new message from the
 * first account, without signature; nothing when a composer is open.
 */
export function composeFromTray(ctx: ActionContext): void {
  ctx.update((s) => {
    if (s.compose !== null) return s;
    const accountId = s.bootstrap?.accounts[0]?.id ?? "";
    return withComposer(s, { mode: "new", accountId, to: [], cc: [], subject: "", bodyText: "" });
  });
}
