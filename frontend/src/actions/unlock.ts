import type { ActionContext } from "./context";

/**
 * The lock screen's unlock with the typed PIN. A wrong PIN shows the error;
 * a rejected check keeps the page locked and shows nothing.
 */
export async function unlock(ctx: ActionContext): Promise<void> {
  const pin = ctx.get().lockPin;
  let ok: boolean;
  try {
    ok = (await ctx.api.verifyPrivacyPIN(pin)) === true;
  } catch {
    return;
  }
  ctx.update((s) => (ok ? { ...s, locked: false, lockPin: "", wrongPin: false } : { ...s, wrongPin: true }));
}
