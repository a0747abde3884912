import type { ActionContext } from "./context";

/** Refresh from a tool page: list, bootstrap, templates and contacts, none awaited. */
export function refreshMail(ctx: ActionContext): void {
  ctx.cache.clear();
  void ctx.query();
  void ctx.reload();
  refillTemplates(ctx);
  refillContacts(ctx);
}

/** Reloads the templates; a failure keeps the ones the page has. */
export function refillTemplates(ctx: ActionContext): void {
  ctx.api.getTemplates().then(
    (templates) => ctx.update((s) => ({ ...s, templates })),
    () => {},
  );
}

/** Reloads the contacts; a failure keeps the ones the page has. */
export function refillContacts(ctx: ActionContext): void {
  ctx.api.getContacts().then(
    (contacts) => ctx.update((s) => ({ ...s, contacts })),
    () => {},
  );
}
