import { keepEqual } from "../state/keepEqual";
import type { ActionContext } from "./context";

/** Refresh from a tool page: list, bootstrap, templates and contacts, none awaited. */
export function refreshMail(ctx: ActionContext): void {
  ctx.cache.clear();
  void ctx.query();
  void ctx.reload();
  refillTemplates(ctx);
  refillContacts(ctx);
}

// The refills keep what did not change (keepEqual), so the open composer,
// which takes both lists, is not drawn again for an equal answer.

/** Reloads the templates; a failure keeps the ones the page has. */
export function refillTemplates(ctx: ActionContext): void {
  ctx.api.getTemplates().then(
    (answer) =>
      ctx.update((s) => {
        const templates = keepEqual(s.templates, answer);
        return templates === s.templates ? s : { ...s, templates };
      }),
    () => {},
  );
}

/** Reloads the contacts; a failure keeps the ones the page has. */
export function refillContacts(ctx: ActionContext): void {
  ctx.api.getContacts().then(
    (answer) =>
      ctx.update((s) => {
        // Contacts carry no id; the address is each one's key.
        const contacts = keepEqual(s.contacts, answer, "address");
        return contacts === s.contacts ? s : { ...s, contacts };
      }),
    () => {},
  );
}
