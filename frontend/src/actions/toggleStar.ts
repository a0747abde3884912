import type { MailMessage } from "../bridge/records";
import { withCount, withMessage } from "../state/shellState";
import type { ActionContext } from "./context";

/** Toggle star: row, detail and the starred count change locally; nothing is queried or reloaded. */
export async function toggleStar(ctx: ActionContext, message: MailMessage): Promise<void> {
  const id = message.id;
  const starred = !message.isStarred;
  ctx.cache.drop(id);
  await ctx.api.toggleStar(id, starred);
  ctx.update((s) => {
    const next = withMessage(s, id, { isStarred: starred });
    return { ...next, bootstrap: withCount(next.bootstrap, "starredCount", starred ? 1 : -1) };
  });
}
