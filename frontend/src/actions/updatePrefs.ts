import type { AppPreferences } from "../bridge/records";
import type { ActionContext } from "./context";

/**
 * A preference change: merged over the bootstrap's preferences and shown at
 * once (theme included), then the whole record is saved. A rejected save
 * reaches the caller.
 */
export async function updatePrefs(ctx: ActionContext, changes: Partial<AppPreferences>): Promise<void> {
  const bootstrap = ctx.get().bootstrap;
  if (bootstrap === null) return;
  const merged: AppPreferences = { ...bootstrap.preferences, ...changes };
  ctx.update((s) => (s.bootstrap === null ? s : { ...s, bootstrap: { ...s.bootstrap, preferences: merged } }));
  ctx.applyTheme(merged.visualVibe, merged.appearance);
  await ctx.api.savePreferences(merged);
}
